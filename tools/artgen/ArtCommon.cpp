/*
 * Provides the shared drawing tools for rendered artwork: text sized by capital height, metal-look
 * shapes, strips of stacked frames and PNG output. loadFonts must succeed before text is drawn or
 * a font is requested, because it fills the typefaces and cap ratios that fontForCapHeight uses.
 * drawText and drawTextLeft both go through drawTextAt, differing just in how they anchor the
 * text. The shape functions need no fonts; they paint in layers from back to front and share the
 * chrome gradient.
 */
#include "ArtCommon.h"

namespace art
{
namespace
{
    juce::Typeface::Ptr regularFace, boldFace;
    float capRatio[2] = { 0.0f, 0.0f }; // cap height / font height, regular and bold

    // JUCE 8 makes fonts from FontOptions; 7 has none.
    juce::Font fontOf (const juce::Typeface::Ptr& face)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (face));
       #else
        return juce::Font (face);
       #endif
    }

    // Returns null for a file that is unreadable or empty, which loadFonts turns into a false
    // result.
    juce::Typeface::Ptr loadFace (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data) || data.getSize() == 0)
            return nullptr;
        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }

    // Lays out an "H" at font height 100 and divides the height of its box by 100, so a box 70
    // high gives 0.7. The -1 means all glyphs from index 0.
    float measureCapRatio (const juce::Font& font)
    {
        juce::GlyphArrangement ga;
        ga.addLineOfText (font.withHeight (100.0f), "H", 0.0f, 0.0f);
        return ga.getBoundingBox (0, -1, false).getHeight() / 100.0f;
    }

    // Lays the text out at the origin, squeezes it if it is too wide, then moves its outline to
    // the anchor. The returned box is moved the same way, without counting the highlight.
    Rectangle<float> drawTextAt (Graphics& g, const String& text, const TextStyle& style,
                                 float anchorX, float baseline, bool centred)
    {
        auto font = fontForCapHeight (style.bold, style.capHeight);
        if (style.tracking != 0.0f)
            font = font.withExtraKerningFactor (style.tracking);

        auto layout = [&] (const juce::Font& f)
        {
            juce::GlyphArrangement ga;
            ga.addLineOfText (f, text, 0.0f, 0.0f);
            return ga;
        };

        auto ga = layout (font);
        auto ink = ga.getBoundingBox (0, -1, false);
        // A maxWidth of 0 means no limit. Text 120 wide with a limit of 100 is scaled to about
        // 0.83 horizontally, keeping its height, and must be laid out again because the glyph
        // positions change.
        if (style.maxWidth > 0.0f && ink.getWidth() > style.maxWidth)
        {
            font = font.withHorizontalScale (style.maxWidth / ink.getWidth());
            ga = layout (font);
            ink = ga.getBoundingBox (0, -1, false);
        }

        Path p;
        ga.createPath (p);
        // The shift comes from the measured box, not from x = 0: a box centred on 30 with the
        // anchor at 50 moves by 20. Left-aligned text puts the box's left edge on the anchor.
        const float dx = centred ? anchorX - ink.getCentreX() : anchorX - ink.getX();
        p.applyTransform (juce::AffineTransform::translation (dx, baseline));

        // The highlight is the same outline 1.5 lower, painted first so that the text covers all
        // but its lower edge.
        if (! style.highlight.isTransparent())
        {
            g.setColour (style.highlight);
            g.fillPath (p, juce::AffineTransform::translation (0.0f, 1.5f));
        }
        g.setColour (style.colour);
        g.fillPath (p);
        return ink.translated (dx, baseline);
    }
} // namespace

bool loadFonts (const juce::File& directory)
{
    regularFace = loadFace (directory.getChildFile ("FreeSans.ttf"));
    boldFace = loadFace (directory.getChildFile ("FreeSansBold.ttf"));
    if (regularFace == nullptr || boldFace == nullptr)
        return false;
    capRatio[0] = measureCapRatio (fontOf (regularFace));
    capRatio[1] = measureCapRatio (fontOf (boldFace));
    // A ratio of 0 counts as failure because fontForCapHeight divides by it.
    return capRatio[0] > 0.0f && capRatio[1] > 0.0f;
}

juce::Font regularFont (float height) { return fontOf (regularFace).withHeight (height); }
juce::Font boldFont (float height) { return fontOf (boldFace).withHeight (height); }

// Scales from cap height to font height: 14 with a ratio of 0.7 asks for a font of height 20.
juce::Font fontForCapHeight (bool bold, float capHeight)
{
    const float h = capHeight / capRatio[bold ? 1 : 0];
    return bold ? boldFont (h) : regularFont (h);
}

Rectangle<float> drawText (Graphics& g, const String& text, const TextStyle& style, float cx, float baseline)
{
    return drawTextAt (g, text, style, cx, baseline, true);
}

Rectangle<float> drawTextLeft (Graphics& g, const String& text, const TextStyle& style, float x, float baseline)
{
    return drawTextAt (g, text, style, x, baseline, false);
}

Image newImage (int width, int height, bool withAlpha)
{
    // The image starts cleared, and the software type keeps its pixels in plain memory rather than
    // in a platform's native image.
    return Image (withAlpha ? Image::ARGB : Image::RGB, width, height, true, juce::SoftwareImageType());
}

// Stacks the frames from top to bottom and lets paint draw each one as if it started at (0, 0).
Image makeStrip (int width, int frameHeight, int frames, const std::function<void (Graphics&, int)>& paint)
{
    auto strip = newImage (width, frameHeight * frames);
    for (int k = 0; k < frames; ++k)
    {
        // A new context per frame keeps colours, clips and origins set by one paint call out of
        // the next.
        Graphics g (strip);
        // The clip comes before the origin because it is given in strip coordinates: with a frame
        // height of 40, frame 2 is clipped to start at 80. After setOrigin the same call would
        // count that offset twice.
        g.reduceClipRegion (0, k * frameHeight, width, frameHeight);
        g.setOrigin (0, k * frameHeight);
        paint (g, k);
    }
    return strip;
}

bool writePng (const Image& image, const juce::File& file)
{
    // FileOutputStream writes on from the end of an existing file, so an old PNG has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

// Spreads the colours evenly from y0 to y1 and needs at least two. The first and last are the end
// points; with five colours the inner ones land at 0.25, 0.5 and 0.75.
juce::ColourGradient verticalGradient (float y0, float y1, std::initializer_list<Colour> colours)
{
    jassert (colours.size() >= 2);
    auto it = colours.begin();
    juce::ColourGradient grad (*it, 0.0f, y0, *(colours.end() - 1), 0.0f, y1, false);
    const auto n = (int) colours.size();
    for (int i = 1; i < n - 1; ++i)
        grad.addColour ((double) i / (n - 1), *(it + i));
    return grad;
}

juce::ColourGradient chromeGradient (float y0, float y1)
{
    return verticalGradient (y0, y1, { Colour (0xfffbfbf8), Colour (0xffd2d3d2), Colour (0xff8d9092),
                                       Colour (0xffb7b9ba), Colour (0xffeeeeec) });
}

void drawSoftShadow (Graphics& g, const Path& shape, Colour colour, int radius, Point<int> offset)
{
    juce::DropShadow (colour, radius, offset).drawForPath (g, shape);
}

void drawScrew (Graphics& g, Point<float> c, float r, float slotAngle)
{
    Path head;
    head.addEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    // Drawn before the head, which then hides its middle. The casts truncate, and the + 1 keeps
    // the shadow at least one pixel down: a radius of 10 gives a blur of 4 and an offset of 2.
    drawSoftShadow (g, head, juce::Colours::black.withAlpha (0.45f), (int) (r * 0.4f), { 0, (int) (r * 0.15f) + 1 });

    g.setGradientFill (chromeGradient (c.y - r, c.y + r));
    g.fillPath (head);
    g.setColour (Colour (0xff55575a));
    g.strokePath (head, juce::PathStrokeType (1.2f));

    // Slot: dark groove with a light lower lip.
    const auto rot = juce::AffineTransform::rotation (slotAngle, c.x, c.y);
    Path slot;
    slot.addRoundedRectangle (c.x - r * 0.78f, c.y - r * 0.13f, r * 1.56f, r * 0.26f, r * 0.1f);
    g.setColour (Colour (0x90ffffff));
    // The shift is applied after the rotation, so the light lip lies straight below the groove at
    // whatever angle the slot is turned.
    g.fillPath (slot, rot.translated (0.0f, 1.0f));
    g.setColour (Colour (0xff3a3b3d));
    g.fillPath (slot, rot);
}

void drawRecess (Graphics& g, Rectangle<float> r, float corner, Colour fill, Colour lip)
{
    // Lip: a light edge below and right, as if the plate were cut away.
    g.setColour (lip);
    g.fillRoundedRectangle (r.translated (0.0f, 2.0f).expanded (1.0f), corner + 1.0f);
    g.setColour (Colour (0x66000000));
    // This dark rim reaches 2.5 above the recess but 0.5 below it, while the lip reaches 3 below,
    // so a light band 2.5 high stays visible underneath.
    g.fillRoundedRectangle (r.expanded (1.5f).translated (0.0f, -1.0f), corner + 1.5f);
    g.setColour (fill);
    g.fillRoundedRectangle (r, corner);

    // Inner shadow along the top edge, row-constant.
    juce::Graphics::ScopedSaveState save (g);
    // The shadow is a plain rectangle, so it is clipped to the rounded shape; the saved state
    // restores the caller's clip on return.
    Path clip;
    clip.addRoundedRectangle (r, corner);
    g.reduceClipRegion (clip);
    // The shadow takes 35 percent of the height, at most 12: a recess 20 high gets 7, one 100 high
    // gets 12.
    const float depth = juce::jmin (12.0f, r.getHeight() * 0.35f);
    g.setGradientFill (juce::ColourGradient (Colour (0x70000000), 0.0f, r.getY(),
                                             Colour (0x00000000), 0.0f, r.getY() + depth, false));
    g.fillRect (r.withHeight (depth));
}

void drawSpring (Graphics& g, float x0, float x1, float y, float coilRadius, float pitch, float wire)
{
    // A helix seen from the front and slightly above: the rear half of each turn is drawn
    // first and darker, the front half over it in chrome.
    const float lean = pitch * 0.35f;
    // Fits whole turns between the ends, with room for the sideways lean. From 0 to 100 with pitch
    // 10, lean is 3.5 and 9.3 turns become 9; half the leftover 3 goes in front, so start is 5. A
    // span too short for one turn draws no wire.
    const int turns = (int) std::floor ((x1 - x0 - 2.0f * lean) / pitch);
    const float start = x0 + lean + ((x1 - x0 - 2.0f * lean) - (float) turns * pitch) * 0.5f;
    const int stepsPerTurn = 48;

    // t counts turns. Each begins at the top of the coil, reaches the bottom at 0.5 and climbs
    // back; the sine pushes the front half right and the rear half left.
    auto point = [&] (float t)
    {
        const float phase = juce::MathConstants<float>::twoPi * t;
        return Point<float> (start + t * pitch + lean * std::sin (phase), y - coilRadius * std::cos (phase));
    };

    Path back, front;
    for (int i = 0; i < turns * stepsPerTurn; ++i)
    {
        const float t0 = (float) i / stepsPerTurn, t1 = (float) (i + 1) / stepsPerTurn;
        // The segment's midpoint decides its half, as its ends can lie exactly on a boundary: step
        // 23 has its middle at about 0.49 and is front, step 24 at about 0.51 and is back.
        const float mid = std::fmod ((t0 + t1) * 0.5f, 1.0f);
        auto& path = (mid < 0.5f) ? front : back;
        const auto a = point (t0), b = point (t1);
        // Segments are separate subpaths; the rounded caps of the stroke close the joints between
        // them.
        path.startNewSubPath (a);
        path.lineTo (b);
    }

    const juce::PathStrokeType stroke (wire, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (Colour (0xff6b6d6f));
    g.strokePath (back, stroke);
    // The front wire's shadow goes between the two halves, so it darkens the rear wire and is then
    // partly covered by the front.
    g.setColour (Colour (0x55000000));
    g.strokePath (front, stroke, juce::AffineTransform::translation (0.0f, wire * 0.6f));
    g.setGradientFill (chromeGradient (y - coilRadius - wire, y + coilRadius + wire));
    g.strokePath (front, stroke);
}

Path triangle (Point<float> a, Point<float> b, Point<float> c)
{
    Path p;
    p.addTriangle (a, b, c);
    return p;
}

} // namespace art

/*
 * Paints the design panel's button faces, its dialog background and its slider tracks with plain
 * JUCE drawing calls. The two face functions render into a new image and return it, while the
 * dialog and track functions paint straight into the caller's graphics context. Every shape is
 * built back to front, with shadow or highlight first, then the filled body, then outlines and
 * lettering, so the order of the calls is what makes the relief.
 */
#include "DesignArt.h"

#include "EditorAssets.h"

namespace
{
const juce::Colour olive { 0xff56603f };
const juce::Colour oliveDark { 0xff3b4229 };
const juce::Colour oliveDeep { 0xff2b3020 };
const juce::Colour oliveLight { 0xff6d7a4f };
const juce::Colour enamelTop { 0xffefe5cb };
const juce::Colour enamelBottom { 0xffe3d6b5 };

// The y values are in the target's coordinates, not relative to a shape, so callers pass the top
// and bottom of the shape they are about to fill. Both x values are 0, which keeps the colour
// constant across each row.
juce::ColourGradient vertical (float y0, float y1, juce::Colour top, juce::Colour bottom)
{
    return juce::ColourGradient (top, 0.0f, y0, bottom, 0.0f, y1, false);
}

void drawScrew (juce::Graphics& g, juce::Point<float> c, float r)
{
    g.setGradientFill (vertical (c.y - r, c.y + r, juce::Colour (0xfff2f2f0), juce::Colour (0xff8d8f92)));
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    g.setColour (juce::Colour (0xff55575a));
    g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 1.2f);
    g.setColour (juce::Colour (0xff3a3b3d));
    // The slot scales with the radius: at r = 8 it runs from 5.6 left and 2.4 below the centre to
    // the mirrored point, about 2.1 thick.
    g.drawLine (c.x - r * 0.7f, c.y + r * 0.3f, c.x + r * 0.7f, c.y - r * 0.3f, r * 0.26f);
}
}

namespace DesignArt
{
juce::Font lettering (bool bold, float height, float tracking)
{
    auto font = EditorAssets::makeFont (bold ? EditorAssets::boldTypeface() : EditorAssets::regularTypeface(), height);
    // JUCE takes the extra kerning as a proportion of the font height, so 0.08 at height 33 adds
    // about 2.6 pixels after each letter.
    font.setExtraKerningFactor (tracking);
    return font;
}

juce::Image buttonFace (const juce::String& label, bool isOlive)
{
    // The image starts fully transparent, so what lies behind the button shows through outside the
    // rounded corners.
    juce::Image image (juce::Image::ARGB, 227, 68, true);
    juce::Graphics g (image);

    // The body leaves room for its shadow, which spans y 4.5 to 65.5 once moved and expanded. A
    // larger body or offset could be cut off at the image's 68 rows.
    const juce::Rectangle<float> body (4.0f, 3.0f, 219.0f, 58.0f);
    g.setColour (juce::Colour (0x40000000));
    g.fillRoundedRectangle (body.translated (0.0f, 3.0f).expanded (1.5f), 11.0f);
    g.setGradientFill (isOlive ? vertical (body.getY(), body.getBottom(), oliveLight, oliveDark)
                               : vertical (body.getY(), body.getBottom(), juce::Colour (0xfff8f1de), juce::Colour (0xffd6c8a4)));
    g.fillRoundedRectangle (body, 10.0f);
    g.setColour (isOlive ? oliveDeep : juce::Colour (0xff8a7a5c));
    g.drawRoundedRectangle (body, 10.0f, 2.0f);

    g.setFont (lettering (true, 33.0f, 0.08f));
    g.setColour (isOlive ? creamText : ink);
    g.drawText (label, body, juce::Justification::centred, false);
    return image;
}

juce::Image designButtonFace (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);

    // A bakelite key in a recess, like the switches' plates.
    const auto area = juce::Rectangle<float> ((float) width, (float) height);
    // The pale plate has the dark one's size but sits 2 pixels lower, so a light rim remains along
    // the bottom edge.
    g.setColour (juce::Colour (0xb0fffaf0));
    g.fillRoundedRectangle (area.reduced (2.0f).translated (0.0f, 2.0f), 12.0f);
    g.setColour (juce::Colour (0xff1a1713));
    g.fillRoundedRectangle (area.reduced (2.0f), 12.0f);
    // The key is inset 4 pixels further than the dark plate, and that difference is the visible
    // recess.
    const auto key = area.reduced (6.0f);
    g.setGradientFill (vertical (key.getY(), key.getBottom(), juce::Colour (0xff3d3733), juce::Colour (0xff141210)));
    g.fillRoundedRectangle (key, 8.0f);
    g.setColour (juce::Colour (0x30ffffff));
    g.drawRoundedRectangle (key.reduced (1.0f), 8.0f, 1.5f);

    g.setColour (creamText);
    g.setFont (lettering (true, 20.0f, 0.04f));
    // One line is allowed; a narrow key squeezes the text to no less than 80 % of its width before
    // JUCE shortens it.
    g.drawFittedText ("DESIGN", key.reduced (4.0f, 0.0f).toNearestInt(), juce::Justification::centred, 1, 0.8f);
    return image;
}

void drawDialog (juce::Graphics& g, juce::Rectangle<float> window, juce::Rectangle<float> panel)
{
    // The dimming must come first, because it covers the whole window and would darken a panel
    // painted before it.
    g.setColour (juce::Colour (0xa8100e0b));
    g.fillRect (window);

    g.setColour (juce::Colour (0x80000000));
    g.fillRoundedRectangle (panel.translated (0.0f, 10.0f).expanded (6.0f), 24.0f);
    g.setGradientFill (vertical (panel.getY(), panel.getBottom(), oliveLight, oliveDark));
    g.fillRoundedRectangle (panel, 18.0f);
    g.setColour (olive.darker (0.4f));
    g.drawRoundedRectangle (panel, 18.0f, 2.0f);

    // This inset leaves a 22 pixel olive frame. The screws below sit 11 pixels in from each
    // corner, the middle of that frame, and with radius 8 they stay clear of both its edges.
    const auto field = panel.reduced (22.0f);
    g.setColour (juce::Colour (0x90000000));
    // Expanded by 2 and raised by 1, the shadow shows 3 pixels above the field and 1 below, so the
    // field looks sunken.
    g.fillRoundedRectangle (field.expanded (2.0f).translated (0.0f, -1.0f), 11.0f);
    g.setGradientFill (vertical (field.getY(), field.getBottom(), enamelTop, enamelBottom));
    g.fillRoundedRectangle (field, 10.0f);
    g.setColour (ink.withAlpha (0.4f));
    g.drawRoundedRectangle (field.reduced (12.0f), 8.0f, 2.0f);

    for (auto p : { panel.getTopLeft() + juce::Point<float> (11.0f, 11.0f), panel.getTopRight() + juce::Point<float> (-11.0f, 11.0f),
                    panel.getBottomLeft() + juce::Point<float> (11.0f, -11.0f), panel.getBottomRight() + juce::Point<float> (-11.0f, -11.0f) })
        drawScrew (g, p, 8.0f);
}

void drawTrack (juce::Graphics& g, juce::Rectangle<float> track, float thumbX, int steps)
{
    const auto cy = track.getCentreY();
    const auto trough = juce::Rectangle<float> (track.getX(), cy - 6.0f, track.getWidth(), 12.0f);

    g.setColour (juce::Colour (0xb0fffaf0));
    g.fillRoundedRectangle (trough.translated (0.0f, 1.5f).expanded (1.0f), 7.0f);
    g.setColour (well);
    g.fillRoundedRectangle (trough, 6.0f);
    g.setColour (sage);
    // The filled part ends at the thumb's centre, where the thumb painted later hides its rounded
    // end.
    g.fillRoundedRectangle (trough.withRight (thumbX).reduced (0.0f, 3.0f), 3.0f);

    // A single step would divide by zero below, so ticks need at least two. Three steps on a track
    // 200 wide give ticks at 0, 100 and 200 from its left, the first and last exactly on the ends.
    if (steps > 1)
    {
        g.setColour (inkSoft);
        for (int i = 0; i < steps; ++i)
        {
            const auto x = track.getX() + track.getWidth() * (float) i / (float) (steps - 1);
            g.fillRect (x - 1.5f, trough.getBottom() + 6.0f, 3.0f, 8.0f);
        }
    }

    // A bakelite knob with a cream index line.
    const auto r = 15.0f;
    // The shadow has the thumb's size and lies 3 pixels lower, so it shows as a crescent beneath
    // it.
    g.setColour (juce::Colour (0x60000000));
    g.fillEllipse (thumbX - r, cy - r + 3.0f, 2 * r, 2 * r);
    g.setGradientFill (vertical (cy - r, cy + r, juce::Colour (0xff4a433d), juce::Colour (0xff141210)));
    g.fillEllipse (thumbX - r, cy - r, 2 * r, 2 * r);
    g.setColour (juce::Colour (0xff0c0a08));
    g.drawEllipse (thumbX - r, cy - r, 2 * r, 2 * r, 1.5f);
    g.setColour (creamText);
    g.fillRoundedRectangle (thumbX - 1.5f, cy - r + 5.0f, 3.0f, 2 * r - 10.0f, 1.5f);
}
}

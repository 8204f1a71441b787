/*
 * Paints the three pictures that fill the whole editor area: the background and the two preset
 * dialogs. Small helpers draw the fixtures, mostly from the layout rectangles, so a fixture
 * follows its control when the rectangle changes. All painting goes back to front onto one
 * Graphics, so the order of calls decides what covers what. Several text and ornament positions
 * are plain numbers in the same 1826 by 1018 space and have to be moved by hand when the layout
 * changes.
 */
#include "Pictures.h"

namespace art
{
using namespace palette;

namespace
{
    constexpr float W = (float) layout::width, H = (float) layout::height;

    // Header and footer bands: painted olive steel; the middle is cream enamel.
    constexpr float headerBottom = 160.0f;
    // The footer band runs from here to H, 1018 - 836 = 182 units, a little taller than the 160 of
    // the header.
    constexpr float footerTop = 836.0f;

    Rectangle<float> toFloat (Rectangle<int> r) { return r.toFloat(); }

    // Dark ink with a pale highlight, for text on the light enamel. It returns a fresh value, so
    // callers change size, tracking or colour on their own copy.
    TextStyle panelLabel()
    {
        TextStyle s;
        s.capHeight = 28.0f;
        s.tracking = 0.06f;
        s.colour = ink;
        s.highlight = Colour (0xb0fffaf0);
        return s;
    }

    // The counterpart for the olive bands: cream letters with a dark highlight instead of a pale
    // one.
    TextStyle bandLabel()
    {
        TextStyle s;
        s.capHeight = 28.0f;
        s.tracking = 0.04f;
        s.colour = creamText;
        s.highlight = Colour (0x90000000);
        return s;
    }

    // The strip is centred on y and so overlaps both the band and the enamel; it has to be drawn
    // after the bands or they would cover half of it. For y = 160 the chrome spans 157 to 163 and
    // the shadow line below it ends at 164.5.
    void drawTrim (Graphics& g, float y)
    {
        // A thin chrome strip where the bands meet the enamel.
        g.setGradientFill (chromeGradient (y - 3.0f, y + 3.0f));
        g.fillRect (0.0f, y - 3.0f, W, 6.0f);
        g.setColour (Colour (0x70000000));
        g.fillRect (0.0f, y + 3.0f, W, 1.5f);
    }

    void drawBand (Graphics& g, float y0, float y1)
    {
        g.setGradientFill (verticalGradient (y0, y1, { oliveLight, olive, oliveDark }));
        g.fillRect (0.0f, y0, W, y1 - y0);
    }

    // Draws the fixed surroundings of a level meter; the moving bars and the lamp are separate
    // pictures. The window is the union of both rectangles plus 8 units all round, and the
    // negative trim adds 6 more on the right. For the input side the union is 137 to 513, so the
    // window runs from 129 to 527.
    void drawMeterWindow (Graphics& g, Rectangle<int> meter, Rectangle<int> lamp, bool lettersLeft)
    {
        // Meter and clip lamp share one dark window.
        const auto window = meter.toFloat().getUnion (lamp.toFloat()).expanded (8.0f, 8.0f).withTrimmedRight (-6.0f);
        drawRecess (g, window, 8.0f, well, Colour (0x50fff6e0));

        TextStyle small;
        small.capHeight = 13.0f;
        small.colour = creamText.withAlpha (0.85f);
        // dB scale under the window.
        for (int db : { -20, -15, -10, -5, 0 })
        {
            // Maps -20..0 dB linearly onto the meter's own width, not the window's, so the ticks
            // line up with the bars. For the input meter -20 lands on 137, -10 on 137 + 344 * 10 /
            // 20 = 309 and 0 on 481, the meter's right edge.
            const float x = (float) meter.getX() + (float) meter.getWidth() * (float) (db + 20) / 20.0f;
            g.setColour (creamText.withAlpha (0.7f));
            g.fillRect (x - 1.0f, window.getBottom() + 5.0f, 2.0f, 7.0f);
            drawText (g, String (db), small, x, window.getBottom() + 27.0f);
        }
        drawText (g, "CLIP", small, (float) lamp.getCentreX(), window.getY() - 7.0f);
        // Channel letters beside the two bars, on the side away from the gain knob.
        const float lx = lettersLeft ? window.getX() - 12.0f : window.getRight() + 12.0f;
        drawText (g, "L", small, lx, (float) meter.getY() + 15.5f);
        drawText (g, "R", small, lx, (float) meter.getY() + 41.5f);
    }

    void drawKnobSeat (Graphics& g, Rectangle<int> knob)
    {
        // A faint darker disc on the enamel so each knob sits on something.
        const auto c = knob.toFloat().getCentre();
        // The seat reaches 6 units past the knob's edge, so a rim stays visible around it: a 115
        // wide knob gets a radius of 63.5.
        const float r = (float) knob.getWidth() * 0.5f + 6.0f;
        g.setColour (Colour (0x12000000));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    }

    // Built from the outside in, each layer leaving a rim of the one before: chrome bezel 9 units
    // out, a dark lip 2.5 units out, then the paper at the exact bounds of the response list.
    void drawResponseWindow (Graphics& g)
    {
        const auto r = toFloat (layout::responseList);
        // Chrome bezel round a paper window, like a radio dial.
        const auto bezel = r.expanded (9.0f);
        Path bezelPath;
        bezelPath.addRoundedRectangle (bezel, 12.0f);
        drawSoftShadow (g, bezelPath, Colour (0x70000000), 8, { 0, 3 });
        g.setGradientFill (chromeGradient (bezel.getY(), bezel.getBottom()));
        g.fillPath (bezelPath);
        g.setColour (Colour (0xff3a3631));
        g.strokePath (bezelPath, juce::PathStrokeType (1.2f));
        g.setColour (Colour (0xff1e1a16));
        g.fillRoundedRectangle (r.expanded (2.5f), 6.0f);
        g.setGradientFill (verticalGradient (r.getY(), r.getBottom(), { Colour (0xfffbf6e7), paper, paperShade }));
        g.fillRoundedRectangle (r, 4.0f);
        // A shadow over the top 10 units makes the paper look set below the bezel. The gradient
        // ends fully transparent where the filled strip ends, so no edge shows there.
        g.setGradientFill (juce::ColourGradient (Colour (0x48000000), 0.0f, r.getY(), Colour (0x00000000), 0.0f, r.getY() + 10.0f, false));
        g.fillRect (r.withHeight (10.0f).reduced (2.0f, 0.0f));

        // The step arrows get their own cell at the right.
        const float divider = (float) layout::responseUp.getX() - 8.0f;
        // A dark line with a light one directly to its right reads as a groove. It stands 8 units
        // left of the arrows, at 1304 - 8 = 1296, and stops 8 units short of the paper's top and
        // bottom.
        g.setColour (ink.withAlpha (0.3f));
        g.fillRect (divider, r.getY() + 8.0f, 1.5f, r.getHeight() - 16.0f);
        g.setColour (Colour (0xa0ffffff));
        g.fillRect (divider + 1.5f, r.getY() + 8.0f, 1.0f, r.getHeight() - 16.0f);
    }

    void drawPresetBar (Graphics& g)
    {
        const auto bar = toFloat (layout::presetList);
        drawRecess (g, bar.expanded (7.0f, 6.0f), 11.0f, oliveDeep, Colour (0x40fff6e0));

        // One recess round a pair of neighbouring buttons. Half the height as corner radius gives
        // it round ends: the left and right buttons join to 85 x 41, which grows to 101 x 57 with
        // a radius of 28.5.
        auto cluster = [&] (Rectangle<int> a, Rectangle<int> b)
        {
            const auto r = a.toFloat().getUnion (b.toFloat()).expanded (8.0f, 8.0f);
            drawRecess (g, r, r.getHeight() * 0.5f, oliveDeep, Colour (0x40fff6e0));
        };
        cluster (layout::presetLeft, layout::presetRight);
        cluster (layout::presetSave, layout::presetDelete);
    }

    // Used in three sizes and places, so all inner measures are fractions of r, except the shadow
    // and the line widths. With r = 40 the olive field has a radius of 33.6 and leaves a chrome
    // ring of 6.4.
    void drawEmblem (Graphics& g, Point<float> c, float r)
    {
        // Maker's roundel: chrome ring, olive field, a coil across it.
        Path disc;
        disc.addEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        drawSoftShadow (g, disc, Colour (0x90000000), 6, { 0, 3 });
        g.setGradientFill (chromeGradient (c.y - r, c.y + r));
        g.fillPath (disc);
        const float f = r * 0.84f;
        g.setGradientFill (verticalGradient (c.y - f, c.y + f, { oliveDeep, oliveDark }));
        g.fillEllipse (c.x - f, c.y - f, 2 * f, 2 * f);

        // The clip set below would otherwise stay on the caller's Graphics and cut off whatever it
        // draws next; the saved state is restored when this function returns.
        juce::Graphics::ScopedSaveState save (g);
        Path field;
        field.addEllipse (c.x - f, c.y - f, 2 * f, 2 * f);
        g.reduceClipRegion (field);
        drawSpring (g, c.x - f * 0.78f, c.x + f * 0.78f, c.y, f * 0.32f, f * 0.19f, 2.2f);
        g.setColour (creamText);
        // Two short leads continue the coil to the rim. They start exactly at the field's edge,
        // and the clip trims their corners to the circle.
        g.fillRect (c.x - f, c.y - 1.0f, f * 0.2f, 2.0f);
        g.fillRect (c.x + f * 0.8f, c.y - 1.0f, f * 0.2f, 2.0f);
    }

    void drawSpringChannel (Graphics& g, float x0, float x1, float y, float h)
    {
        // The open tank: two springs hung between transducer blocks in a dark trough.
        const Rectangle<float> trough (x0, y, x1 - x0, h);
        drawRecess (g, trough, h * 0.5f, Colour (0xff24211c), Colour (0xb0fffaf0));

        const float blockW = 54.0f;
        const float springY[2] = { y + h * 0.33f, y + h * 0.67f };
        // The springs are drawn before the blocks on purpose. Their ends lie 4 units inside the
        // blocks: from x0 = 46 a spring starts at 108 while the left block covers 58 to 112, so
        // the block hides where the coil begins.
        for (float sy : springY)
            drawSpring (g, x0 + blockW + 8.0f, x1 - blockW - 8.0f, sy, h * 0.115f, h * 0.16f, 2.6f);

        for (float bx : { x0 + 12.0f, x1 - 12.0f - blockW })
        {
            const Rectangle<float> block (bx, y + h * 0.18f, blockW, h * 0.64f);
            Path p;
            p.addRoundedRectangle (block, 6.0f);
            drawSoftShadow (g, p, Colour (0x90000000), 5, { 0, 2 });
            g.setGradientFill (chromeGradient (block.getY(), block.getBottom()));
            g.fillPath (p);
            g.setColour (Colour (0xff3a3631));
            g.strokePath (p, juce::PathStrokeType (1.0f));
            g.setColour (Colour (0xff2c2925));
            g.fillRoundedRectangle (block.reduced (10.0f, block.getHeight() * 0.3f), 3.0f);
        }
    }
} // namespace

// Works from large surfaces to details: enamel, bands, trims, then fixtures and text, and last the
// outer edge. A new item belongs after the surface it lies on. Controls paint their own frames
// over this picture, so it holds just what stays still.
Image background()
{
    auto img = newImage (layout::width, layout::height, false);
    Graphics g (img);

    // Enamel face.
    g.setGradientFill (verticalGradient (headerBottom, footerTop, { enamelTop, enamelBottom }));
    // Fills the whole picture although the gradient spans only the middle; the bands painted next
    // cover what lies above 160 and below 836.
    g.fillAll();

    drawBand (g, 0.0f, headerBottom);
    drawBand (g, footerTop, H);
    drawTrim (g, headerBottom);
    drawTrim (g, footerTop);

    // Thin pinstripe frame inside the enamel.
    g.setColour (ink.withAlpha (0.45f));
    g.drawRoundedRectangle (Rectangle<float> (22.0f, headerBottom + 20.0f, W - 44.0f, footerTop - headerBottom - 40.0f), 14.0f, 2.0f);

    // The last argument depends on the position, so the four corner screws do not look stamped
    // from one mould: it is 0.452 at the top left and 2.21 at the top right.
    for (auto p : { Point<float> (34.0f, 34.0f), Point<float> (W - 34.0f, 34.0f),
                    Point<float> (34.0f, H - 34.0f), Point<float> (W - 34.0f, H - 34.0f) })
        drawScrew (g, p, 13.0f, 0.35f + p.x * 0.001f + p.y * 0.002f);

    // Header: switches, preset bar.
    for (auto r : { layout::bypass, layout::modulation })
        drawRecess (g, r.toFloat().expanded (4.0f), 13.0f, oliveDeep, Colour (0x40fff6e0));
    drawText (g, "BYPASS", bandLabel(), (float) layout::bypass.getCentreX(), 152.0f);
    auto modulationLabel = bandLabel();
    modulationLabel.maxWidth = 184.0f; // keeps it clear of BYPASS
    drawText (g, "MODULATION", modulationLabel, (float) layout::modulation.getCentreX(), 152.0f);
    drawPresetBar (g);

    // Title block.
    {
        TextStyle title;
        title.capHeight = 104.0f;
        title.tracking = 0.12f;
        title.colour = ink;
        title.highlight = Colour (0xd0fffaf0);
        const float cx = 1070.0f;
        // The returned ink bounds are kept because the coil under the name takes its left and
        // right ends from them, and so follows any change of the text, size or tracking.
        const auto nameInk = drawText (g, "QUILLON", title, cx, 305.0f);

        TextStyle tag;
        tag.capHeight = 22.0f;
        tag.tracking = 0.32f;
        tag.colour = palette::inkSoft;
        tag.highlight = Colour (0xb0fffaf0);
        drawText (g, "STEREO SPRING REVERB", tag, cx, 372.0f);

        // Coil flourish under the name.
        drawSpring (g, nameInk.getX(), nameInk.getRight(), 333.0f, 8.0f, 14.0f, 2.6f);
    }

    drawResponseWindow (g);

    // Knobs.
    for (auto r : { layout::decay, layout::preDelay, layout::drive, layout::highpass, layout::lowpass })
        drawKnobSeat (g, r);
    {
        // The mix knob gets its own seat instead of drawKnobSeat: the radius of 184 leaves a rim
        // of 11.5 round the 345 wide knob, and the tint is slightly fainter.
        const auto c = toFloat (layout::mix).getCentre();
        const float r = 184.0f;
        g.setColour (Colour (0x10000000));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    }

    auto label = panelLabel();
    {
        auto big = label;
        big.capHeight = 40.0f;
        drawText (g, "MIX", big, (float) layout::mix.getCentreX(), 318.0f);
        auto ends = label;
        ends.capHeight = 20.0f;
        ends.colour = inkSoft;
        drawText (g, "DRY", ends, (float) layout::mix.getX() + 30.0f, (float) layout::mix.getBottom() + 16.0f);
        drawText (g, "WET", ends, (float) layout::mix.getRight() - 30.0f, (float) layout::mix.getBottom() + 16.0f);
    }

    const std::pair<Rectangle<int>, const char*> smallKnobs[] = {
        { layout::decay, "DECAY" }, { layout::preDelay, "PRE DELAY" }, { layout::drive, "DRIVE" },
        { layout::highpass, "HIGHPASS" }, { layout::lowpass, "LOWPASS" }
    };
    for (auto& [r, text] : smallKnobs)
    {
        auto s = label;
        // The knob centres are at least 161 units apart, so labels held to 146 keep a gap of 15 or
        // more even when two neighbours use the full width.
        s.maxWidth = 146.0f;
        drawText (g, text, s, (float) r.getCentreX(), (float) r.getBottom() + 52.0f);
    }

    drawText (g, "HIFI", label, (float) layout::hifi.getCentreX(), (float) layout::hifi.getY() - 18.0f);
    drawRecess (g, layout::hifi.toFloat().reduced (2.0f), 18.0f, Colour (0x30000000), Colour (0x60fffaf0));

    // The trough covers y 722 to 796. It has to stay below the knob labels, placed at 690, and
    // above the pinstripe frame, which ends at 816.
    drawSpringChannel (g, 46.0f, W - 46.0f, 722.0f, 74.0f);

    // Maker's mark in the free corner under the HiFi switch.
    {
        const Point<float> c (1492.0f, 640.0f);
        drawEmblem (g, c, 40.0f);
        auto maker = panelLabel();
        maker.capHeight = 32.0f;
        maker.tracking = 0.14f;
        drawTextLeft (g, "ONDREL", maker, c.x + 56.0f, c.y + 4.0f);
        auto sub = panelLabel();
        sub.capHeight = 17.0f;
        sub.tracking = 0.62f;
        sub.colour = inkSoft;
        drawTextLeft (g, "AUDIO", sub, c.x + 58.0f, c.y + 34.0f);
    }

    // Footer: levels, gain knobs, maker.
    drawMeterWindow (g, layout::inputMeter, layout::inputClip, true);
    drawMeterWindow (g, layout::outputMeter, layout::outputClip, false);
    drawText (g, "INPUT", bandLabel(), (float) layout::inputGain.getCentreX(), 876.0f);
    drawText (g, "OUTPUT", bandLabel(), (float) layout::outputGain.getCentreX(), 876.0f);

    // The maker's roundel doubles as the hidden version switch.
    drawEmblem (g, layout::versionToggle.toFloat().getCentre(), 34.0f);

    // Outer edge.
    g.setColour (Colour (0xff1a1713));
    // Drawn last so that the bands and trims, which run the full width, cannot cover it.
    g.drawRect (Rectangle<float> (0.0f, 0.0f, W, H), 4.0f);
    return img;
}

namespace
{
    // Both dialogs are one full-size picture: a translucent dark veil over the whole editor with
    // the panel on top. The buttons are separate pictures, so the space at their rectangles, y 581
    // to 649, is left plain here. The title, subtitle and emblem use fixed heights that suit the
    // panel's 195 to 823.
    Image dialog (const String& title, const String& subtitle, bool withField)
    {
        auto img = newImage (layout::width, layout::height);
        Graphics g (img);
        g.fillAll (Colour (0xa8100e0b));

        const auto panel = toFloat (layout::dialogPanel);
        Path panelPath;
        panelPath.addRoundedRectangle (panel, 18.0f);
        drawSoftShadow (g, panelPath, Colour (0xd0000000), 28, { 0, 10 });

        // Olive frame round an enamel field.
        g.setGradientFill (verticalGradient (panel.getY(), panel.getBottom(), { oliveLight, olive, oliveDark }));
        g.fillPath (panelPath);
        const auto field = panel.reduced (22.0f);
        g.setColour (Colour (0x90000000));
        // A dark shape 2 units larger and moved up by 1 shows 3 units at the top and 1 at the
        // bottom once the field covers it, which makes the enamel look sunk into the frame.
        g.fillRoundedRectangle (field.expanded (2.0f).translated (0.0f, -1.0f), 11.0f);
        g.setGradientFill (verticalGradient (field.getY(), field.getBottom(), { enamelTop, enamelBottom }));
        g.fillRoundedRectangle (field, 10.0f);
        g.setColour (ink.withAlpha (0.4f));
        g.drawRoundedRectangle (field.reduced (12.0f), 8.0f, 2.0f);

        // The screws sit 11 units in from both edges, the middle of the 22 unit wide frame.
        for (auto p : { panel.getTopLeft() + Point<float> (11.0f, 11.0f), panel.getTopRight() + Point<float> (-11.0f, 11.0f),
                        panel.getBottomLeft() + Point<float> (11.0f, -11.0f), panel.getBottomRight() + Point<float> (-11.0f, -11.0f) })
            drawScrew (g, p, 8.0f, 0.6f + p.x * 0.003f);

        TextStyle head;
        head.capHeight = 44.0f;
        head.tracking = 0.12f;
        head.colour = ink;
        head.highlight = Colour (0xd0fffaf0);
        const auto titleInk = drawText (g, title, head, panel.getCentreX(), 318.0f);
        drawSpring (g, titleInk.getX(), titleInk.getRight(), 348.0f, 6.0f, 11.0f, 2.2f);

        TextStyle sub;
        sub.capHeight = 20.0f;
        sub.tracking = 0.16f;
        sub.colour = inkSoft;
        sub.highlight = Colour (0xb0fffaf0);
        drawText (g, subtitle, sub, panel.getCentreX(), 420.0f);

        if (withField)
        {
            // The recess has exactly the bounds of the name field, so what the editor shows there
            // fills it.
            const auto f = toFloat (layout::nameField);
            drawRecess (g, f, 8.0f, Colour (0xfffcf8ee), Colour (0xd0ffffff));
            g.setColour (ink.withAlpha (0.55f));
            g.drawRoundedRectangle (f, 8.0f, 1.5f);
        }
        else
        {
            // A lighter band for the preset's name.
            const auto band = toFloat (layout::nameLabel).reduced (150.0f, 4.0f);
            // The label rectangle spans the whole panel; trimming 150 at both ends and 4 above and
            // below leaves a band from 551 to 1274, inside the enamel.
            drawRecess (g, band, 10.0f, Colour (0xfffbf7ec), Colour (0xd0ffffff));
        }
        drawEmblem (g, { panel.getCentreX(), 736.0f }, 34.0f);
        return img;
    }
} // namespace

Image saveDialog() { return dialog ("SAVE PRESET", "NAME YOUR PRESET", true); }
// Without a field the panel shows a band for the name of the preset that is about to go.
Image deleteDialog() { return dialog ("DELETE PRESET?", "THIS USER PRESET WILL BE REMOVED", false); }

} // namespace art

/*
 * Paints the moving and fixed control artwork in code: knobs, latching buttons, a switch, a level
 * meter, a clip lamp and some single-picture buttons and fields. Controls with several states go
 * through makeStrip, whose callback gets a frame number and paints that state, while the rest draw
 * straight into one new image. The knobs share one path: a public function fills in a KnobLook,
 * knobStrip turns each frame number into an angle, and drawKnob paints the layers from the scale
 * up to the cap mark. No drawing state is kept between calls, so the public functions can run in
 * any order, but fonts must be loaded before dialogButton.
 */
#include "Pictures.h"

namespace art
{
using namespace palette;

// Maps step k of n evenly onto a 270 degree sweep centred on straight up, so k = 0 gives -135 and
// k = n - 1 gives +135 degrees, returned in radians. With n = 11 each step is 27 degrees and k = 5
// points straight up. n must be at least 2, as the division is by n - 1.
float knobAngle (int k, int n)
{
    const float degrees = -135.0f + 270.0f * (float) k / (float) (n - 1);
    return juce::degreesToRadians (degrees);
}

namespace
{
    // Angles run clockwise from twelve o'clock, and y is subtracted because it grows downwards:
    // angle 0 gives the point right above c, and a quarter turn the point to its right. This
    // matches the sense of JUCE's rotation transform, so points made here and shapes rotated in
    // drawKnob stay aligned.
    Point<float> polar (Point<float> c, float radius, float angle)
    {
        return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
    }

    // Measurements that set one knob design apart from another, in pixels unless noted. The fields
    // have no defaults of their own, so create it with {} to zero the plain numbers and then fill
    // in each field. The radii should rise in the order capR, bodyR, tickInner, tickOuter, or the
    // layers cover one another.
    struct KnobLook
    {
        float bodyR;
        // Number of ridges round the skirt; drawKnob divides by it, so it must not be zero.
        int flutes;
        // Depth of the valleys as a fraction of bodyR, not in pixels: 0.05 on a 40 px body puts
        // them at 38 px.
        float fluteDepth;
        float capR;
        Colour capTop, capBottom;
        bool topFace;
        Colour capMark;
        float capMarkWidth;
        float pointerWidth;
        // With dotTicks set, the two radii only fix the dot's centre, halfway between them, and
        // tickWidth becomes its diameter. Otherwise they are the ends of a stroke of that width.
        float tickInner, tickOuter, tickWidth;
        Colour tickColour;
        bool dotTicks;
        // Whole pixels by which the body's shadow is moved down.
        int shadowOffset;
    };

    // The scale stays still while the knob turns. Its 11 marks come from the same knobAngle sweep
    // as the frames, so the first and last marks line up with the pointer in the first and last
    // frame.
    void drawScale (Graphics& g, Point<float> c, const KnobLook& look)
    {
        g.setColour (look.tickColour);
        for (int i = 0; i <= 10; ++i)
        {
            const float a = knobAngle (i, 11);
            if (look.dotTicks)
            {
                // Dots cost fewer bytes per frame than strokes.
                const auto p = polar (c, 0.5f * (look.tickInner + look.tickOuter), a);
                // For the small knobs the dots are 5.5 px wide and centred at radius 51.25, so
                // they reach 54 px, inside the 57.5 px from the centre to the frame's edge.
                const float d = look.tickWidth;
                g.fillEllipse (p.x - d * 0.5f, p.y - d * 0.5f, d, d);
            }
            else
            {
                Path tick;
                tick.startNewSubPath (polar (c, look.tickInner, a));
                tick.lineTo (polar (c, look.tickOuter, a));
                g.strokePath (tick, juce::PathStrokeType (look.tickWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
    }

    // Paints from back to front, and the order matters: the cap has to follow the pointer because
    // it hides the pointer's inner end. Only the skirt, pointer and cap mark use the angle; the
    // gradients stay upright, so the light seems to come from above however far the knob is
    // turned.
    void drawKnob (Graphics& g, Point<float> c, const KnobLook& look, float angle)
    {
        // Every extra anti-aliased edge costs bytes in every frame of a long strip, so the
        // knob is built from few shapes with flat or row-constant fills.
        drawScale (g, c, look);

        const float r = look.bodyR;
        // Pure black: over transparency its anti-aliased edge varies in alpha only.
        g.setColour (Colour (0x50000000));
        g.fillEllipse (c.x - r, c.y - r + (float) look.shadowOffset, 2 * r, 2 * r);

        // Fluted skirt: turns with the knob.
        Path skirt;
        // Two points per flute, alternating between the full radius and the valley radius. With 20
        // flutes that is 40 points, 9 degrees apart, which closes the circle exactly.
        for (int j = 0; j < 2 * look.flutes; ++j)
        {
            const float rr = (j % 2 == 0) ? r : r * (1.0f - look.fluteDepth);
            const auto p = polar (c, rr, angle + (float) j * juce::MathConstants<float>::pi / (float) look.flutes);
            if (j == 0)
                skirt.startNewSubPath (p);
            else
                skirt.lineTo (p);
        }
        skirt.closeSubPath();
        skirt = skirt.createPathWithRoundedCorners (r * 0.06f);
        g.setGradientFill (verticalGradient (c.y - r, c.y + r, { Colour (0xff4a4440), Colour (0xff24201d), bakeliteBottom }));
        g.fillPath (skirt);

        // Top face of the body, a step in from the skirt.
        if (look.topFace)
        {
            // The face stops at 86% of the body radius, leaving a ring of the skirt visible around
            // it.
            const float top = r * 0.86f;
            g.setGradientFill (verticalGradient (c.y - top, c.y + top, { Colour (0xff3a3531), Colour (0xff1b1816) }));
            g.fillEllipse (c.x - top, c.y - top, 2 * top, 2 * top);
        }

        // Pointer: an enamel line across the body.
        {
            const float w = look.pointerWidth;
            // The line is built pointing straight up and then rotated about the centre. Its height
            // has an extra w, so its lower end lies at radius inner - w, beneath the cap. On a
            // small knob (w = 5, capR = 24) it runs from 38.8 px in to 20.5 px, and the cap covers
            // the last 3.5 px with the rounded end.
            const float inner = look.capR + w * 0.3f, outer = r * 0.97f;
            Path pointer;
            pointer.addRoundedRectangle (c.x - w * 0.5f, c.y - outer, w, outer - inner + w, w * 0.5f);
            g.setColour (paper);
            g.fillPath (pointer, juce::AffineTransform::rotation (angle, c.x, c.y));
        }

        // Cap.
        const float cr = look.capR;
        g.setGradientFill (verticalGradient (c.y - cr, c.y + cr, { look.capTop, look.capBottom }));
        g.fillEllipse (c.x - cr, c.y - cr, 2 * cr, 2 * cr);

        // Repeats the pointer's direction on the cap, from 38% to 84% of its radius, so the mark
        // touches neither the centre nor the rim.
        Path mark;
        mark.startNewSubPath (polar (c, cr * 0.38f, angle));
        mark.lineTo (polar (c, cr * 0.84f, angle));
        g.setColour (look.capMark);
        g.strokePath (mark, juce::PathStrokeType (look.capMarkWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Frame 0 shows the knob turned fully left and the last frame fully right, so frames must be
    // at least 2 for knobAngle. The centre is in frame coordinates and needs room around it for
    // the scale as well as the body.
    Image knobStrip (int width, int height, int frames, Point<float> centre, const KnobLook& look)
    {
        return makeStrip (width, height, frames, [&] (Graphics& g, int k)
                          { drawKnob (g, centre, look, knobAngle (k, frames)); });
    }

    // Shared geometry for the small knobs, which differ only in cap and mark colours. Changing a
    // size here changes each variant of smallKnobStrip, whose 115 px frame has to keep holding the
    // dots.
    KnobLook smallLook (Colour capTop, Colour capBottom, Colour mark)
    {
        KnobLook l {};
        l.bodyR = 40.0f;
        l.flutes = 20;
        l.fluteDepth = 0.05f;
        l.capR = 24.0f;
        l.capTop = capTop;
        l.capBottom = capBottom;
        l.topFace = false;
        l.capMark = mark;
        l.capMarkWidth = 3.5f;
        l.pointerWidth = 5.0f;
        l.tickInner = 47.5f;
        l.tickOuter = 55.0f;
        l.tickWidth = 5.5f;
        l.tickColour = Colour (0xd8000000);
        l.dotTicks = true;
        l.shadowOffset = 3;
        return l;
    }

    // Paints a pill-shaped lamp filling r, used by both the state button and the switch. The lit
    // glow spreads outside r, so callers must leave space around it and paint whatever should
    // cover the glow afterwards.
    void drawLamp (Graphics& g, Rectangle<float> r, Colour colour, bool lit)
    {
        // Half the shorter side makes the ends fully round. The switch's 14 x 15 lamp gets a
        // corner of 7 and, when lit, a glow radius of 11 after the fraction is cut off.
        const float corner = juce::jmin (r.getWidth(), r.getHeight()) * 0.5f;
        Path shape;
        shape.addRoundedRectangle (r, corner);
        if (lit)
        {
            drawSoftShadow (g, shape, colour.withAlpha (0.85f), (int) (corner * 1.6f), {});
            g.setGradientFill (verticalGradient (r.getY(), r.getBottom(),
                                                 { colour.brighter (0.9f), colour.brighter (0.2f), colour.darker (0.2f) }));
        }
        else
        {
            // Unlit, the lamp keeps its hue but loses most of its brightness, so its colour can
            // still be told when it is off.
            g.setGradientFill (verticalGradient (r.getY(), r.getBottom(),
                                                 { colour.withMultipliedBrightness (0.42f).withMultipliedSaturation (0.8f),
                                                   colour.withMultipliedBrightness (0.22f) }));
        }
        g.fillPath (shape);
        g.setColour (Colour (0xcc000000));
        g.strokePath (shape, juce::PathStrokeType (1.2f));

        // Specular glint near the top.
        auto glint = r.reduced (r.getWidth() * 0.18f, r.getHeight() * 0.2f).withHeight (r.getHeight() * 0.22f)
                         .translated (0.0f, -r.getHeight() * 0.02f);
        g.setColour (Colour (lit ? 0xb0ffffff : 0x40ffffff));
        g.fillRoundedRectangle (glint, glint.getHeight() * 0.5f);
    }
} // namespace

// The 345 px frame has its centre at 172.5 on both axes. The strokes end at radius 149 plus 2 px
// for the rounded end, so they fit, and the shadow reaches 131 px down, just short of where the
// strokes begin at 133.
Image mainKnobStrip()
{
    KnobLook l {};
    l.bodyR = 124.0f;
    l.flutes = 36;
    l.fluteDepth = 0.03f;
    l.capR = 84.0f;
    l.capTop = Colour (0xfff3f2ee);
    l.capBottom = Colour (0xff9ea1a3);
    l.topFace = true;
    l.capMark = ink;
    l.capMarkWidth = 6.0f;
    l.pointerWidth = 10.0f;
    l.tickInner = 135.0f;
    l.tickOuter = 149.0f;
    l.tickWidth = 4.0f;
    l.tickColour = Colour (0xd8000000);
    l.dotTicks = false;
    l.shadowOffset = 7;
    return knobStrip (345, 345, knobFrames, { 172.5f, 172.5f }, l);
}

// Variants 2, 3 and 4 choose amber, red and green caps; any other number, 1 included, gives the
// cream one. The mark is ink on the light caps and paper on the red and green ones.
Image smallKnobStrip (int variant)
{
    KnobLook look = [variant]
    {
        switch (variant)
        {
            case 2: return smallLook (Colour (0xfff2c867), Colour (0xffb4822a), ink);
            case 3: return smallLook (Colour (0xffc85640), Colour (0xff7a2418), paper);
            case 4: return smallLook (Colour (0xffa4b898), Colour (0xff566b50), paper);
            default: return smallLook (Colour (0xfffbf5e3), Colour (0xffd3c6a3), ink);
        }
    }();
    return knobStrip (115, 115, knobFrames, { 57.5f, 57.5f }, look);
}

// The frame is wider than it is tall, so the height sets the limit: the dots reach about 31.6 px
// from the centre, with 34 px available above and below. It has its own frame count,
// gainKnobFrames, which code that cuts up the strip must use instead of knobFrames.
Image gainKnobStrip()
{
    KnobLook l {};
    l.bodyR = 22.5f;
    l.flutes = 16;
    l.fluteDepth = 0.06f;
    l.capR = 13.5f;
    l.capTop = Colour (0xfff3f2ee);
    l.capBottom = Colour (0xff9ea1a3);
    l.topFace = false;
    l.capMark = ink;
    l.capMarkWidth = 2.5f;
    l.pointerWidth = 3.2f;
    l.tickInner = 27.0f;
    l.tickOuter = 32.5f;
    l.tickWidth = 3.6f;
    l.tickColour = creamText;
    l.dotTicks = true;
    l.shadowOffset = 2;
    return knobStrip (80, 68, gainKnobFrames, { 40.0f, 34.0f }, l);
}

// Two frames, off first and latched second; only the lamp's colour differs between strips.
Image stateButtonStrip (Colour lamp)
{
    return makeStrip (154, 58, 2, [lamp] (Graphics& g, int k)
    {
        const bool on = k == 1;
        const Rectangle<float> bezel (3.0f, 2.0f, 148.0f, 52.0f);
        Path bezelPath;
        bezelPath.addRoundedRectangle (bezel, 11.0f);
        drawSoftShadow (g, bezelPath, Colour (0x90000000), 4, { 0, 2 });
        g.setGradientFill (chromeGradient (bezel.getY(), bezel.getBottom()));
        g.fillPath (bezelPath);
        g.setColour (Colour (0xff2a2723));
        g.strokePath (bezelPath, juce::PathStrokeType (1.2f));

        // The face sinks a little when the button is latched.
        const float sink = on ? 1.5f : 0.0f;
        const auto face = Rectangle<float> (10.0f, 8.5f, 134.0f, 39.0f);
        g.setColour (Colour (0xff0d0c0b));
        g.fillRoundedRectangle (face.expanded (1.5f), 8.5f);
        // Moving the face down and trimming the same amount keeps its bottom edge at 47.5 while
        // the top drops from 8.5 to 10. That bares more of the dark surround above, and the lamp
        // moves down by the same 1.5 px to stay on the face.
        const auto faceNow = face.translated (0.0f, sink).withTrimmedBottom (sink);
        // Latched, the shading is reversed to dark above and lighter below, so the face looks
        // pressed in.
        g.setGradientFill (on ? verticalGradient (faceNow.getY(), faceNow.getBottom(), { Colour (0xff151311), Colour (0xff2c2824) })
                              : verticalGradient (faceNow.getY(), faceNow.getBottom(), { Colour (0xff48423d), Colour (0xff1d1a17) }));
        g.fillRoundedRectangle (faceNow, 7.0f);

        drawLamp (g, Rectangle<float> (45.0f, 20.0f + sink, 64.0f, 15.0f), lamp, on);
    });
}

// Two frames, off first and on second. The lamp is painted before the nut and lever so that these
// cover any of its glow that reaches them.
Image switchStrip()
{
    return makeStrip (115, 115, 2, [] (Graphics& g, int k)
    {
        const bool on = k == 1;
        const Point<float> c (57.5f, 57.5f);

        // Plate.
        const Rectangle<float> plate (6.0f, 6.0f, 103.0f, 103.0f);
        Path platePath;
        platePath.addRoundedRectangle (plate, 16.0f);
        drawSoftShadow (g, platePath, Colour (0x90000000), 6, { 0, 3 });
        g.setGradientFill (chromeGradient (plate.getY(), plate.getBottom()));
        g.fillPath (platePath);
        const auto inner = plate.reduced (5.0f);
        g.setGradientFill (verticalGradient (inner.getY(), inner.getBottom(), { Colour (0xff3c3632), Colour (0xff181614) }));
        g.fillRoundedRectangle (inner, 12.0f);

        // Lamp on the right: lit when the switch is on.
        drawLamp (g, Rectangle<float> (88.0f, 50.0f, 14.0f, 15.0f), lampAmber, on);

        // Hex nut round the lever's bushing.
        Path hex;
        for (int i = 0; i < 6; ++i)
        {
            // Starting at 30 degrees and stepping by 60 puts corners at the far left and right and
            // flat edges at the top and bottom.
            const auto p = polar (c, 21.0f, juce::MathConstants<float>::pi / 6.0f + (float) i * juce::MathConstants<float>::pi / 3.0f);
            i == 0 ? hex.startNewSubPath (p) : hex.lineTo (p);
        }
        hex.closeSubPath();
        drawSoftShadow (g, hex, Colour (0xa0000000), 4, { 0, 2 });
        g.setGradientFill (chromeGradient (c.y - 21.0f, c.y + 21.0f));
        g.fillPath (hex);
        g.setColour (Colour (0xff4a4c4f));
        g.strokePath (hex, juce::PathStrokeType (1.0f));
        g.setGradientFill (verticalGradient (c.y - 12.0f, c.y + 12.0f, { Colour (0xff6c6f72), Colour (0xffd8d9da) }));
        g.fillEllipse (c.x - 12.0f, c.y - 12.0f, 24.0f, 24.0f);

        // Bat lever, thrown up when on and down when off.
        const float dir = on ? -1.0f : 1.0f;
        // y grows downwards, so -1 is up: the tip lies at 19.5 when on and 95.5 when off. With its
        // 7 px radius the ball stays 1.5 px inside the dark inner plate either way.
        const float tipY = c.y + dir * 38.0f;
        Path shaft;
        shaft.addQuadrilateral (c.x - 6.0f, c.y, c.x + 6.0f, c.y, c.x + 3.5f, tipY, c.x - 3.5f, tipY);
        Path ball;
        ball.addEllipse (c.x - 7.0f, tipY - 7.0f, 14.0f, 14.0f);
        // Shaft and ball are joined into one path so that they cast a single shadow, not two that
        // would add up where they meet.
        Path both (shaft);
        both.addPath (ball);
        drawSoftShadow (g, both, Colour (0xb0000000), 4, { 3, 4 });

        // This gradient runs across the lever, not down it, with the highlight left of the middle,
        // to make the shaft look round.
        juce::ColourGradient metal (Colour (0xff7d8083), c.x - 6.0f, 0.0f, Colour (0xff7d8083), c.x + 6.0f, 0.0f, false);
        metal.addColour (0.32, Colour (0xfffafaf8));
        metal.addColour (0.68, Colour (0xffb4b6b8));
        g.setGradientFill (metal);
        g.fillPath (shaft);
        g.setColour (Colour (0xff4e5154));
        g.strokePath (shaft, juce::PathStrokeType (0.8f));

        g.setGradientFill (verticalGradient (tipY - 7.0f, tipY + 7.0f, { Colour (0xfffdfdfb), Colour (0xffb9bbbd), Colour (0xff6f7275) }));
        g.fillPath (ball);
        g.setColour (Colour (0xff4e5154));
        g.strokePath (ball, juce::PathStrokeType (0.8f));
        g.setColour (Colour (0xd0ffffff));
        g.fillEllipse (c.x - 3.5f, tipY - 5.0f, 5.0f, 3.5f);
    });
}

// A horizontal bar over a linear 20 dB range, from -20 dB at the left to 0 dB at the right, which
// makes 17.2 px per dB. Frame k lights the left part of the bar in proportion to k, so code
// choosing a frame has to map decibels evenly over the frames.
Image meterStrip()
{
    constexpr int w = 344, h = 18;
    auto zoneColour = [] (float x)
    {
        // Each column is judged at its middle. -6 dB falls at x = 240.8 and -2 dB at 309.6, so
        // column 241 is the first amber one and column 310 the first red one. A value exactly on a
        // limit takes the hotter colour.
        const float db = -20.0f + 20.0f * x / (float) w;
        return db < -6.0f ? meterGreen : (db < -2.0f ? meterAmber : meterRed);
    };

    // Lit and unlit rows are the same for every frame: draw them once, then cut.
    auto paintBar = [&] (Graphics& g, bool lit)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto c = zoneColour ((float) x + 0.5f);
            if (lit)
                g.setGradientFill (verticalGradient (1.0f, (float) h - 1.0f, { c.brighter (0.5f), c, c.darker (0.35f) }));
            else
                g.setGradientFill (verticalGradient (1.0f, (float) h - 1.0f,
                                                     { c.withMultipliedBrightness (0.3f).withMultipliedSaturation (0.7f),
                                                       c.withMultipliedBrightness (0.16f).withMultipliedSaturation (0.7f) }));
            g.fillRect (Rectangle<float> ((float) x, 1.0f, 1.0f, (float) h - 2.0f));
        }
        // 1 dB divisions.
        g.setColour (Colour (lit ? 0x50000000 : 0x90000000));
        // Only the 19 inner divisions are drawn, each centred on its decibel; the two ends of the
        // bar need none.
        for (int i = 1; i < 20; ++i)
            g.fillRect (Rectangle<float> ((float) w * (float) i / 20.0f - 0.5f, 1.0f, 1.0f, (float) h - 2.0f));
    };

    // Only the unlit picture fills its background, since the lit one is laid over it. Each
    // Graphics lives in its own block so that it is finished before its image is used as a source
    // below.
    auto lit = newImage (w, h), unlit = newImage (w, h);
    {
        Graphics g (lit);
        paintBar (g, true);
    }
    {
        Graphics g (unlit);
        g.fillAll (well);
        paintBar (g, false);
    }

    return makeStrip (w, h, meterFrames, [&] (Graphics& g, int k)
    {
        // Frame 0 gives length 0, an empty clip that leaves the bar unlit, and the last frame
        // gives all 344 px. meterFrames must be more than 1.
        const int length = juce::roundToInt ((float) w * (float) k / (float) (meterFrames - 1));
        g.drawImageAt (unlit, 0, 0);
        // The clip must come after the unlit bar, which is needed at full width, and before the
        // lit one, which it cuts to length.
        g.reduceClipRegion (0, 0, length, h);
        g.drawImageAt (lit, 0, 0);
    });
}

// Two frames, dark first and lit second, inside a chrome ring that is the same in both.
Image clipStrip()
{
    return makeStrip (26, 26, 2, [] (Graphics& g, int k)
    {
        const bool lit = k == 1;
        const Point<float> c (13.0f, 13.0f);
        g.setGradientFill (chromeGradient (0.5f, 25.5f));
        g.fillEllipse (0.5f, 0.5f, 25.0f, 25.0f);
        g.setColour (Colour (0xff2a2723));
        g.drawEllipse (0.5f, 0.5f, 25.0f, 25.0f, 1.0f);

        const float r = 9.0f;
        g.setColour (Colour (0xff0d0c0b));
        g.fillEllipse (c.x - r - 1.0f, c.y - r - 1.0f, 2 * r + 2.0f, 2 * r + 2.0f);
        if (lit)
        {
            // A radial glow with its hot spot up and to the left of the centre. Its radius is
            // about 16.3 px, while the farthest edge of the lamp is about 12.6 px away, so the
            // darkest red is never quite reached.
            juce::ColourGradient glow (Colour (0xffffe2c8), c.x - 2.0f, c.y - 3.0f, Colour (0xffc0180a), c.x + r, c.y + r, true);
            glow.addColour (0.45, Colour (0xffff4026));
            g.setGradientFill (glow);
        }
        else
        {
            g.setGradientFill (verticalGradient (c.y - r, c.y + r, { Colour (0xff6e2218), Colour (0xff2c0b07) }));
        }
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        g.setColour (Colour (lit ? 0xc0ffffff : 0x50ffffff));
        g.fillEllipse (c.x - 5.0f, c.y - 7.0f, 7.0f, 4.5f);
    });
}

// A single picture of the empty field; the preset's name is not part of it and must stay left of
// the divider at x = 680.
Image presetDropdown()
{
    constexpr int w = 726, h = 54;
    auto img = newImage (w, h);
    Graphics g (img);

    g.setColour (Colour (0xff1e1a16));
    g.fillRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, 8.0f);
    const Rectangle<float> paperArea (4.0f, 4.0f, (float) w - 8.0f, (float) h - 8.0f);
    g.setGradientFill (verticalGradient (paperArea.getY(), paperArea.getBottom(), { Colour (0xfffaf4e3), paper, paperShade }));
    g.fillRoundedRectangle (paperArea, 5.0f);
    // An 8 px shadow fading down from the top edge makes the paper look sunk into its frame. The
    // strip has square corners, so it is drawn in by 3 px at each side where the paper's corners
    // are rounded.
    g.setGradientFill (juce::ColourGradient (Colour (0x40000000), 0.0f, paperArea.getY(),
                                             Colour (0x00000000), 0.0f, paperArea.getY() + 8.0f, false));
    g.fillRect (paperArea.withHeight (8.0f).reduced (3.0f, 0.0f));

    // The drop-down arrow sits in its own cell at the right, clear of the text.
    const float divider = (float) w - 46.0f;
    // A dark line with a light one against its right side reads as a groove.
    g.setColour (ink.withAlpha (0.35f));
    g.fillRect (divider, paperArea.getY() + 6.0f, 1.5f, paperArea.getHeight() - 12.0f);
    g.setColour (Colour (0x90ffffff));
    g.fillRect (divider + 1.5f, paperArea.getY() + 6.0f, 1.0f, paperArea.getHeight() - 12.0f);
    // 23 px is half of the 46 px between the divider and the picture's right edge, so the arrow's
    // centre is at x = 703.
    const float cx = divider + 23.0f, cy = (float) h * 0.5f;
    g.setColour (Colour (0x90ffffff));
    g.fillPath (triangle ({ cx - 9.0f, cy - 4.0f }, { cx + 9.0f, cy - 4.0f }, { cx, cy + 7.0f }),
                juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (ink);
    g.fillPath (triangle ({ cx - 9.0f, cy - 4.0f }, { cx + 9.0f, cy - 4.0f }, { cx, cy + 7.0f }));
    return img;
}

// Draws the shared chrome ring and dark face, then puts one glyph on top. An icon value without a
// case leaves both paths empty and yields a bare button.
Image roundIcon (Icon icon)
{
    auto img = newImage (40, 40);
    Graphics g (img);
    const Point<float> c (20.0f, 20.0f);

    g.setGradientFill (chromeGradient (1.0f, 39.0f));
    g.fillEllipse (1.0f, 1.0f, 38.0f, 38.0f);
    g.setColour (Colour (0xff2a2723));
    g.drawEllipse (1.0f, 1.0f, 38.0f, 38.0f, 1.0f);
    g.setGradientFill (verticalGradient (5.0f, 35.0f, { Colour (0xff201d1a), Colour (0xff3f3935) }));
    g.fillEllipse (5.0f, 5.0f, 30.0f, 30.0f);

    Path glyph;
    Path cutouts;
    switch (icon)
    {
        case Icon::left:
            // The triangle spans 12.5 to 24.5, left of the middle, because its weight lies towards
            // the flat side: the centroid is at 20.5, close to the button's centre of 20. The
            // right arrow is its mirror image.
            glyph = triangle ({ 12.5f, 20.0f }, { 24.5f, 12.5f }, { 24.5f, 27.5f });
            break;
        case Icon::right:
            glyph = triangle ({ 27.5f, 20.0f }, { 15.5f, 12.5f }, { 15.5f, 27.5f });
            break;
        case Icon::save:
            // An arrow dropping into a tray.
            glyph.addRectangle (18.2f, 10.0f, 3.6f, 8.5f);
            glyph.addTriangle (13.5f, 17.5f, 26.5f, 17.5f, 20.0f, 24.0f);
            // The tray is one closed U-shaped outline, open at the top. Its floor is at 26.2,
            // leaving 2.2 px below the arrow's tip at 24.
            glyph.startNewSubPath (11.0f, 21.5f);
            glyph.lineTo (13.8f, 21.5f);
            glyph.lineTo (13.8f, 26.2f);
            glyph.lineTo (26.2f, 26.2f);
            glyph.lineTo (26.2f, 21.5f);
            glyph.lineTo (29.0f, 21.5f);
            glyph.lineTo (29.0f, 29.0f);
            glyph.lineTo (11.0f, 29.0f);
            glyph.closeSubPath();
            break;
        case Icon::remove:
            glyph.addRoundedRectangle (12.0f, 12.5f, 16.0f, 2.6f, 1.0f);
            glyph.addRoundedRectangle (17.0f, 10.0f, 6.0f, 3.0f, 1.0f);
            glyph.startNewSubPath (13.5f, 16.5f);
            glyph.lineTo (26.5f, 16.5f);
            glyph.lineTo (25.3f, 29.0f);
            glyph.lineTo (14.7f, 29.0f);
            glyph.closeSubPath();
            // The slots in the bin are kept in a separate path because they are not holes: they
            // are painted over the finished glyph in a dark shade near that of the face. For the
            // other icons this path is empty and draws nothing.
            for (float x : { 17.2f, 19.4f, 21.6f })
                cutouts.addRoundedRectangle (x, 19.0f, 1.2f, 7.5f, 0.6f);
            break;
    }

    g.setColour (Colour (0xa0000000));
    g.fillPath (glyph, juce::AffineTransform::translation (0.0f, 1.0f));
    g.setColour (creamText);
    g.fillPath (glyph);
    g.setColour (Colour (0xff2b2724));
    g.fillPath (cutouts);
    return img;
}

// The light copy is painted first and 1.2 px lower for both directions, so the edge light stays
// below the arrow even when it is flipped.
Image responseArrow (bool up)
{
    auto img = newImage (29, 29);
    Graphics g (img);
    const float cx = 14.5f, cy = 14.5f;
    const auto tri = up ? triangle ({ cx, cy - 6.0f }, { cx + 8.5f, cy + 5.0f }, { cx - 8.5f, cy + 5.0f })
                        : triangle ({ cx, cy + 6.0f }, { cx + 8.5f, cy - 5.0f }, { cx - 8.5f, cy - 5.0f });
    g.setColour (Colour (0xb0ffffff));
    g.fillPath (tri, juce::AffineTransform::translation (0.0f, 1.2f));
    g.setColour (ink);
    g.fillPath (tri);
    return img;
}

// The kind sets only colours and wording; the shape is common to all three. The text is drawn into
// the picture, so a new label means generating the artwork again.
Image dialogButton (DialogButton kind)
{
    auto img = newImage (227, 68);
    Graphics g (img);
    Colour top, bottom, edge, text;
    String label;
    switch (kind)
    {
        case DialogButton::save: top = oliveLight; bottom = oliveDark; edge = oliveDeep; text = creamText; label = "SAVE"; break;
        case DialogButton::cancel: top = Colour (0xfff8f1de); bottom = Colour (0xffd6c8a4); edge = Colour (0xff8a7a5c); text = ink; label = "CANCEL"; break;
        case DialogButton::remove: top = Colour (0xffcf5038); bottom = Colour (0xff86241a); edge = Colour (0xff4e150e); text = creamText; label = "DELETE"; break;
    }

    // The body ends at y = 61 in a 68 px picture, leaving 7 px below for the shadow, which is
    // moved down by 3.
    const Rectangle<float> body (4.0f, 3.0f, 219.0f, 58.0f);
    Path shape;
    shape.addRoundedRectangle (body, 10.0f);
    drawSoftShadow (g, shape, Colour (0x80000000), 5, { 0, 3 });
    g.setGradientFill (verticalGradient (body.getY(), body.getBottom(), { top, bottom }));
    g.fillPath (shape);
    g.setColour (Colour (0x50ffffff));
    g.fillRoundedRectangle (body.reduced (6.0f, 0.0f).withY (body.getY() + 2.0f).withHeight (1.5f), 0.75f);
    g.setColour (edge);
    g.strokePath (shape, juce::PathStrokeType (2.0f));

    TextStyle style;
    style.capHeight = 24.0f;
    style.tracking = 0.08f;
    style.colour = text;
    // The cancel button has dark text on a light face and so takes a light lower edge; the other
    // two have light text and take a dark one.
    style.highlight = kind == DialogButton::cancel ? Colour (0xa0ffffff) : Colour (0x60000000);
    // The baseline is at 32 + 11 = 43, so capitals 24 px tall run from 19 to 43, within 1 px of
    // the middle of the body.
    drawText (g, label, style, body.getCentreX(), body.getCentreY() + 11.0f);
    return img;
}

} // namespace art

/*
 * Compares what the custom-drawn controls paint with the artwork strips their frames come from,
 * and checks the arithmetic that picks a frame. A strip stacks frames of equal height, so frame n
 * starts at n times that height, and samePixels() compares a painted area with that part of the
 * strip. Pixel checks need the artwork and are left out of a build without it. Painting a
 * GainMeter also advances its shown level, so the number of render() calls matters in its tests.
 */
#include "EditorHarness.h"

#include <BinaryData.h>

#include <cmath>
#include <limits>

using namespace EditorHarness;

namespace
{
// Lays the top left corner of areaA over originB and compares pixel by pixel: with areaA starting
// at (0, 26) and originB at (0, 0), pixel (5, 30) of a is held against (5, 4) of b. Both regions
// must lie inside their images, as nothing here clips them. It stops at the first mismatch, so a
// wrong frame gives one failure and not thousands.
bool samePixels (const juce::Image& a, juce::Rectangle<int> areaA, const juce::Image& b, juce::Point<int> originB)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = areaA.getY(); y < areaA.getBottom(); ++y)
        for (int x = areaA.getX(); x < areaA.getRight(); ++x)
        {
            const auto pa = da.getPixelColour (x, y);
            const auto pb = db.getPixelColour (x - areaA.getX() + originB.x, y - areaA.getY() + originB.y);
            // The colour of a fully transparent pixel cannot be seen, so a difference there does
            // not count.
            if (pa.getAlpha() == 0 && pb.getAlpha() == 0)
                continue;
            // A difference of up to 2 steps passes, which leaves room for rounding when pixels are
            // blended.
            if (std::abs ((int) pa.getRed() - (int) pb.getRed()) > 2 || std::abs ((int) pa.getAlpha() - (int) pb.getAlpha()) > 2)
            {
                ADD_FAILURE() << "pixel " << x << ", " << y << ": " << pa.toDisplayString (true) << " against " << pb.toDisplayString (true);
                return false;
            }
        }
    return true;
}

// Calls paint() directly on a cleared, transparent image, so each call is exactly one paint and
// children are not drawn.
juce::Image render (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}
}

TEST (Filmstrip, FrameFollowsTheKnobPosition)
{
    struct Case { double position; int frame129; };
    // The position is scaled by the last frame number, 128, and the fraction dropped: 0.999 gives
    // 127.87 and so 127, and only 1.0 reaches 128.
    for (const auto& c : { Case { 0.0, 0 }, Case { 0.5, 64 }, Case { 0.999, 127 }, Case { 1.0, 128 } })
        EXPECT_EQ (RotarySliderStyle<129>::frameFor (c.position), c.frame129) << c.position;

    EXPECT_EQ (RotarySliderStyle<147>::frameFor (1.0), 146);
    EXPECT_EQ (RotarySliderStyle<1>::frameFor (0.7), 0);
}

TEST (Filmstrip, KnobDrawsItsFrameUnscaledAtItsCorner)
{
    const auto strip = EditorAssets::image (BinaryData::small_slider1_png, BinaryData::small_slider1_pngSize);
    if (! strip.isValid())
        GTEST_SKIP() << "artwork not in this build";

    RotarySliderStyle<129> style (strip);
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&style);
    // With a range of 0 to 1 the value equals the knob position, so 0.5 must show frame 64, which
    // starts at row 64 * 115 = 7360 of the strip.
    knob.setRange (0.0, 1.0);
    knob.setBounds (0, 0, 115, 115);

    for (const auto& [value, frame] : { std::pair { 0.0, 0 }, std::pair { 1.0, 128 }, std::pair { 0.5, 64 } })
    {
        knob.setValue (value, juce::dontSendNotification);
        const auto shot = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (samePixels (shot, shot.getBounds(), strip, { 0, frame * 115 })) << value;
    }
    // The knob does not own its style, so it is detached before the two locals are destroyed.
    knob.setLookAndFeel (nullptr);
}

TEST (Filmstrip, StateButtonShowsLowerHalfWhenOn)
{
    const auto strip = EditorAssets::image (BinaryData::switch_png, BinaryData::switch_pngSize);
    if (! strip.isValid())
        GTEST_SKIP() << "artwork not in this build";

    StateButton button (strip, true);
    button.setBounds (0, 0, 115, 115);
    EXPECT_TRUE (samePixels (button.createComponentSnapshot (button.getLocalBounds()), { 0, 0, 115, 115 }, strip, { 0, 0 }));
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (samePixels (button.createComponentSnapshot (button.getLocalBounds()), { 0, 0, 115, 115 }, strip, { 0, 115 }));
}

TEST (ResponseStyle, HeadingRowsMeasureLikeItemsAndTheFirstIsDoubled)
{
    LookAndFeel2 style;
    const auto options = juce::PopupMenu::Options().withStandardItemHeight (67);
    int w = 0, h = 0;

    style.getIdealPopupMenuItemSizeWithOptions ("HR-12", false, 67, w, h, options);
    EXPECT_EQ (h, 58);
    style.getIdealPopupMenuItemSizeWithOptions ("", true, 67, w, h, options);
    EXPECT_EQ (h, 13);

    // JUCE 7 measures a heading with height -1 and then grows it by half: what it ends up with.
    auto headingHeight = [&] (const char* text) {
        // Text that is not a separator with a height of -1 is how a heading is told from an item
        // here. The sum uses integer halves: 39 becomes 39 + 19 = 58.
        style.getIdealPopupMenuItemSizeWithOptions (text, false, -1, w, h, options);
        return h + h / 2;
    };
    EXPECT_EQ (headingHeight ("CASCADE"), 58);
    // 116 itself cannot come out of h + h / 2: 77 gives 115 and 78 gives 117, hence the tolerance
    // of 1.
    EXPECT_NEAR (headingHeight ("RIPPLE"), 116, 1);

    RotarySliderStyle<1> presetStyle;
    presetStyle.getIdealPopupMenuItemSize ("Warm", false, 53, w, h);
    EXPECT_EQ (h, 46);
}

TEST (GainMeter, FramesAndBallistics)
{
    struct Case { float level; int frame; };
    // The range from -20 to 0 dB is spread over frames 0 to 146, so -10 falls on 73; levels
    // outside it are held at the end frames.
    for (const auto& c : { Case { -100.0f, 0 }, Case { -20.0f, 0 }, Case { -10.0f, 73 }, Case { 0.0f, 146 }, Case { 6.0f, 146 } })
        EXPECT_EQ (GainMeter::frameFor (c.level), c.frame) << c.level;

    // The meter is given pointers to these levels and reads them when it paints, so they are
    // declared first and outlive it.
    std::atomic<float> left { 0.0f }, right { -100.0f };
    GainMeter meter (&left, &right);
    meter.setSize (344, 42);
    EXPECT_EQ (meter.getShownLeft(), -20.0f);

    render (meter);
    EXPECT_EQ (meter.getShownLeft(), 0.0f);          // rises at once
    // From -20 towards -100 the gap is 80, and 3 % of it is 2.4. The shown level may sink below
    // the -20 at which the picture ends.
    EXPECT_NEAR (meter.getShownRight(), -22.4f, 1e-4f); // falls by 3 % of the gap

    left = -100.0f;
    render (meter);
    EXPECT_NEAR (meter.getShownLeft(), -3.0f, 1e-5f);
    // A further paint moves the level from -3 by 3 % of 97, to -5.91. The picture is kept because
    // it belongs to exactly this level.
    const auto shot = render (meter);
    EXPECT_NEAR (meter.getShownLeft(), -5.91f, 1e-4f);

    const auto strip = EditorAssets::image (BinaryData::meter_png, BinaryData::meter_pngSize);
    if (strip.isValid())
    {
        // Left bar in rows 0-17, right bar from row 26 (its last two rows fall outside the
        // 42-row component), each one frame of the strip.
        EXPECT_TRUE (samePixels (shot, { 0, 0, 344, 18 }, strip, { 0, GainMeter::frameFor (meter.getShownLeft()) * 18 }));
        // The right level has only fallen from -20, so its bar must still show frame 0, at the top
        // of the strip.
        EXPECT_TRUE (samePixels (shot, { 0, 26, 344, 16 }, strip, { 0, 0 }));
    }
}

TEST (GainMeter, SurvivesNonFiniteAndAbsurdLevels)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto level : { nan, inf, -inf, 3.0e38f, -3.0e38f })
    {
        const auto frame = GainMeter::frameFor (level);
        EXPECT_TRUE (frame >= 0 && frame <= 146) << level;
    }

    // Once an infinite peak has been shown, the next finite reading used to make the shown
    // level NaN for good.
    std::atomic<float> left { 0.0f }, right { 0.0f };
    GainMeter meter (&left, &right);
    meter.setSize (344, 42);
    for (const auto level : { inf, -6.0f, nan, 3.0e38f, -inf, -6.0f })
    {
        left = level;
        // The negated value drives the other channel to the opposite extreme in the same paint.
        right = -level;
        render (meter);
        EXPECT_TRUE (std::isfinite (meter.getShownLeft()) && std::isfinite (meter.getShownRight())) << level;
    }

    // It then falls back to a real level at the usual speed: from the ceiling to -6 dB in
    // about four seconds of repaints.
    left = right = -6.0f;
    // Each paint leaves 97 % of the gap, and 0.97 to the power of 250 is about 0.0005, so a gap of
    // 100 dB shrinks to about 0.05.
    for (int i = 0; i < 250; ++i)
        render (meter);
    EXPECT_EQ (GainMeter::frameFor (meter.getShownLeft()), GainMeter::frameFor (-6.0f));
    EXPECT_NEAR (meter.getShownRight(), -6.0f, 0.1f);
}

TEST (ClipLamp, LitOnlyAboveFullScale)
{
    struct Case { float left, right; bool lit; };
    // Exactly 0 dB is not lit; one channel above it is enough, whatever the other shows.
    const Case cases[] = { { 0.0f, 0.0f, false }, { 0.01f, -100.0f, true }, { -100.0f, 0.01f, true }, { -3.0f, -0.5f, false } };
    const auto strip = EditorAssets::image (BinaryData::clipping_png, BinaryData::clipping_pngSize);

    for (const auto& c : cases)
    {
        EXPECT_EQ (Clip::isLit (c.left, c.right), c.lit);

        std::atomic<float> left { c.left }, right { c.right };
        Clip lamp (&left, &right);
        lamp.setSize (26, 26);
        if (strip.isValid())
        {
            EXPECT_TRUE (samePixels (render (lamp), { 0, 0, 26, 26 }, strip, { 0, c.lit ? 26 : 0 }));
        }
    }
}

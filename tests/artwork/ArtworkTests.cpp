// Checks the committed editor pictures: the editor blits frames of these strips unscaled
// at fixed bounds, so sizes, frame layouts and alpha must be exact, and each frame must
// show what the control expects of it.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Decodes the committed PNG files from the source tree and measures their pixels with GoogleTest.
// Each test loads its own copy through loadPicture, which gives an invalid image when a file is
// missing or unreadable, so validity is asserted before a pixel is read. The colour helpers turn
// pixels into amounts of light, which the lamp, button, knob and dialog tests compare between
// frames or against fixed limits. The parameterised suites run one body over a table of file names
// or strip layouts, and no state passes between tests.
juce::Image loadPicture (const char* name)
{
    const auto file = juce::File (QUILLON_REPO_DIR).getChildFile ("resources/images").getChildFile (name);
    return juce::ImageFileFormat::loadFrom (file);
}

float luminance (juce::Colour c)
{
    // Rec. 709 weights applied to the stored components, without linearising them first. They add
    // up to 1, so white gives 1 and pure red 0.2126. Alpha is left out: callers that want the
    // light actually added multiply by it.
    return 0.2126f * c.getFloatRed() + 0.7152f * c.getFloatGreen() + 0.0722f * c.getFloatBlue();
}

// Mean of luminance x alpha over a rectangle: how much light the picture adds there.
float meanLight (const juce::Image& img, juce::Rectangle<int> area)
{
    // One mapping serves the whole loop, where getPixelAt would set one up per pixel. The area is
    // not clipped to the picture, so it must lie inside it and must not be empty.
    const juce::Image::BitmapData data (img, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            // The colour comes back unpremultiplied, so alpha has to be applied here: opaque white
            // adds 1, white at half alpha about 0.5, and a fully transparent pixel nothing,
            // whatever colour it holds.
            sum += luminance (c) * c.getFloatAlpha();
        }
    return (float) (sum / area.getWidth() / area.getHeight());
}

struct Picture
{
    const char* name;
    int width, height;
    // Whether the decoded image has an alpha channel at all, not whether a pixel uses it.
    bool alpha;
};

// Strip heights are frame count times frame height: 129 x 345 = 44505 for the main knob, 129 x 115
// = 14835 for the small ones, 147 x 68 = 9996 for input/output and 147 x 18 = 2646 for the meter.
// A change of frame layout must be made here and in the test that walks the strip.
const Picture pictures[] = {
    { "background.png", 1826, 1018, false },
    { "main_slider.png", 345, 44505, true },
    { "small_slider1.png", 115, 14835, true },
    { "small_slider2.png", 115, 14835, true },
    { "small_slider3.png", 115, 14835, true },
    { "small_slider4.png", 115, 14835, true },
    { "input_output_slider.png", 80, 9996, true },
    { "switch.png", 115, 230, true },
    { "bypass_button.png", 154, 116, true },
    { "modulation_button.png", 154, 116, true },
    { "meter.png", 344, 2646, true },
    { "clipping.png", 26, 52, true },
    { "preset_dropdown.png", 726, 54, true },
    { "preset_left_button.png", 40, 40, true },
    { "preset_right_button.png", 40, 40, true },
    { "save_icon.png", 40, 40, true },
    { "delete_icon.png", 40, 40, true },
    { "reverb_arrow_up.png", 29, 29, true },
    { "reverb_arrow_down.png", 29, 29, true },
    { "save_user_preset_window.png", 1826, 1018, true },
    { "delete_user_preset_window.png", 1826, 1018, true },
    { "save_button.png", 227, 68, true },
    { "cancel_button.png", 227, 68, true },
    { "delete_button.png", 227, 68, true },
};

// GoogleTest finds this overload by argument lookup and prints the file name; without it a
// parameter would show as raw bytes.
void PrintTo (const Picture& p, std::ostream* os) { *os << p.name; }

class EveryPicture : public ::testing::TestWithParam<Picture>
{
};

TEST_P (EveryPicture, DecodesAtItsExactSizeWithTheRightChannels)
{
    const auto& p = GetParam();
    const auto img = loadPicture (p.name);
    ASSERT_TRUE (img.isValid()) << p.name;
    EXPECT_EQ (img.getWidth(), p.width) << p.name;
    EXPECT_EQ (img.getHeight(), p.height) << p.name;
    EXPECT_EQ (img.hasAlphaChannel(), p.alpha) << p.name;
}

// Test names may hold only letters, digits and underscores, so the extension is cut:
// "main_slider.png" becomes "main_slider". Names must also be unique, so two pictures may not
// differ in extension alone.
INSTANTIATE_TEST_SUITE_P (Artwork, EveryPicture, ::testing::ValuesIn (pictures),
                          [] (const auto& info)
                          { return juce::String (info.param.name).upToFirstOccurrenceOf (".", false, false).toStdString(); });

// ---------------------------------------------------------------------------------------

TEST (Meter, FrameKLightsABarOfLengthProportionalToK)
{
    const auto img = loadPicture ("meter.png");
    ASSERT_TRUE (img.isValid());
    constexpr int frames = 147, fh = 18, w = 344;
    const juce::Image::BitmapData data (img, juce::Image::BitmapData::readOnly);

    // Lit length: one past the rightmost lit pixel of the frame's middle row.
    auto litLength = [&] (int k)
    {
        // For frame 2 this is row 2 * 18 + 9 = 45 of the strip.
        const int y = k * fh + fh / 2;
        int length = 0;
        for (int x = 0; x < w; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            // Taking the larger of red and green lets one threshold serve both the green and the
            // red end of the bar. The last match wins, so dark gaps between lit pixels do not
            // shorten the length.
            if (c.getAlpha() > 200 && juce::jmax (c.getRed(), c.getGreen()) > 100)
                length = x + 1;
        }
        return length;
    };

    int previous = -1;
    for (int k = 0; k < frames; ++k)
    {
        const int length = litLength (k);
        // Dividing by 146 makes frame 0 empty and the last frame full: frame 73 expects 344 * 73 /
        // 146 = 172 pixels.
        const float expected = (float) w * (float) k / (float) (frames - 1);
        EXPECT_NEAR ((float) length, expected, 2.5f) << "frame " << k;
        // One frame adds only about 2.4 pixels, less than the tolerance above, so the order of
        // frames is checked separately. Equal lengths are allowed.
        EXPECT_GE (length, previous) << "frame " << k;
        previous = length;
    }

    // Green at the quiet end, red at full scale.
    const auto quiet = data.getPixelColour (10, 146 * fh + fh / 2);
    // Both samples come from frame 146, the full bar, so that each end is lit.
    const auto loud = data.getPixelColour (w - 4, 146 * fh + fh / 2);
    EXPECT_GT (quiet.getGreen(), quiet.getRed());
    EXPECT_GT (loud.getRed(), 2 * (int) loud.getGreen());
}

TEST (ClipLamp, UpperFrameDarkLowerFrameLitRed)
{
    const auto img = loadPicture ("clipping.png");
    ASSERT_TRUE (img.isValid());
    const float dark = meanLight (img, { 0, 0, 26, 26 });
    const float lit = meanLight (img, { 0, 26, 26, 26 });
    EXPECT_GT (lit, dark + 0.05f);

    // Luminance says nothing about hue, so redness is checked on one pixel near the middle of the
    // lower frame.
    const auto centre = img.getPixelAt (13, 26 + 14);
    EXPECT_GT ((int) centre.getRed(), 2 * (int) centre.getGreen());
}

class TwoStateButton : public ::testing::TestWithParam<const char*>
{
};

TEST_P (TwoStateButton, OnHalfDiffersVisiblyFromOffHalf)
{
    const auto img = loadPicture (GetParam());
    ASSERT_TRUE (img.isValid());
    // The off frame is the upper half and the on frame the lower: 115 rows each for the switch, 58
    // for the two buttons.
    const int w = img.getWidth(), h2 = img.getHeight() / 2;
    int changed = 0;
    for (int y = 0; y < h2; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto a = img.getPixelAt (x, y), b = img.getPixelAt (x, y + h2);
            const float d = std::abs (luminance (a) * a.getFloatAlpha() - luminance (b) * b.getFloatAlpha());
            changed += d > 0.12f ? 1 : 0;
        }
    // More than one percent of the frame must change: over 132 pixels of the 115 x 115 switch.
    EXPECT_GT (changed, w * h2 / 100) << GetParam();

    // The lamp or lever region of the on state gives off more light overall.
    EXPECT_GT (meanLight (img, { 0, h2, w, h2 }), meanLight (img, { 0, 0, w, h2 })) << GetParam();
}

INSTANTIATE_TEST_SUITE_P (Artwork, TwoStateButton,
                          ::testing::Values ("switch.png", "bypass_button.png", "modulation_button.png"));

// ---------------------------------------------------------------------------------------

struct KnobStrip
{
    const char* name;
    int frames;
    int frameWidth, frameHeight;
};

void PrintTo (const KnobStrip& s, std::ostream* os) { *os << s.name; }

class Knob : public ::testing::TestWithParam<KnobStrip>
{
};

// The pointer is what moves: per frame, the centroid of the pixels that depart clearly from
// their median over all frames (the knob without its pointer there) points from the centre to it.
TEST_P (Knob, PointerSweepsFromMinus135ToPlus135Degrees)
{
    const auto& s = GetParam();
    const auto img = loadPicture (s.name);
    ASSERT_TRUE (img.isValid());
    // Must hold before lightAt is used, since it computes strip rows from these numbers without a
    // bounds check.
    ASSERT_EQ (img.getHeight(), s.frames * s.frameHeight);
    const juce::Image::BitmapData data (img, juce::Image::BitmapData::readOnly);

    const int fw = s.frameWidth, fh = s.frameHeight;
    auto lightAt = [&] (int k, int x, int y)
    {
        const auto c = data.getPixelColour (x, k * fh + y);
        return luminance (c) * c.getFloatAlpha();
    };

    std::vector<float> median ((size_t) (fw * fh));
    std::vector<float> column ((size_t) s.frames);
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x)
        {
            for (int k = 0; k < s.frames; ++k)
                column[(size_t) k] = lightAt (k, x, y);
            // Puts the middle value in place without a full sort: index 64 of 129 frames, 73 of
            // 147. Reordering column does no harm because it is refilled for each pixel. The
            // median shows the bare knob as long as the pointer covers a pixel in fewer than half
            // the frames.
            std::nth_element (column.begin(), column.begin() + s.frames / 2, column.end());
            median[(size_t) (y * fw + x)] = column[(size_t) (s.frames / 2)];
        }

    const float cx = (float) fw * 0.5f, cy = (float) fh * 0.5f;
    // Below any angle atan2 can give, so frame 0 passes the increase check.
    float previousAngle = -1000.0f;
    for (int k = 0; k < s.frames; ++k)
    {
        double sw = 0.0, sx = 0.0, sy = 0.0;
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x)
            {
                // Small departures are the flutes' edges, which turn too; the pointer stands out.
                const float d = std::abs (lightAt (k, x, y) - median[(size_t) (y * fw + x)]);
                if (d < 0.2f)
                    continue;
                sw += d;
                // The half pixel measures from pixel centres: in a 115 wide frame, x = 57 lies
                // exactly on cx = 57.5.
                sx += d * ((float) x + 0.5f - cx);
                sy += d * ((float) y + 0.5f - cy);
            }
        // Without a clear departure the angle below would mean nothing. The sums need no division
        // by sw, as atan2 depends only on their ratio.
        ASSERT_GT (sw, 0.0) << "frame " << k;
        // With x first and y negated, 0 is straight up and clockwise is positive: equal offsets
        // left and down give -135. The sweep stays clear of the jump at 180 degrees.
        const float angle = juce::radiansToDegrees (std::atan2 ((float) sx, (float) -sy));
        // With 129 frames, frame 0 expects -135, frame 64 expects 0 and frame 128 expects 135. A
        // step is about 2.1 degrees, close to the tolerance, so the strict increase is needed to
        // catch repeated or swapped frames.
        const float expected = -135.0f + 270.0f * (float) k / (float) (s.frames - 1);
        EXPECT_NEAR (angle, expected, 2.0f) << s.name << " frame " << k;
        EXPECT_GT (angle, previousAngle) << s.name << " frame " << k;
        previousAngle = angle;

        if (k > 0)
        {
            int changed = 0;
            for (int y = 0; y < fh; ++y)
                for (int x = 0; x < fw; ++x)
                    changed += std::abs (lightAt (k, x, y) - lightAt (k - 1, x, y)) > 0.02f ? 1 : 0;
            EXPECT_GT (changed, 0) << s.name << " frames " << k - 1 << " and " << k << " are identical";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Artwork, Knob,
                          ::testing::Values (KnobStrip { "main_slider.png", 129, 345, 345 },
                                             KnobStrip { "small_slider1.png", 129, 115, 115 },
                                             KnobStrip { "small_slider2.png", 129, 115, 115 },
                                             KnobStrip { "small_slider3.png", 129, 115, 115 },
                                             KnobStrip { "small_slider4.png", 129, 115, 115 },
                                             KnobStrip { "input_output_slider.png", 147, 80, 68 }),
                          [] (const auto& info)
                          { return juce::String (info.param.name).upToFirstOccurrenceOf (".", false, false).toStdString(); });

// ---------------------------------------------------------------------------------------

class Dialog : public ::testing::TestWithParam<const char*>
{
};

// The dialog is drawn over the whole editor: the window around the panel must stay
// visible but dimmed, the panel itself must hide what lies beneath.
TEST_P (Dialog, DimsTheWindowAroundAnOpaquePanel)
{
    const auto img = loadPicture (GetParam());
    ASSERT_TRUE (img.isValid());
    // Spans x 401 to 1424 and y 195 to 823; the five points below all lie outside it.
    const juce::Rectangle<int> panel (401, 195, 1023, 628);

    for (auto p : { juce::Point<int> (5, 5), juce::Point<int> (1820, 1012), juce::Point<int> (200, 509),
                    juce::Point<int> (912, 60), juce::Point<int> (1700, 900) })
    {
        const auto c = img.getPixelAt (p.x, p.y);
        EXPECT_GT (c.getAlpha(), 40) << GetParam() << " at " << p.toString();
        EXPECT_LT (c.getAlpha(), 235) << GetParam() << " at " << p.toString();
        // Alpha is left out here on purpose of the check: the tint itself must be dark, however
        // strongly it covers.
        EXPECT_LT (luminance (c), 0.3f) << GetParam() << " at " << p.toString();
    }

    // Opaque everywhere inside the panel but its rounded corners.
    const auto inner = panel.reduced (20);
    // Every third pixel each way still tests some 64,000 points. ASSERT stops at the first bad one
    // instead of reporting thousands.
    for (int y = inner.getY(); y < inner.getBottom(); y += 3)
        for (int x = inner.getX(); x < inner.getRight(); x += 3)
            ASSERT_EQ (img.getPixelAt (x, y).getAlpha(), 255) << GetParam() << " at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P (Artwork, Dialog,
                          ::testing::Values ("save_user_preset_window.png", "delete_user_preset_window.png"));

// The parameterised suite registers as Artwork/Dialog, so this plain test forms a suite of its own
// and does not mix fixtures with it.
TEST (Dialog, TextAreasAreLightForDarkText)
{
    // The name field (black text) and the delete dialog's name line (grey-green text).
    const auto save = loadPicture ("save_user_preset_window.png");
    const auto remove = loadPicture ("delete_user_preset_window.png");
    ASSERT_TRUE (save.isValid() && remove.isValid());
    // The mean includes alpha, so the area must be opaque as well as light: white at alpha 0.7
    // would fail.
    EXPECT_GT (meanLight (save, { 660, 480, 500, 40 }), 0.8f);
    EXPECT_GT (meanLight (remove, { 700, 485, 420, 40 }), 0.8f);
}

TEST (Background, ListAreasAreLightForBlackText)
{
    // Both list boxes draw black text: the preset list on its own picture, the response
    // list straight on the background.
    const auto bg = loadPicture ("background.png");
    const auto dropdown = loadPicture ("preset_dropdown.png");
    ASSERT_TRUE (bg.isValid() && dropdown.isValid());
    EXPECT_GT (meanLight (bg, { 720, 445, 560, 40 }), 0.8f);
    EXPECT_GT (meanLight (dropdown, { 20, 12, 640, 30 }), 0.8f);
}
} // namespace

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// Shared palette, typefaces and drawing helpers of the artwork generator. Everything is
// drawn in the pixel space of the finished picture; shading is kept flat or vertical
// (row-constant) so the long filmstrips compress to little.
namespace art
{
using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Path;
using juce::Point;
using juce::Rectangle;
using juce::String;

namespace palette
{
    const Colour enamelTop { 0xffefe5cb };
    const Colour enamelBottom { 0xffe3d6b5 };
    const Colour paper { 0xfff6efdc };
    const Colour paperShade { 0xffe8dcbc };
    const Colour ink { 0xff33291f };
    const Colour inkSoft { 0xff5b4d3d };
    const Colour olive { 0xff56603f };
    const Colour oliveDark { 0xff3b4229 };
    const Colour oliveDeep { 0xff2b3020 };
    const Colour oliveLight { 0xff6d7a4f };
    const Colour creamText { 0xffefe5cb };
    const Colour bakeliteTop { 0xff3d3733 };
    const Colour bakeliteBottom { 0xff141210 };
    const Colour well { 0xff171512 };
    const Colour lampRed { 0xffff4a2e };
    const Colour lampAmber { 0xffffb53b };
    const Colour meterGreen { 0xff86d25a };
    const Colour meterAmber { 0xfff2b43c };
    const Colour meterRed { 0xffec4a2f };
    const Colour sage { 0xff788e76 };
} // namespace palette

// FreeSans / FreeSansBold loaded from files; must be called before any text is drawn.
bool loadFonts (const juce::File& directory);
juce::Font regularFont (float height);
juce::Font boldFont (float height);
// A font whose capital letters are capHeight pixels tall.
juce::Font fontForCapHeight (bool bold, float capHeight);

struct TextStyle
{
    bool bold = true;
    float capHeight = 28.0f;
    float tracking = 0.0f;                 // extra kerning, fraction of the font height
    Colour colour = palette::ink;
    Colour highlight = juce::Colours::transparentBlack; // drawn 1.5 px below, for an engraved look
    float maxWidth = 0.0f;                 // squeezes the text horizontally to fit, if set
};

// Draws one line of capitals centred on cx with its baseline at baseline. Returns the ink bounds.
Rectangle<float> drawText (Graphics& g, const String& text, const TextStyle& style, float cx, float baseline);
// As drawText but left-aligned at x.
Rectangle<float> drawTextLeft (Graphics& g, const String& text, const TextStyle& style, float x, float baseline);

Image newImage (int width, int height, bool withAlpha = true);

// A vertical strip of `frames` frames of width x frameHeight; paint draws frame k in local coordinates.
Image makeStrip (int width, int frameHeight, int frames, const std::function<void (Graphics&, int)>& paint);

bool writePng (const Image& image, const juce::File& file);

// Vertical (row-constant) gradient through the given colours spaced evenly from y0 to y1.
juce::ColourGradient verticalGradient (float y0, float y1, std::initializer_list<Colour> colours);
juce::ColourGradient chromeGradient (float y0, float y1);

void drawScrew (Graphics& g, Point<float> centre, float radius, float slotAngle);
// A dark recess with a soft inner shadow at the top edge and a light lip at the bottom.
void drawRecess (Graphics& g, Rectangle<float> r, float corner, Colour fill, Colour lip);
void drawSoftShadow (Graphics& g, const Path& shape, Colour colour, int radius, Point<int> offset);
// A horizontal coil spring between x0 and x1 about the centre line y.
void drawSpring (Graphics& g, float x0, float x1, float y, float coilRadius, float pitch, float wire);
Path triangle (Point<float> a, Point<float> b, Point<float> c);

} // namespace art

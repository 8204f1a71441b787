/*
 * Turns embedded bytes into images, typefaces and fonts, and keeps the differences between JUCE
 * versions in font building and measuring inside makeFont() and stringWidth().
 */
#include "EditorAssets.h"

#include <BinaryData.h>

namespace EditorAssets
{
juce::Image image (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (data, size);
}

juce::Typeface::Ptr regularTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::helveticawebfont_ttf,
                                                    static_cast<size_t> (BinaryData::helveticawebfont_ttfSize));
}

juce::Typeface::Ptr boldTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (BinaryData::helvetica_bold_ttf,
                                                    static_cast<size_t> (BinaryData::helvetica_bold_ttfSize));
}

juce::Font makeFont (juce::Typeface::Ptr typeface, float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    // A typeface that could not be created arrives as null; JUCE's default face is then used at
    // the same height.
    if (typeface == nullptr)
        return juce::Font (juce::FontOptions (height));

    return juce::Font (juce::FontOptions (typeface).withHeight (height));
   #else
    if (typeface == nullptr)
        return juce::Font (height);

    return juce::Font (typeface).withHeight (height);
   #endif
}

int stringWidth (const juce::Font& font, const juce::String& text)
{
   #if JUCE_VERSION >= 0x080002
    // This test is finer than the one in makeFont(), because the call needs 8.0.2 rather than any
    // 8.
    return juce::GlyphArrangement::getStringWidthInt (font, text);
   #else
    return font.getStringWidth (text);
   #endif
}

void setButtonPicture (juce::ImageButton& button, const juce::Image& picture)
{
    // The first flag resizes the button to the picture at once, so set the final bounds
    // afterwards. The closing 0.0 is the hit test's alpha threshold, which lets transparent
    // corners take clicks.
    button.setImages (true, true, true,
                      picture, 1.0f, juce::Colours::transparentBlack,
                      picture, 0.5f, juce::Colours::transparentBlack,
                      picture, 0.25f, juce::Colours::transparentBlack,
                      0.0f);
}
}

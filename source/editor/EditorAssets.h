#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Pictures and typefaces of the editor, all from the embedded resource table. */
namespace EditorAssets
{
    /** Decoded once through the image cache; an empty or undecodable resource gives an
        invalid image, which the controls simply don't draw. */
    juce::Image image (const char* data, int size);

    juce::Typeface::Ptr regularTypeface();
    juce::Typeface::Ptr boldTypeface();

    /** The one place fonts are made and measured: JUCE 8 builds fonts from FontOptions and
        measures text through GlyphArrangement, and 7 has neither. */
    juce::Font makeFont (juce::Typeface::Ptr typeface, float height);

    /** Width of one line of `text` in whole pixels, rounded up. */
    int stringWidth (const juce::Font& font, const juce::String& text);

    /** Same picture for normal, hover and pressed at 1.0, 0.5 and 0.25; the whole bounds click. */
    void setButtonPicture (juce::ImageButton& button, const juce::Image& picture);
}

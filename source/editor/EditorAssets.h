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

    /** The one place fonts are made, so a move to FontOptions touches nothing else. */
    juce::Font makeFont (juce::Typeface::Ptr typeface, float height);

    /** Same picture for normal, hover and pressed at 1.0, 0.5 and 0.25; the whole bounds click. */
    void setButtonPicture (juce::ImageButton& button, const juce::Image& picture);
}

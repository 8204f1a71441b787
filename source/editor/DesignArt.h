#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The design panel and its button, drawn at run time in the artwork's palette and lettering
    (the panel has no picture of its own). Sizes are in the editor's 1826 x 1018 space. */
namespace DesignArt
{
    inline const juce::Colour ink { 0xff33291f };
    inline const juce::Colour inkSoft { 0xff5b4d3d };
    inline const juce::Colour creamText { 0xffefe5cb };
    inline const juce::Colour sage { 0xff788e76 };
    inline const juce::Colour well { 0xff24211c };

    /** Capitals with the artwork's letter spacing. */
    juce::Font lettering (bool bold, float height, float tracking);

    /** A dialog button face (227 x 68), cream like CANCEL or olive like SAVE. */
    juce::Image buttonFace (const juce::String& label, bool olive);

    /** The main window's button beside the response list. */
    juce::Image designButtonFace (int width, int height);

    /** The dimmed window and the olive-framed enamel panel the preset dialogs show. */
    void drawDialog (juce::Graphics& g, juce::Rectangle<float> window, juce::Rectangle<float> panel);

    /** A horizontal track from `track`'s left to right with the thumb at x `thumbX`; `steps`
        tick marks below it (none for 0). */
    void drawTrack (juce::Graphics& g, juce::Rectangle<float> track, float thumbX, int steps);
}

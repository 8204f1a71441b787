#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The keyboard-focus outline. It shows only while the keyboard is being used: a Tab move or
    a key a control takes switches it on, any mouse press in the editor switches it off, so a
    click never leaves an outline behind. Each control draws its own, inside its bounds and
    so scaled with the window. */
namespace FocusRing
{
    void keyboardUsed();
    void mouseUsed();

    bool isKeyboardInUse();

    /** Whether `component` should draw its outline now. */
    bool isShownFor (const juce::Component& component);

    /** A control's focusGained/focusLost: a move by Tab counts as keyboard use. */
    void focusChanged (juce::Component& component, juce::Component::FocusChangeType cause);

    /** An amber ring (the Modulation lamp's colour) lined inside with the lettering's brown:
        the amber stands out on the dark bars, the brown on the cream panel. */
    void draw (juce::Graphics& g, juce::Rectangle<float> area, bool round);

    inline constexpr float outerWidth = 6.0f; // design pixels
    inline constexpr float innerWidth = 3.0f;
    inline const juce::Colour outer { 0xfffdbf59 };
    inline const juce::Colour inner { 0xff33291f };
}

/** A JUCE control that draws the keyboard-focus outline over itself while it has the focus and
    the keyboard is in use, and counts a Tab move into it as keyboard use. */
template <typename ControlType, bool roundOutline = false>
class WithFocusRing : public ControlType
{
public:
    using ControlType::ControlType;

    void paintOverChildren (juce::Graphics& g) override
    {
        ControlType::paintOverChildren (g);
        if (FocusRing::isShownFor (*this))
            FocusRing::draw (g, this->getLocalBounds().toFloat(), roundOutline);
    }

    void focusGained (juce::Component::FocusChangeType cause) override
    {
        ControlType::focusGained (cause);
        FocusRing::focusChanged (*this, cause);
    }

    void focusLost (juce::Component::FocusChangeType cause) override
    {
        ControlType::focusLost (cause);
        FocusRing::focusChanged (*this, cause);
    }
};

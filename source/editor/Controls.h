#pragma once

#include "FocusRing.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The editor's controls as keyboard and screen-reader users meet them. Each one names itself
    to the accessibility tree, answers its own keys and draws its own keyboard-focus outline.
    With the mouse they behave like the JUCE widgets they extend, except that a click does not
    take the keyboard focus: keys keep going where they went before. */

/** A filmstrip knob bound to one parameter. Its accessible title is the parameter's name and
    its value the parameter's own display text. Keys and screen-reader "set value" move the
    parameter as one host gesture each, so hosts record and undo them like a drag. */
class ParameterKnob : public WithFocusRing<juce::Slider, true>
{
public:
    explicit ParameterKnob (juce::RangedAudioParameter& parameterToControl);

    // Keyboard steps, as fractions of the knob's travel (the parameter's normalised range).
    static constexpr double arrowStep = 0.01;
    static constexpr double fineStep = 0.001;  // arrows with Shift
    static constexpr double pageStep = 0.1;

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

    /** One complete host gesture to `normalisedValue` (clamped); nothing when it is already there. */
    void moveParameterTo (double normalisedValue);

    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::RangedAudioParameter& parameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterKnob)
};

/** A picture button. Space and Return press it; a button that toggles reads as a toggle
    button with its checked state. */
class PictureButton : public WithFocusRing<juce::ImageButton>
{
public:
    explicit PictureButton (const juce::String& name = {});

    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PictureButton)
};

/** A list box whose accessible title is its own (JUCE 7's reads the selected text as the
    title) and whose value is the selected entry. Space and Return open the menu, the arrows
    step through the entries as JUCE's list box does. */
class Selector : public WithFocusRing<juce::ComboBox>
{
public:
    Selector();

    /** The entry already shown was chosen again in the menu, by mouse or keyboard. JUCE's box
        reports no change then, so onChange does not run. */
    std::function<void()> onChosenAgain;

    void showPopup() override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Selector)
};

/** A read-only text value for indicators (meters, lamps); it never notifies, readers ask. */
class ReadOnlyText : public juce::AccessibilityTextValueInterface
{
public:
    explicit ReadOnlyText (std::function<juce::String()> textSource) : text (std::move (textSource)) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> text;
};

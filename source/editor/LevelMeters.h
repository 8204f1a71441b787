#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

/** A stereo pair of bars reading two published levels (dB) on every display refresh.
    Rises show at once; falls close 3 % of the gap per repaint. */
class GainMeter : public juce::Component
{
public:
    GainMeter (std::atomic<float>* left, std::atomic<float>* right);

    void paint (juce::Graphics&) override;

    /** Read-only to screen readers: both published levels on request, never a change event
        (they would come at the display's refresh rate). */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** What a screen reader reads: "Left -12.5 dB, right -14.0 dB". */
    static juce::String describe (float leftDecibels, float rightDecibels);

    /** Strip frame (0..146) of a shown level: -20 dB and below is frame 0, 0 dB and above 146. */
    static int frameFor (float decibels) noexcept;
    static float follow (float shown, float level) noexcept;

    float getShownLeft() const noexcept { return shownLeft; }
    float getShownRight() const noexcept { return shownRight; }

    static constexpr int numFrames = 147;

private:
    juce::Image strip;
    std::atomic<float>* leftLevel;
    std::atomic<float>* rightLevel;
    float shownLeft = -20.0f;
    float shownRight = -20.0f;
    juce::VBlankAttachment refresh;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainMeter)
};

/** Lit exactly while the last published block of either channel peaked above 0 dBFS. */
class Clip : public juce::Component
{
public:
    Clip (std::atomic<float>* left, std::atomic<float>* right);

    void paint (juce::Graphics&) override;

    /** Read-only "lit" / "not lit", read on request like the meters. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    static bool isLit (float leftDecibels, float rightDecibels) noexcept { return leftDecibels > 0.0f || rightDecibels > 0.0f; }

private:
    juce::Image strip;
    std::atomic<float>* leftLevel;
    std::atomic<float>* rightLevel;
    juce::VBlankAttachment refresh;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Clip)
};

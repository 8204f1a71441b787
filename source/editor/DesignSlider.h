#pragma once

#include "FocusRing.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One row of the design panel: the control's name, a track and the value with its unit. The
    row is one control for the keyboard and screen readers (titled with its name, valued with
    the text shown); only the track answers the mouse, so a click on the name moves nothing.
    Keys: the arrows step 1 % of the range (0.1 % with Shift), Page Up/Down 10 %, Home/End the
    ends; a stepped row moves one step for each. */
class DesignSlider : public WithFocusRing<juce::Slider>
{
public:
    DesignSlider (const juce::String& name, double minimum, double maximum, bool stepped,
                  std::function<juce::String (double)> format);
    ~DesignSlider() override;

    static constexpr int labelWidth = 230;
    static constexpr int valueWidth = 170;

    juce::Rectangle<int> trackArea() const;

    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    struct Look : juce::LookAndFeel_V4
    {
        juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float position, float, float,
                               juce::Slider::SliderStyle, juce::Slider&) override;
    };

    Look look;
    const bool isStepped;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesignSlider)
};

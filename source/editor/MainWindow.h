#pragma once

#include "DesignPanel.h"
#include "LevelMeters.h"
#include "Styles.h"
#include "convolution/ImpulseResponseCatalogue.h"
#include "PresetDialogs.h"

#include <juce_audio_processors/juce_audio_processors.h>

class AudioPluginAudioProcessor;
class PresetManager;

/** The editor's content, always 1826 x 1018 in its own coordinates; the editor scales it.
    Declaration order matters: styles before the controls that use them, attachments after.
    For keyboard and screen-reader users it is one group whose controls Tab visits in reading
    order, wrapping round at either end (it is the keyboard-focus container). */
class MainWindow : public juce::Component,
                   private juce::ValueTree::Listener,
                   private juce::AsyncUpdater
{
public:
    explicit MainWindow (AudioPluginAudioProcessor&);
    ~MainWindow() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Tab from outside the window: the first control (the last one going backwards), or the
        open dialog's default control. */
    void focusFromOutside (bool forwards);

    /** What the meters' and lamps' own vertical-blank refresh does, for when there is none. */
    void refreshIndicators();

    /** After the response's name while a design built on it plays. */
    static constexpr const char* designMark = " *";

    static constexpr int designWidth = 1826;
    static constexpr int designHeight = 1018;

    // Reached by the tests and the screenshot driver.
    juce::ComboBox& getPresetList() noexcept { return presetList; }
    juce::ComboBox& getResponseList() noexcept { return responseList; }
    juce::Button& getPreviousPresetButton() noexcept { return previousPresetButton; }
    juce::Button& getNextPresetButton() noexcept { return nextPresetButton; }
    juce::Button& getSavePresetButton() noexcept { return savePresetButton; }
    juce::Button& getDeletePresetButton() noexcept { return deletePresetButton; }
    juce::Button& getPreviousResponseButton() noexcept { return previousResponseButton; }
    juce::Button& getNextResponseButton() noexcept { return nextResponseButton; }
    juce::Button& getDesignButton() noexcept { return designButton; }
    DesignPanel& getDesignPanel() noexcept { return designPanel; }
    juce::Button& getVersionToggle() noexcept { return versionToggle; }
    juce::Label& getVersionLabel() noexcept { return versionLabel; }
    SaveWindow& getSaveWindow() noexcept { return saveWindow; }
    DeleteWindow& getDeleteWindow() noexcept { return deleteWindow; }
    const juce::Array<ImpulseResponseEntry>& getResponseEntries() const noexcept { return responseEntries; }

    /** Headings placed before the first response of each group, by file name. */
    static juce::String headingBefore (const juce::String& responseFileName);

private:
    void valueTreeRedirected (juce::ValueTree&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void handleAsyncUpdate() override;

    void setUpAccessibility();

    void fillResponseList();
    void responseChosen();
    void stepResponse (int direction);
    void selectResponse (int index);

    void openDesignPanel();
    void showDesignInPanel();
    void revertDesign();
    void designChildChanged (const juce::ValueTree& parent, const juce::ValueTree& child);
    void markDesignBase();

    void fillPresetList (bool refill);
    void showCurrentPreset();
    void selectCurrentPreset();
    void presetChosen();
    void stepPreset (int direction);
    void confirmSave();
    void requestDelete();
    void confirmDelete();

    AudioPluginAudioProcessor& processor;
    juce::Image background;

    RotarySliderStyle<147> gainKnobStyle;
    RotarySliderStyle<129> mainKnobStyle;
    RotarySliderStyle<129> smallKnobStyle1;
    RotarySliderStyle<129> smallKnobStyle2;
    RotarySliderStyle<129> smallKnobStyle3;
    RotarySliderStyle<129> smallKnobStyle4;
    RotarySliderStyle<1> presetListStyle;
    LookAndFeel2 responseListStyle;

    StateButton bypassButton;
    PictureButton deletePresetButton { "Load" };
    StateButton modulationButton;
    PictureButton savePresetButton { "Save" };
    juce::Label versionLabel;
    PictureButton versionToggle; // no picture: only its keyboard-focus outline ever shows
    PictureButton previousPresetButton { "Left" };
    PictureButton nextPresetButton { "Right" };
    ParameterKnob inputGainKnob;
    ParameterKnob outputGainKnob;
    GainMeter inputMeter;
    GainMeter outputMeter;
    Selector presetList;
    Selector responseList;
    Clip inputClip;
    Clip outputClip;
    ParameterKnob mixKnob;
    ParameterKnob decayKnob;
    ParameterKnob preDelayKnob;
    ParameterKnob driveKnob;
    ParameterKnob highpassKnob;
    ParameterKnob lowpassKnob;
    StateButton hifiSwitch;
    PictureButton previousResponseButton { "Arrow Up" };
    PictureButton nextResponseButton { "Arrow Down" };
    PictureButton designButton { "Design" };

    PresetManager* presetManager;
    int firstUserPresetIndex = 0; // item index of the first user preset in the preset list

    SaveWindow saveWindow;
    DeleteWindow deleteWindow;
    DesignPanel designPanel;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    ButtonAttachment bypassAttachment;
    ButtonAttachment modulateAttachment;
    ButtonAttachment hifiAttachment;
    SliderAttachment inputGainAttachment;
    SliderAttachment outputGainAttachment;
    SliderAttachment mixAttachment;
    SliderAttachment decayAttachment;
    SliderAttachment preDelayAttachment;
    SliderAttachment driveAttachment;
    SliderAttachment lowpassAttachment;
    SliderAttachment highpassAttachment;

    juce::Array<ImpulseResponseEntry> responseEntries;
    juce::StringArray responseNames;
    int markedResponse = -1; // the entry whose name carries the design mark

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

#pragma once

#include "MainWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

class AudioPluginAudioProcessor;

/** Thin shell: remembers its width in the settings file, keeps a fixed aspect ratio and
    scales one MainWindow to fill itself. */
class AudioPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        private juce::Timer
{
public:
    explicit AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor&);
    ~AudioPluginAudioProcessorEditor() override;

    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    int getControlParameterIndex (juce::Component&) override;

    static constexpr int defaultWidth = 1018;
    static constexpr double aspectRatio = 1.7937132120132446; // 1826 / 1018 in single precision
    static constexpr int minimumWidth = 509, minimumHeight = 283;
    static constexpr int maximumWidth = 1527, maximumHeight = 851;

    /** Height for a width: the width in single precision over the ratio, truncated. */
    static int heightFor (int width) noexcept;

    MainWindow& getMainWindow() noexcept { return mainWindow; }

private:
    void timerCallback() override;

    AudioPluginAudioProcessor& processorRef;
    std::unique_ptr<juce::PropertiesFile> settings;
    MainWindow mainWindow;

    // When the display last reported a vertical blank (message-thread milliseconds).
    juce::uint32 lastVerticalBlank = 0;
    juce::VBlankAttachment verticalBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessorEditor)
};

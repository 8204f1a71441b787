#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The preset store: lists, loads, saves and deletes preset files, and remembers the name of
    the current preset. Message thread, except get/setCurrentPreset, which the host's state
    save and restore may call from elsewhere. */
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    juce::String getCurrentPreset() const;
    void setCurrentPreset (const juce::String& name);

private:
    juce::AudioProcessorValueTreeState& state;
    juce::String currentPreset;
    mutable juce::CriticalSection currentPresetLock;
};

#include "PresetManager.h"

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& stateToUse)
    : state (stateToUse)
{
}

juce::String PresetManager::getCurrentPreset() const
{
    const juce::ScopedLock lock (currentPresetLock);
    return currentPreset;
}

void PresetManager::setCurrentPreset (const juce::String& name)
{
    const juce::ScopedLock lock (currentPresetLock);
    currentPreset = name;
}

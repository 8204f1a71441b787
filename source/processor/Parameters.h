#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The eleven automatable parameters. IDs double as display names and must never change:
    host projects and preset files refer to them. */
namespace ParameterIDs
{
    inline constexpr const char* bypass     = "Bypass";
    inline constexpr const char* inputGain  = "Input Gain";
    inline constexpr const char* outputGain = "Output Gain";
    inline constexpr const char* decay      = "Decay";
    inline constexpr const char* mix        = "Mix";
    inline constexpr const char* preDelay   = "Pre Delay";
    inline constexpr const char* lowpass    = "Lowpass";
    inline constexpr const char* highpass   = "Highpass";
    inline constexpr const char* modulate   = "Modulate";
    inline constexpr const char* hifi       = "HiFi";
    inline constexpr const char* drive      = "Drive";

    /** Host order. */
    inline constexpr const char* all[] = { bypass, inputGain, outputGain, decay, mix, preDelay,
                                           lowpass, highpass, modulate, hifi, drive };
}

/** Display texts of the float parameters; exposed for tests and the render tool. */
namespace ParameterText
{
    juce::String decibels (float value);
    juce::String milliseconds (float value);
    juce::String percent (float value);
    juce::String invertedPercent (float value);
    juce::String drivePercent (float value);
    juce::String lowpassFrequency (float value);
    juce::String highpassFrequency (float value);
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Replaces the state with `tree` so that every parameter then reports exactly the value the
    tree holds, switches exactly 0 or 1, and tells the host of each change.

    replaceState alone skips a parameter whose denormalised value already matches. A switch
    that a host left at an in-between normalised value (0.3 reads as off) would keep that raw
    value after a restore to off, and hosts that read parameters back would see it. */
void replaceParameterState (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& tree);

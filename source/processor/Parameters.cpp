#include "Parameters.h"

namespace ParameterText
{
    juce::String decibels (float value)     { return juce::String (value, 2) + "dB"; }
    juce::String milliseconds (float value) { return juce::String (value, 2) + "ms"; }

    // Truncation after a double-precision product: 0.29f shows 28%, as users have seen it.
    juce::String percent (float value)         { return juce::String ((int) ((double) value * 100.0)) + "%"; }
    juce::String invertedPercent (float value) { return juce::String ((int) ((1.0 - (double) value) * 100.0)) + "%"; }
    juce::String drivePercent (float value)    { return juce::String ((int) (((double) value - 1.0) * 2.0408163265306123)) + "%"; }

    juce::String lowpassFrequency (float value)
    {
        return value == 20000.0f ? juce::String ("Off") : juce::String ((int) value) + "Hz";
    }

    juce::String highpassFrequency (float value)
    {
        return value == 20.0f ? juce::String ("Off") : juce::String ((int) value) + "Hz";
    }
}

namespace
{
    using TextFunction = juce::String (*) (float);

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, float start, float end, float skew,
                                                          float defaultValue, TextFunction text)
    {
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, id,
            juce::NormalisableRange<float> (start, end, 0.0f, skew, false),
            defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                [text] (float value, int /*maximumLength*/) { return text (value); }));
    }

    std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, bool defaultValue)
    {
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, id, defaultValue);
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace ParameterIDs;
    constexpr float frequencySkew = 0.229905f; // puts about 1 kHz at the middle of the travel

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makeBool (bypass, false),
                makeFloat (inputGain, -18.0f, 18.0f, 1.0f, 0.0f, ParameterText::decibels),
                makeFloat (outputGain, -18.0f, 18.0f, 1.0f, 0.0f, ParameterText::decibels),
                makeFloat (decay, 0.0f, 1.0f, 1.0f, 1.0f, ParameterText::invertedPercent),
                makeFloat (mix, 0.0f, 1.0f, 1.0f, 0.33f, ParameterText::percent),
                makeFloat (preDelay, 0.0f, 80.0f, 0.2f, 0.0f, ParameterText::milliseconds),
                makeFloat (lowpass, 20.0f, 20000.0f, frequencySkew, 20000.0f, ParameterText::lowpassFrequency),
                makeFloat (highpass, 20.0f, 20000.0f, frequencySkew, 20.0f, ParameterText::highpassFrequency),
                makeBool (modulate, true),
                makeBool (hifi, false),
                makeFloat (drive, 1.0f, 50.0f, 1.0f, 1.0f, ParameterText::drivePercent));
    return layout;
}

void replaceParameterState (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& tree)
{
    state.replaceState (tree);

    for (const auto* id : ParameterIDs::all)
    {
        auto* parameter = state.getParameter (id);
        const auto* raw = state.getRawParameterValue (id);

        if (parameter == nullptr || raw == nullptr)
            continue;

        // The tree now holds a child for every parameter; one without a value stands for the default.
        const auto stored = static_cast<float> (state.state.getChildWithProperty ("id", id)
                                                    .getProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue())));
        const auto target = parameter->convertTo0to1 (stored);

        // A continuous parameter holds its value denormalised: it is restored when that value is
        // the stored one, or what setting the stored one gives (the range's round trip may move
        // the last bit). Only JUCE 8's approximate comparison leaves a neighbour behind.
        const bool restored = parameter->isDiscrete()
                                  ? parameter->getValue() == target
                                  : (raw->load() == stored || raw->load() == parameter->convertFrom0to1 (target));

        if (! restored)
            parameter->setValueNotifyingHost (target);
    }
}

#include "Parameters.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace
{
    // The number each truncating display cuts to an integer, computed exactly as it shows it.
    double percentShown (float value)         { return (double) value * 100.0; }
    double invertedPercentShown (float value) { return (1.0 - (double) value) * 100.0; }
    double drivePercentShown (float value)    { return ((double) value - 1.0) * 2.0408163265306123; }
}

namespace ParameterText
{
    juce::String decibels (float value)     { return juce::String (value, 2) + "dB"; }
    juce::String milliseconds (float value) { return juce::String (value, 2) + "ms"; }

    // Truncation after a double-precision product: 0.29f shows 28%, as users have seen it.
    juce::String percent (float value)         { return juce::String ((int) percentShown (value)) + "%"; }
    juce::String invertedPercent (float value) { return juce::String ((int) invertedPercentShown (value)) + "%"; }
    juce::String drivePercent (float value)    { return juce::String ((int) drivePercentShown (value)) + "%"; }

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
    std::optional<double> readNumber (const juce::String& typed, std::initializer_list<const char*> units)
    {
        auto text = typed.trim();

        // The first unit that ends the text is taken off: give longer ones first ("kHz", "k").
        for (const auto* unit : units)
            if (text.endsWithIgnoreCase (unit))
            {
                text = text.dropLastCharacters ((int) std::strlen (unit)).trimEnd();
                break;
            }

        if (text.startsWithChar ('+'))
            text = text.substring (1);

        // A plain decimal number and nothing else: "12abc" or "1e3" is not what any display shows.
        int digits = 0, points = 0;
        for (int i = 0; i < text.length(); ++i)
        {
            const auto c = text[i];
            if (c >= '0' && c <= '9')
                ++digits;
            else if (c == '.')
                ++points;
            else if (! (c == '-' && i == 0))
                return std::nullopt;
        }

        if (digits == 0 || points > 1)
            return std::nullopt;

        return text.getDoubleValue();
    }

    using TextFunction = juce::String (*) (float);
    using Range = juce::NormalisableRange<float>;

    /** How a float parameter reads typed text: the number its display prints, unit optional. */
    struct Reading
    {
        const char* unit;
        double (*valueFor) (double number);   // the typed number in the parameter's own units
        double (*shown) (float value);        // the number a truncating display cuts, or null
        std::optional<float> off;             // the value the display calls "Off"
        double multiplierForK = 0.0;          // "1k" or "1kHz": thousands
    };

    /** The value a parameter holds once set to `value`: it keeps it as a normalised float. */
    float held (const Range& range, float value) { return range.convertFrom0to1 (range.convertTo0to1 (value)); }

    /** Typed text to value. A display that truncates shows a number n for every value from n
        up to the next integer, so n is read as the first value the parameter can hold that
        shows it (the float nearest 0.29 shows 28%; 0.29 typed must show 29%). Out of range is
        held at the range's ends; text that is no number of this display gives the default. */
    float valueForText (const juce::String& text, const Reading& reading, const Range& range, float defaultValue)
    {
        if (reading.off.has_value() && text.trim().equalsIgnoreCase ("Off"))
            return *reading.off;

        auto number = readNumber (text, { reading.unit });

        if (! number.has_value() && reading.multiplierForK > 0.0)
            if (auto thousands = readNumber (text, { "kHz", "k" }))
                number = *thousands * reading.multiplierForK;

        if (! number.has_value())
            return defaultValue;

        const auto exact = reading.valueFor (*number);
        auto value = juce::jlimit (range.start, range.end, static_cast<float> (exact));

        if (reading.shown == nullptr)
        {
            // "-0.00dB" shows for the smallest cuts: read it as the nearest value below 0.
            if (*number == 0.0 && std::signbit (*number) && range.start < 0.0f)
                return range.convertFrom0to1 (std::nextafter (range.convertTo0to1 (0.0f), 0.0f));

            return value;
        }

        // Search the parameter's own normalised grid, from where the number lies towards
        // larger shown numbers, for the nearest position whose held value shows at least it.
        const auto atStart = reading.shown (range.start), atEnd = reading.shown (range.end);
        const auto rising = atStart < atEnd;
        const auto target = juce::jlimit (juce::jmin (atStart, atEnd), juce::jmax (atStart, atEnd), *number);
        // "Off" is the range's start alone: a typed number there reads as the first value above it.
        const auto avoidOff = reading.off.has_value() && *reading.off == range.start && *number >= range.start;

        // What the parameter holds once given `candidate`, and what it reads back after a
        // further round through its normalised value, must both show the number.
        const auto showsValue = [&] (float candidate)
        {
            const auto holds = held (range, candidate), readsBack = held (range, holds);
            return reading.shown (holds) >= target && reading.shown (readsBack) >= target
                   && ! (avoidOff && (holds == range.start || readsBack == range.start));
        };
        const auto shows = [&] (float normalised) { return showsValue (range.convertFrom0to1 (normalised)); };

        // Non-negative floats order as their bit patterns do, so the search runs over those.
        const auto bitsOf = [] (float f) { std::uint32_t u; std::memcpy (&u, &f, sizeof u); return u; };
        const auto floatOf = [] (std::uint32_t u) { float f; std::memcpy (&f, &u, sizeof f); return f; };

        const auto start = juce::jmax (0.0f, range.convertTo0to1 (value)) + 0.0f; // no -0
        const auto far = rising ? 1.0f : 0.0f;

        if (showsValue (value) || ! shows (far))
            return value;

        // shows() is false at `start` and true at `far`: narrow down to the neighbouring pair.
        auto notYet = bitsOf (start), reached = bitsOf (far);
        while (notYet + 1 != reached && reached + 1 != notYet)
        {
            const auto middle = notYet / 2 + reached / 2 + (notYet % 2 + reached % 2) / 2;
            (shows (floatOf (middle)) ? reached : notYet) = middle;
        }

        return range.convertFrom0to1 (floatOf (reached));
    }

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, float start, float end, float skew,
                                                          float defaultValue, TextFunction text, const Reading& reading)
    {
        const Range range (start, end, 0.0f, skew, false);
        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, id, range, defaultValue,
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction ([text] (float value, int /*maximumLength*/) { return text (value); })
                .withValueFromStringFunction ([reading, range, defaultValue] (const juce::String& typed) {
                    return valueForText (typed, reading, range, defaultValue);
                }));
    }

    double same (double number)            { return number; }
    double fromPercent (double number)     { return number / 100.0; }
    double fromInverted (double number)    { return 1.0 - number / 100.0; }
    double fromDrive (double number)       { return 1.0 + number / 2.0408163265306123; }
    double frequencyShown (float value)    { return (double) value; }

    const Reading decibelReading     { "dB", same, nullptr, {} };
    const Reading millisecondReading { "ms", same, nullptr, {} };
    const Reading percentReading     { "%", fromPercent, percentShown, {} };
    const Reading invertedReading    { "%", fromInverted, invertedPercentShown, {} };
    const Reading driveReading       { "%", fromDrive, drivePercentShown, {} };
    const Reading lowpassReading     { "Hz", same, frequencyShown, 20000.0f, 1000.0 };
    const Reading highpassReading    { "Hz", same, frequencyShown, 20.0f, 1000.0 };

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
                makeFloat (inputGain, -18.0f, 18.0f, 1.0f, 0.0f, ParameterText::decibels, decibelReading),
                makeFloat (outputGain, -18.0f, 18.0f, 1.0f, 0.0f, ParameterText::decibels, decibelReading),
                makeFloat (decay, 0.0f, 1.0f, 1.0f, 1.0f, ParameterText::invertedPercent, invertedReading),
                makeFloat (mix, 0.0f, 1.0f, 1.0f, 0.33f, ParameterText::percent, percentReading),
                makeFloat (preDelay, 0.0f, 80.0f, 0.2f, 0.0f, ParameterText::milliseconds, millisecondReading),
                makeFloat (lowpass, 20.0f, 20000.0f, frequencySkew, 20000.0f, ParameterText::lowpassFrequency, lowpassReading),
                makeFloat (highpass, 20.0f, 20000.0f, frequencySkew, 20.0f, ParameterText::highpassFrequency, highpassReading),
                makeBool (modulate, true),
                makeBool (hifi, false),
                makeFloat (drive, 1.0f, 50.0f, 1.0f, 1.0f, ParameterText::drivePercent, driveReading));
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

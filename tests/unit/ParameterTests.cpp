/*
 * Checks what a host and a user see of the processor: the order, ranges, defaults and texts of its
 * parameters, the bus layouts it accepts, its fixed answers, its first meter levels and its
 * latency. Where there are many cases, a table holds the expected values and a trace or message
 * names the row that failed. Each test builds its own processor, so none depends on another or on
 * the order they run in. Parameters are reached by position through getParameters() and by ID
 * through the public parameters tree.
 */
#include "processor/PluginProcessor.h"

#include <memory>

#include <gtest/gtest.h>

namespace
{
    struct ParameterRow
    {
        const char* id;
        // A skew below 1 gives the low end more of the travel: position p maps to start + (end -
        // start) * p^(1 / skew).
        float start, end, skew, defaultValue; // bools: 0, 1, 1, default
        bool isBool;
    };

    // Row order is part of the check: row i is compared with the processor's parameter i, so
    // moving a parameter means moving its row.
    const ParameterRow parameterTable[] = {
        { "Bypass",      0.0f,   1.0f,     1.0f,      0.0f,     true },
        { "Input Gain",  -18.0f, 18.0f,    1.0f,      0.0f,     false },
        { "Output Gain", -18.0f, 18.0f,    1.0f,      0.0f,     false },
        { "Decay",       0.0f,   1.0f,     1.0f,      1.0f,     false },
        { "Mix",         0.0f,   1.0f,     1.0f,      0.33f,    false },
        { "Pre Delay",   0.0f,   80.0f,    0.2f,      0.0f,     false },
        { "Lowpass",     20.0f,  20000.0f, 0.229905f, 20000.0f, false },
        { "Highpass",    20.0f,  20000.0f, 0.229905f, 20.0f,    false },
        { "Modulate",    0.0f,   1.0f,     1.0f,      1.0f,     true },
        { "HiFi",        0.0f,   1.0f,     1.0f,      0.0f,     true },
        { "Drive",       1.0f,   50.0f,    1.0f,      1.0f,     false },
    };
}

TEST (Parameters, OrderRangesAndDefaultsMatchTheTable)
{
    // On the heap: the processor's megabytes would overflow a Windows thread's 1 MB stack.
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    auto& processor = *owner;
    const auto& params = processor.getParameters();
    // Stops here on a different count, because the loop indexes parameterTable by i and an extra
    // parameter would read past its end.
    ASSERT_EQ (params.size(), 11);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = parameterTable[i];
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        SCOPED_TRACE (row.id);

        EXPECT_EQ (param->getParameterID(), row.id);
        EXPECT_EQ (param->getName (100), row.id);
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (param) != nullptr, row.isBool);

        const auto& range = param->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_FALSE (range.symmetricSkew);
        // JUCE steps a bool's range in whole units, so its interval isn't 0 and these two checks
        // are for the continuous parameters.
        if (! row.isBool)
        {
            EXPECT_EQ (range.interval, 0.0f);
            EXPECT_EQ (range.skew, row.skew);
        }

        // getDefaultValue() is normalised, so it is mapped back to the row's units first: Input
        // Gain's 0 dB is 0.5, and -18 + 36 * 0.5 gives 0 again. The tree's raw value is a second
        // place where the default could differ.
        EXPECT_EQ (param->convertFrom0to1 (param->getDefaultValue()), row.defaultValue);
        EXPECT_EQ (*processor.parameters.getRawParameterValue (row.id), row.defaultValue);
    }
}

TEST (Parameters, SkewsPutTheUsualValuesMidTravel)
{
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    auto& processor = *owner;
    auto* lowpass = processor.parameters.getParameter ("Lowpass");
    auto* preDelay = processor.parameters.getParameter ("Pre Delay");
    // Half travel with skew 0.229905 is 0.5^(1 / 0.229905), about 0.049, and 20 + 19980 * 0.049
    // lands near 1000 Hz. Pre Delay's skew of 0.2 gives 0.5^5 = 0.03125, and 80 * 0.03125 is 2.5
    // ms.
    EXPECT_NEAR (lowpass->convertFrom0to1 (0.5f), 1000.0f, 10.0f);
    EXPECT_NEAR (preDelay->convertFrom0to1 (0.5f), 2.5f, 0.01f);
}

TEST (Parameters, DisplayTexts)
{
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    auto& processor = *owner;

    using Text = juce::String (*) (float);
    struct Case { Text text; float value; const char* expected; };
    // Percentages and frequencies are cut to whole numbers, while milliseconds are rounded to two
    // places: 0.29f lies just under 0.29 and shows 28%, but 12.345 shows 12.35ms. Drive counts
    // from its start of 1 over a span of 49, so 3 gives 2 / 49, about 4.08%, and shows 4%. Off
    // belongs to the very end of a filter's range: 19999.5 and 20.9 still show numbers.
    const Case cases[] = {
        { ParameterText::percent, 0.29f, "28%" },             { ParameterText::percent, 0.33f, "33%" },
        { ParameterText::percent, 1.0f, "100%" },             { ParameterText::invertedPercent, 0.25f, "75%" },
        { ParameterText::invertedPercent, 1.0f, "0%" },       { ParameterText::invertedPercent, 0.0f, "100%" },
        { ParameterText::drivePercent, 25.5f, "50%" },        { ParameterText::drivePercent, 3.0f, "4%" },
        { ParameterText::drivePercent, 1.0f, "0%" },          { ParameterText::drivePercent, 50.0f, "100%" },
        { ParameterText::lowpassFrequency, 19999.5f, "19999Hz" }, { ParameterText::lowpassFrequency, 20000.0f, "Off" },
        { ParameterText::lowpassFrequency, 640.0f, "640Hz" }, { ParameterText::highpassFrequency, 20.0f, "Off" },
        { ParameterText::highpassFrequency, 20.9f, "20Hz" },  { ParameterText::milliseconds, 12.345f, "12.35ms" },
        { ParameterText::milliseconds, 2.5f, "2.50ms" },      { ParameterText::decibels, -18.0f, "-18.00dB" },
        { ParameterText::decibels, 0.0f, "0.00dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.text (c.value), c.expected) << c.value;

    // The functions are the ones the parameters use.
    struct Installed { const char* id; float normalised; const char* expected; };
    // getText() takes a normalised value: Lowpass at 1.0 is 20000 Hz and so reads Off, and Decay
    // at 1.0 reads 0% because its text is inverted.
    const Installed installed[] = {
        { "Input Gain", 0.0f, "-18.00dB" }, { "Output Gain", 1.0f, "18.00dB" }, { "Decay", 1.0f, "0%" },
        { "Mix", 0.5f, "50%" }, { "Pre Delay", 1.0f, "80.00ms" }, { "Lowpass", 1.0f, "Off" },
        { "Highpass", 0.0f, "Off" }, { "Drive", 1.0f, "100%" },
    };
    for (const auto& c : installed)
        EXPECT_EQ (processor.parameters.getParameter (c.id)->getText (c.normalised, 1024), c.expected) << c.id;

    // Booleans keep the framework's own texts.
    auto* bypass = processor.parameters.getParameter ("Bypass");
    EXPECT_EQ (bypass->getText (0.0f, 16), "Off");
    EXPECT_EQ (bypass->getText (1.0f, 16), "On");
}

// A host's text entry hands the parameter what its own display printed, often without the unit:
// every text shown anywhere over the range reads back as a value that shows the same text.
TEST (Parameters, EveryDisplayedTextTypedBackShowsItself)
{
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    auto& processor = *owner;
    constexpr int steps = 100000;

    for (const auto* id : { "Input Gain", "Output Gain", "Decay", "Mix", "Pre Delay", "Lowpass", "Highpass", "Drive" })
    {
        SCOPED_TRACE (id);
        auto* p = processor.parameters.getParameter (id);
        juce::String previous;
        int distinct = 0, failures = 0;

        // Walks 100001 evenly spaced positions, both ends included, and gives up on a parameter
        // once five failures are reached, so one bad text function can't flood the log.
        for (int i = 0; i <= steps && failures < 5; ++i)
        {
            const auto text = p->getText (static_cast<float> (i) / steps, 1024);
            if (text == previous)
                continue;
            previous = text;
            ++distinct;

            // Strips any run of these characters from the end, so 12.35ms becomes 12.35 and 640Hz
            // becomes 640. Off ends in none of them and is typed the same both times.
            const auto bare = text.trimCharactersAtEnd ("dBmsHz%");
            for (const auto& typed : { text, bare })
            {
                const auto normalised = p->getValueForText (typed);
                ASSERT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << typed;
                // Texts are compared rather than values, because many positions share one text and
                // typing it can bring back only one of them.
                if (p->getText (normalised, 1024) != text)
                {
                    ++failures;
                    ADD_FAILURE() << "typed " << typed << " shows " << p->getText (normalised, 1024);
                }
            }
        }
        // Keeps the test from passing on a text that hardly moves. Whole percents from 0% to 100%
        // make 101 texts, just above the limit, so a percentage has to show each of them.
        EXPECT_GT (distinct, 100);
    }
}

TEST (Processor, BusLayouts)
{
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    auto& processor = *owner;
    using Set = juce::AudioChannelSet;

    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        // JUCE turns down a layout whose bus counts differ from the processor's, so one bus each
        // way leaves the decision to the channel sets.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, FrameAnswers)
{
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    auto& processor = *owner;
    EXPECT_EQ (processor.getName(), "Quillon");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_GT (processor.getTailLengthSeconds(), 5.0); // the response window at 44.1 kHz and more
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_TRUE (processor.hasEditor());
    // There is a Bypass parameter, but the processor doesn't name it to JUCE as the host's bypass
    // control.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // The tree's type becomes the root element of the saved state, so changing it would make saved
    // sessions unreadable.
    EXPECT_EQ (processor.parameters.state.getType().toString(), "op");
}

// An editor opened while the host is not processing reads these: silence, not full scale.
TEST (Processor, PublishesSilenceBeforeItsFirstBlock)
{
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    owner->prepareToPlay (48000.0, 512);
    for (const auto* level : { &owner->inputLevelLeft, &owner->inputLevelRight, &owner->outputLevelLeft, &owner->outputLevelRight })
        EXPECT_EQ (level->load(), -100.0f);
}

TEST (Processor, LatencyIsOnePointFiveMilliseconds)
{
    struct Case { double rate; int latency; };
    // 1.5 ms is 66.15 samples at 44.1 kHz, reported as 66, and exactly 72 and 144 at the other
    // rates. A new processor per rate keeps the earlier prepareToPlay() out of the result.
    for (const auto& c : { Case { 44100.0, 66 }, Case { 48000.0, 72 }, Case { 96000.0, 144 } })
    {
        const auto owner = std::make_unique<AudioPluginAudioProcessor>();
        auto& processor = *owner;
        processor.prepareToPlay (c.rate, 512);
        EXPECT_EQ (processor.getLatencySamples(), c.latency) << c.rate;
    }
}

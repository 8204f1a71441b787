// A small host on JUCE's own VST3 and LV2 hosting: loads the built bundles and drives them the way
// hosts and validators do (layouts, block sizes, rates, prepare/release cycles, automation while
// processing, state moved between instances, editors opened and closed), with no display.

#include "HostSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <thread>
#include <vector>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

#if JUCE_LINUX
 #include <dlfcn.h>
 #include <execinfo.h>
#endif

using namespace juce;
using namespace host_support;

namespace
{
    constexpr int numOwnParameters = 11;

    std::string formatName (const testing::TestParamInfo<Format>& info)
    {
        return info.param == Format::vst3 ? "VST3" : "LV2";
    }

    void fillSine (AudioBuffer<float>& buffer, double& phase, double increment)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v = static_cast<float> (0.5 * std::sin (phase));
            phase += increment;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, ch == 0 ? v : -v);
        }
    }

    // JUCE 7.0.5's LV2 host hands its audio ports stale memory (seen with a plug-in that passes
    // its input through unchanged, while Ardour and the VST3 build give clean audio), so through
    // that host the LV2 build is checked for loading, parameters, state and surviving the calls,
    // and its audio is judged in the Ardour test instead.
    int trustedChannels = 2;

    bool allFinite (const AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < jmin (trustedChannels, buffer.getNumChannels()); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }

    // Processes `total` samples in blocks of `block`; returns the largest output magnitude.
    float run (AudioPluginInstance& instance, int channels, int block, int total, double& phase)
    {
        AudioBuffer<float> buffer (channels, block);
        MidiBuffer midi;
        float peak = 0.0f;

        for (int done = 0; done < total; done += block)
        {
            fillSine (buffer, phase, 2.0 * MathConstants<double>::pi * 440.0 / instance.getSampleRate());
            instance.processBlock (buffer, midi);
            EXPECT_TRUE (allFinite (buffer));
            for (int ch = 0; ch < jmin (channels, trustedChannels); ++ch)
                peak = jmax (peak, buffer.getMagnitude (ch, 0, block));
        }
        return peak;
    }

    AudioProcessor::BusesLayout layout (const AudioChannelSet& in, const AudioChannelSet& out)
    {
        AudioProcessor::BusesLayout result;
        result.inputBuses.add (in);
        result.outputBuses.add (out);
        return result;
    }
}

class HostedPlugin : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override { trustedChannels = GetParam() == Format::lv2 ? 0 : 2; }
};

#ifdef QUILLON_LV2_BUNDLE
INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, testing::Values (Format::vst3, Format::lv2), formatName);
#else
INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, testing::Values (Format::vst3), formatName);
#endif

TEST_P (HostedPlugin, DescribesItself)
{
    const auto& d = hostFor (GetParam()).description;
    ASSERT_TRUE (d.name.isNotEmpty()) << "bundle not found";

    EXPECT_EQ (d.name, "Quillon");
    EXPECT_EQ (d.manufacturerName, "Ondrel Audio");
    EXPECT_FALSE (d.isInstrument);

    // From 7.0.6 JUCE's VST3 host describes a bundle from its moduleinfo.json, which has no
    // channel counts (it says 0 in, 0 out); the loaded instance describes itself from its buses.
   #if JUCE_VERSION >= 0x070006
    if (GetParam() == Format::lv2)
   #endif
    {
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
    }

    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    const auto loaded = instance->getPluginDescription();
    EXPECT_EQ (loaded.name, "Quillon");
    EXPECT_EQ (loaded.numInputChannels, 2);
    EXPECT_EQ (loaded.numOutputChannels, 2);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (d.pluginFormatName, "VST3");
        EXPECT_EQ (d.category, "Fx|Reverb");
        EXPECT_EQ (d.version, "1.0.0");
    }
    else
    {
        EXPECT_EQ (d.pluginFormatName, "LV2");
        EXPECT_EQ (d.fileOrIdentifier, "https://ondrel.audio/plugins/quillon");
        EXPECT_EQ (d.category, "Plugin"); // JUCE 7 declares every effect a plain lv2:Plugin
    }
}

TEST_P (HostedPlugin, ElevenParametersWithDefaultsAndTexts)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Quillon");

    struct Expected { const char* name; float defaultValue; const char* defaultText; };
    const Expected expected[numOwnParameters] {
        { "Bypass", 0.0f, "Off" },        { "Input Gain", 0.5f, "0.00dB" }, { "Output Gain", 0.5f, "0.00dB" },
        { "Decay", 1.0f, "0%" },          { "Mix", 0.33f, "33%" },          { "Pre Delay", 0.0f, "0.00ms" },
        { "Lowpass", 1.0f, "Off" },       { "Highpass", 0.0f, "Off" },      { "Modulate", 1.0f, "On" },
        { "HiFi", 0.0f, "Off" },          { "Drive", 0.0f, "0%" },
    };

    const auto& params = instance->getParameters();
    // Both wrappers add a host bypass (VST3 "byps" after ours, LV2 its lv2:enabled port).
    ASSERT_EQ (params.size(), numOwnParameters + 1);
    ASSERT_NE (instance->getBypassParameter(), nullptr);

    for (int i = 0; i < numOwnParameters; ++i)
    {
        SCOPED_TRACE (expected[i].name);
        // VST3 keeps our order; LV2 properties carry none, so there they are found by name.
        auto* p = GetParam() == Format::vst3 ? params[i] : parameter (*instance, expected[i].name);
        ASSERT_NE (p, nullptr);
        EXPECT_NE (p, instance->getBypassParameter());
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_NEAR (p->getDefaultValue(), expected[i].defaultValue, 1e-6f);
        EXPECT_NEAR (p->getValue(), expected[i].defaultValue, 1e-6f);
        // LV2 carries no display texts: a host shows the plain number there.
        if (GetParam() == Format::vst3)
        {
            EXPECT_EQ (p->getText (p->getDefaultValue(), 100), expected[i].defaultText);
        }
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getLabel(), "");
    }

    if (GetParam() == Format::vst3)
    {
        auto* hostBypass = params[numOwnParameters];
        EXPECT_EQ (hostBypass->getName (100), "Bypass");
        EXPECT_EQ (instance->getBypassParameter(), hostBypass);
        EXPECT_EQ (hostBypass->getDefaultValue(), 0.0f);
    }

    // Texts away from the defaults, at normalised positions a host may send.
    struct TextCase { const char* name; float normalised; const char* text; };
    const TextCase texts[] {
        { "Input Gain", 0.0f, "-18.00dB" }, { "Output Gain", 1.0f, "18.00dB" },
        { "Decay", 0.25f, "75%" },          { "Mix", 0.29f, "28%" },
        { "Pre Delay", 1.0f, "80.00ms" },   { "Lowpass", 0.0f, "20Hz" },
        { "Highpass", 1.0f, "20000Hz" },    { "Drive", 0.5f, "50%" },
        { "Drive", 1.0f, "100%" },          { "Modulate", 0.0f, "Off" },
        { "HiFi", 1.0f, "On" },             { "Bypass", 1.0f, "On" },
    };

    for (const auto& t : texts)
        if (auto* p = parameter (*instance, t.name); p != nullptr && GetParam() == Format::vst3)
        {
            EXPECT_EQ (p->getText (t.normalised, 100), t.text) << t.name << " at " << t.normalised;
        }
}

TEST_P (HostedPlugin, LatencyFollowsTheRate)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);

    // 1.5 ms, truncated.
    for (auto [rate, latency] : { std::pair { 44100.0, 66 }, std::pair { 48000.0, 72 }, std::pair { 96000.0, 144 } })
    {
        instance->setRateAndBufferSizeDetails (rate, 512);
        instance->prepareToPlay (rate, 512);
        double phase = 0.0;
        run (*instance, 2, 512, 512, phase); // LV2 reports latency from its first run
        settle();
        EXPECT_EQ (instance->getLatencySamples(), latency) << rate;
        // The reverb's tail: the response window at this rate and a little more. JUCE's LV2
        // host has no way to ask.
        if (GetParam() == Format::vst3)
        {
            // From 80 kHz each response sample lasts two host samples.
            const double window = 219136.0 * (rate >= 80000.0 ? 2.0 : 1.0) / rate;
            EXPECT_GT (instance->getTailLengthSeconds(), window) << rate;
            EXPECT_LT (instance->getTailLengthSeconds(), window + 1.0) << rate;
        }
        instance->releaseResources();
    }
}

TEST_P (HostedPlugin, MonoAndStereoButNeverStereoIntoMono)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);

    const auto mono = AudioChannelSet::mono(), stereo = AudioChannelSet::stereo();

    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (stereo, mono)));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (AudioChannelSet::create5point1(), AudioChannelSet::create5point1())));

    // JUCE's LV2 exports the default (stereo) ports only; VST3 renegotiates at run time.
    if (GetParam() == Format::vst3)
    {
        ASSERT_TRUE (instance->setBusesLayout (layout (mono, mono)));
        EXPECT_EQ (instance->getTotalNumInputChannels(), 1);
        EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);

        instance->prepareToPlay (48000.0, 256);
        double phase = 0.0;
        EXPECT_GT (run (*instance, 1, 256, 48000, phase), 0.01f);
        instance->releaseResources();

        EXPECT_FALSE (instance->setBusesLayout (layout (stereo, mono)));
        ASSERT_TRUE (instance->setBusesLayout (layout (stereo, stereo)));
        EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    }
}

TEST_P (HostedPlugin, OddBlocksAtEveryRateAndRepeatedPrepares)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    double phase = 0.0;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int block : { 1, 7, 4096 })
        {
            SCOPED_TRACE (String (rate) + " Hz, block " + String (block));
            instance->setRateAndBufferSizeDetails (rate, block);
            instance->prepareToPlay (rate, block);
            const int total = block == 1 ? 2048 : 4 * 4096;
            const auto peak = run (*instance, 2, block, total, phase);
            if (trustedChannels > 0)
            {
                EXPECT_GT (peak, 0.01f);
            }
            instance->releaseResources();
        }
    }

    // Hosts re-prepare freely, sometimes without releasing first.
    for (int cycle = 0; cycle < 6; ++cycle)
    {
        instance->prepareToPlay (48000.0, 512);
        if (cycle % 2 == 0)
            instance->prepareToPlay (48000.0, 1024);
        run (*instance, 2, 333, 2000, phase);
        instance->releaseResources();
    }
}

namespace
{
    /** Two instances prepared alike: one to act on, one to compare with. */
    std::array<std::unique_ptr<AudioPluginInstance>, 2> twoPrepared (Format which)
    {
        std::array<std::unique_ptr<AudioPluginInstance>, 2> pair { load (which), load (which) };
        for (auto& instance : pair)
            if (instance != nullptr)
                instance->prepareToPlay (48000.0, 512);
        return pair;
    }

    /** Runs `input` (the same on both channels) through the instance in blocks of `block`,
        calling beforeBlock with the index of each block's first sample; returns the output. */
    AudioBuffer<float> render (AudioPluginInstance& instance, const std::vector<float>& input, int block = 512,
                               const std::function<void (int)>& beforeBlock = {})
    {
        const auto total = static_cast<int> (input.size());
        AudioBuffer<float> out (2, total);
        AudioBuffer<float> buffer (2, block);
        MidiBuffer midi;
        for (int start = 0; start < total; start += block)
        {
            if (beforeBlock)
                beforeBlock (start);
            const int length = jmin (block, total - start);
            buffer.setSize (2, length, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + start, length);
            instance.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, buffer, ch, 0, length);
        }
        return out;
    }

    float peakOf (const AudioBuffer<float>& buffer, int start = 0)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < jmin (trustedChannels, buffer.getNumChannels()); ++ch)
            peak = jmax (peak, buffer.getMagnitude (ch, start, buffer.getNumSamples() - start));
        return peak;
    }
}

// The drive stage turns silence into a constant offset that its DC blocker removes; starting
// or restarting must not let it through as a thump, not even when the host switches the
// track off and on in the middle of a tail.
TEST_P (HostedPlugin, SilenceInSilenceOutFromTheFirstSampleAndAfterEveryReactivation)
{
    constexpr float minus120dB = 1.0e-6f;
    const std::vector<float> silence (48000, 0.0f);
    auto burst = silence;
    std::mt19937 random (7);
    for (int n = 0; n < 4800; ++n)
        burst[static_cast<size_t> (n)] = std::uniform_real_distribution<float> (-0.5f, 0.5f) (random);

    for (const float mix : { 0.33f, 1.0f })
    {
        SCOPED_TRACE ("Mix " + String (mix));
        auto instance = load (GetParam());
        ASSERT_NE (instance, nullptr);
        parameter (*instance, "Mix")->setValueNotifyingHost (mix);
        instance->prepareToPlay (48000.0, 512);

        const auto fresh = render (*instance, silence);
        EXPECT_TRUE (allFinite (fresh));
        EXPECT_LT (peakOf (fresh), minus120dB) << "fresh instance";

        instance->releaseResources();
        instance->prepareToPlay (48000.0, 512);
        EXPECT_LT (peakOf (render (*instance, silence)), minus120dB) << "reactivated";

        // A quarter of a second into the tail of a burst.
        render (*instance, std::vector<float> (burst.begin(), burst.begin() + 4800 + 12000));
        instance->releaseResources();
        instance->prepareToPlay (48000.0, 512);
        EXPECT_LT (peakOf (render (*instance, silence)), minus120dB) << "reactivated mid-tail";
        instance->releaseResources();
    }
}

// Once the input has been silent for longer than the reported tail the output is exactly zero,
// and the next sound plays as it does in an instance that never fell silent. That one is kept
// from exact silence by a 1e-30 tick every second, which adds nothing above -500 dB. Mix and
// Decay move during the silence, so the smoothers and the decay shaping must keep going.
TEST_P (HostedPlugin, SilenceAfterTheTailIsExactlyZeroAndTheNextSoundPlaysAsEver)
{
    if (trustedChannels == 0)
        GTEST_SKIP() << "this host's LV2 audio is judged in the Ardour test";

    auto [idle, awake] = twoPrepared (GetParam());
    ASSERT_NE (idle, nullptr);
    ASSERT_NE (awake, nullptr);

    constexpr int rate = 48000;
    const double tail = idle->getTailLengthSeconds();
    ASSERT_GT (tail, 1.0);
    const int burstEnd = rate / 10;
    const int quietFrom = burstEnd + roundToInt (tail * rate);
    const int moveAt = quietFrom + rate / 2;
    const int soundAt = moveAt + rate / 2 + 100;   // within a block

    std::vector<float> input (static_cast<size_t> (soundAt + 2 * rate), 0.0f);
    std::mt19937 random (11);
    for (int n = 0; n < burstEnd; ++n)
        input[static_cast<size_t> (n)] = std::uniform_real_distribution<float> (-0.5f, 0.5f) (random);
    input[static_cast<size_t> (burstEnd - 1)] = 0.5f;   // the last sound
    input[static_cast<size_t> (soundAt)] = 1.0f;
    input[static_cast<size_t> (soundAt + 3000)] = -0.5f;
    auto ticking = input;
    for (int n = burstEnd + rate; n < soundAt; n += rate)
        ticking[static_cast<size_t> (n)] = 1.0e-30f;

    const auto moves = [&] (AudioPluginInstance& instance)
    {
        return [&instance, moveAt] (int start)
        {
            if (start == 0)
                parameter (instance, "Mix")->setValueNotifyingHost (1.0f);
            if (start <= moveAt && moveAt < start + 512)
            {
                parameter (instance, "Mix")->setValueNotifyingHost (0.6f);
                parameter (instance, "Decay")->setValueNotifyingHost (0.4f);
            }
        };
    };
    const auto quiet = render (*idle, input, 512, moves (*idle));
    const auto reference = render (*awake, ticking, 512, moves (*awake));

    for (int ch = 0; ch < 2; ++ch)
        for (int n = quietFrom; n < soundAt; ++n)
            ASSERT_EQ (quiet.getSample (ch, n), 0.0f) << "channel " << ch << ", " << (n - burstEnd) << " samples after the last sound";

    float difference = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int n = soundAt; n < quiet.getNumSamples(); ++n)
            difference = jmax (difference, std::abs (quiet.getSample (ch, n) - reference.getSample (ch, n)));
    EXPECT_LE (difference, 1.0e-6f);
    EXPECT_GT (peakOf (reference, soundAt + rate / 20), 1.0e-3f) << "the sound's reverb, past the dry part";
}

// Bypassed by our own "Bypass" or by the host's, a track keeps its place in time: an impulse
// comes out the reported latency later, exactly as processing at Mix 0 gives it. The host's
// bypass takes our path, so switching it in and out fades exactly as our switch does.
TEST_P (HostedPlugin, BothBypassesKeepTimeAndFadeAlike)
{
    if (trustedChannels == 0 || GetParam() != Format::vst3)
        GTEST_SKIP() << "the host bypass of a VST3";

    constexpr int rate = 48000, switchOn = 20 * 512, switchOff = 150 * 512, impulseAt = 100 * 512 + 100;
    std::vector<float> input (static_cast<size_t> (200 * 512), 0.0f);
    for (int n = 0; n < 60 * 512; ++n)
        input[static_cast<size_t> (n)] = static_cast<float> (0.5 * std::sin (2.0 * MathConstants<double>::pi * 200.0 * n / rate));
    for (int n = switchOff; n < static_cast<int> (input.size()); ++n)
        input[static_cast<size_t> (n)] = static_cast<float> (0.5 * std::sin (2.0 * MathConstants<double>::pi * 300.0 * n / rate));
    input[static_cast<size_t> (impulseAt)] = 1.0f;

    enum class Switch { none, ours, host };
    struct Case { const char* name; float mix; Switch which; };
    const Case cases[] { { "processing at Mix 0", 0.0f, Switch::none }, { "our Bypass", 1.0f, Switch::ours },
                         { "host bypass", 1.0f, Switch::host } };

    AudioBuffer<float> outputs[3];
    for (int c = 0; c < 3; ++c)
    {
        SCOPED_TRACE (cases[c].name);
        auto instance = load (GetParam(), rate, 512);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (rate, 512);
        auto* bypass = cases[c].which == Switch::host ? instance->getBypassParameter() : parameter (*instance, "Bypass");
        ASSERT_NE (bypass, nullptr);
        parameter (*instance, "Mix")->setValueNotifyingHost (cases[c].mix);

        outputs[c] = render (*instance, input, 512, [&] (int start)
        {
            if (cases[c].which != Switch::none && (start == switchOn || start == switchOff))
                bypass->setValueNotifyingHost (start == switchOn ? 1.0f : 0.0f);
        });
        settle();
        const int latency = instance->getLatencySamples();
        EXPECT_EQ (latency, 72);

        // Well after the switch and the end of the tone: the impulse alone, delayed.
        for (int ch = 0; ch < 2; ++ch)
            for (int n = impulseAt - 2000; n < impulseAt + 2000; ++n)
                ASSERT_EQ (outputs[c].getSample (ch, n), n == impulseAt + latency ? 1.0f : 0.0f)
                    << "channel " << ch << ", sample " << n - impulseAt << " after the impulse";
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < outputs[1].getNumSamples(); ++n)
            ASSERT_EQ (outputs[2].getSample (ch, n), outputs[1].getSample (ch, n)) << "channel " << ch << ", sample " << n;
}

TEST_P (HostedPlugin, RandomAutomationWhileProcessing)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    std::atomic<bool> done { false };
    std::thread automation ([&]
    {
        std::mt19937 random (1234);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const auto& params = instance->getParameters();
        while (! done)
        {
            // The host's own bypass stays off so that audio keeps flowing through the chain.
            auto* p = params[static_cast<int> (random() % numOwnParameters)];
            if (p->getName (100) != "Bypass")
                p->setValueNotifyingHost (unit (random));
            std::this_thread::yield();
        }
    });

    AudioBuffer<float> buffer (2, 0);
    MidiBuffer midi;
    double phase = 0.0;
    std::mt19937 sizes (99);
    for (int i = 0; i < 600; ++i)
    {
        const int block = 1 + static_cast<int> (sizes() % 512);
        buffer.setSize (2, block, false, false, true);
        fillSine (buffer, phase, 0.05);
        instance->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer)) << "block " << i;
    }

    done = true;
    automation.join();
    instance->releaseResources();
}

TEST_P (HostedPlugin, StateMovesToAnotherInstance)
{
    auto source = load (GetParam());
    auto target = load (GetParam());
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    // JUCE's LV2 host hands parameter changes over during processing only.
    source->prepareToPlay (48000.0, 256);
    target->prepareToPlay (48000.0, 256);

    const std::pair<const char*, float> changes[] {
        { "Input Gain", 0.75f }, { "Mix", 0.6f }, { "Pre Delay", 0.4f }, { "Lowpass", 0.3f },
        { "Modulate", 0.0f }, { "HiFi", 1.0f }, { "Drive", 0.2f }, { "Decay", 0.1f },
    };
    for (auto [name, value] : changes)
        if (auto* p = parameter (*source, name))
            p->setValueNotifyingHost (value);

    double phase = 0.0;
    run (*source, 2, 256, 1024, phase);
    settle();

    MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    target->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    run (*target, 2, 256, 1024, phase);
    settle();

    for (int i = 0; i < numOwnParameters; ++i)
    {
        auto* expected = source->getParameters()[i];
        auto* actual = target->getParameters()[i];
        EXPECT_NEAR (actual->getValue(), expected->getValue(), 1e-4f) << expected->getName (100);
    }

    for (auto [name, value] : changes)
        if (auto* p = parameter (*target, name))
        {
            EXPECT_NEAR (p->getValue(), value, 1e-4f) << name;
        }

    // Restoring again while another thread processes must neither crash nor block for good.
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        AudioBuffer<float> buffer (2, 256);
        MidiBuffer midi;
        double audioPhase = 0.0;
        while (! done)
        {
            fillSine (buffer, audioPhase, 0.03);
            target->processBlock (buffer, midi);
        }
    });

    for (int i = 0; i < 20; ++i)
        target->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    done = true;
    audio.join();
    target->releaseResources();
    source->releaseResources();
}

namespace
{
    /** Runs `blocks` blocks of 512: an impulse first (when asked), silence after; returns the output. */
    std::vector<float> impulseResponseOf (AudioPluginInstance& instance, int blocks, bool impulse,
                                          const std::function<void (int)>& beforeBlock = {})
    {
        AudioBuffer<float> buffer (2, 512);
        MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            if (beforeBlock)
                beforeBlock (b);
            buffer.clear();
            if (impulse && b == 0)
                buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
            instance.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        return out;
    }
}

TEST_P (HostedPlugin, AFreshInstanceRingsWithoutAnEditor)
{
    if (trustedChannels == 0)
        GTEST_SKIP() << "this host's LV2 audio is judged in the Ardour test";

    // A host that never shows the editor: a template, a generic view, a command-line render.
    auto [withImpulse, silent] = twoPrepared (GetParam());
    ASSERT_NE (withImpulse, nullptr);
    ASSERT_NE (silent, nullptr);

    // Two seconds; whatever a fresh drive stage does with silence cancels in the difference.
    const auto wet = impulseResponseOf (*withImpulse, 188, true);
    const auto dry = impulseResponseOf (*silent, 188, false);
    float late = 0.0f;
    for (size_t i = 24000; i < wet.size(); ++i)
        late = jmax (late, std::abs (wet[i] - dry[i]));
    EXPECT_GT (late, 1.0e-4f) << "nothing of the reverb after 0.5 s";
}

TEST_P (HostedPlugin, OpeningTheEditorDoesNotInterruptTheSound)
{
    if (GetParam() == Format::lv2)
        GTEST_SKIP() << "JUCE's LV2 host opens the X11 UI only on a display";

    auto pair = twoPrepared (GetParam()); // plain references: a lambda below captures them
    auto& watched = pair[0];
    auto& reference = pair[1];
    ASSERT_NE (watched, nullptr);
    ASSERT_NE (reference, nullptr);

    // The editor opens 0.2 s into the reverb tail and its response list settles on what is
    // playing; the output must be exactly what an instance without an editor gives.
    std::unique_ptr<AudioProcessorEditor> editor;
    const auto withEditor = impulseResponseOf (*watched, 60, true, [&] (int block)
    {
        if (block == 20)
        {
            editor.reset (watched->createEditorIfNeeded());
            settle();
        }
        if (block == 40)
        {
            editor.reset();
            settle();
        }
    });
    const auto without = impulseResponseOf (*reference, 60, true);

    ASSERT_EQ (withEditor.size(), without.size());
    for (size_t i = 0; i < without.size(); ++i)
        ASSERT_EQ (withEditor[i], without[i]) << "sample " << i;
}

TEST_P (HostedPlugin, ImpulseRingsThroughTheResponseARestoredStateSelects)
{
    if (GetParam() == Format::lv2)
        GTEST_SKIP() << "JUCE 7.0.5's LV2 host hands the plug-in stale audio memory (see trustedChannels)";

    auto instance = load (GetParam(), 48000.0, 480);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 480);

    // A saved project names its response: restoring it loads that response ("HR-12", all wet).
    MemoryBlock state;
    instance->getStateInformation (state);
    auto xml = AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("SelectedIR", 23);
    for (auto* param : xml->getChildIterator())
        if (param->getStringAttribute ("id") == "Mix")
            param->setAttribute ("value", 1.0);
    MemoryBlock edited;
    AudioProcessor::copyXmlToBinary (*xml, edited);
    instance->setStateInformation (edited.getData(), static_cast<int> (edited.getSize()));
    settle();

    // One second after an impulse: the spring keeps ringing long after the dry path is done.
    AudioBuffer<float> buffer (2, 480);
    MidiBuffer midi;
    double early = 0.0, late = 0.0;
    for (int block = 0; block < 100; ++block)
    {
        buffer.clear();
        if (block == 0)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }
        instance->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer));
        for (int ch = 0; ch < 2; ++ch)
            (block < 10 ? early : late) += buffer.getRMSLevel (ch, 0, 480);
    }
    EXPECT_GT (early, 1.0e-3);
    EXPECT_GT (late, 1.0e-5);
    instance->releaseResources();
}

TEST_P (HostedPlugin, EditorOpensAndClosesRepeatedly)
{
    if (GetParam() == Format::lv2)
        GTEST_SKIP() << "JUCE's LV2 host opens the X11 UI only on a display";

    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->hasEditor());

    for (int i = 0; i < 5; ++i)
    {
        std::unique_ptr<AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
    }
}

namespace
{
   #if JUCE_WINDOWS
    /** Tab pressed `count` times as Windows delivers it to the plug-in's own window: that window
        gets the focus (as a click or the host's activation gives it), then key-down and key-up
        messages go through the message loop, which makes the characters of them. */
    void pressKeysInPluginWindow (Component& hostWindow, int tabs, bool spaceAfter)
    {
        HWND plugin = nullptr;
        EnumChildWindows ((HWND) hostWindow.getPeer()->getNativeHandle(), [] (HWND child, LPARAM result) -> BOOL
        {
            // The innermost window is the plug-in's; the host's embedding window holds it.
            if (GetWindow (child, GW_CHILD) == nullptr)
                *reinterpret_cast<HWND*> (result) = child;
            return TRUE;
        }, reinterpret_cast<LPARAM> (&plugin));

        if (plugin == nullptr)
            return;

        SetFocus (plugin);
        MessageManager::getInstance()->runDispatchLoopUntil (300);
        const auto press = [plugin] (UINT key)
        {
            const auto scanCode = static_cast<LPARAM> (MapVirtualKey (key, 0)) << 16;
            PostMessage (plugin, WM_KEYDOWN, key, scanCode | 1);
            PostMessage (plugin, WM_KEYUP, key, scanCode | 1 | (LPARAM (3) << 30));
            MessageManager::getInstance()->runDispatchLoopUntil (150);
        };
        for (int i = 0; i < tabs; ++i)
            press (VK_TAB);
        if (spaceAfter)
            press (VK_SPACE);
    }
   #endif

    /** --show-editor SECONDS [TABS [space]]: the VST3's editor in a desktop window, for a screen
        capture from outside (tests/windows/editor-screenshot.sh); prints "shown" once it is on
        screen, after TABS presses of Tab in the plug-in's window (Windows only) and then Space
        (which presses the focused button) if asked. */
    int showEditor (int seconds, int tabs = 0, bool spaceAfter = false)
    {
        auto instance = load (Format::vst3, 48000.0, 512);
        if (instance == nullptr)
            return 1;
        instance->prepareToPlay (48000.0, 512);

        DocumentWindow window ("Quillon", Colours::black, 0);
        window.setUsingNativeTitleBar (true);
        window.setContentOwned (instance->createEditorIfNeeded(), true);
        window.setTopLeftPosition (20, 20);
        window.setVisible (true);
        MessageManager::getInstance()->runDispatchLoopUntil (1500);

       #if JUCE_WINDOWS
        pressKeysInPluginWindow (window, tabs, spaceAfter);
       #else
        ignoreUnused (tabs, spaceAfter);
       #endif
        std::cout << "shown " << window.getWidth() << "x" << window.getHeight() << std::endl;
        MessageManager::getInstance()->runDispatchLoopUntil (seconds * 1000);
        window.clearContentComponent();
        instance->releaseResources();
        return 0;
    }
}

namespace
{
    // Whatever the host leaves behind reaches the plug-in's processor with the next block.
    void deliver (AudioPluginInstance& instance)
    {
        double phase = 0.0;
        run (instance, 2, 512, 1024, phase);
        settle();
    }

    std::vector<float> readBack (AudioPluginInstance& instance)
    {
        std::vector<float> values;
        for (const auto* name : { "Bypass", "Input Gain", "Output Gain", "Decay", "Mix", "Pre Delay",
                                  "Lowpass", "Highpass", "Modulate", "HiFi", "Drive" })
            if (auto* p = parameter (instance, name))
                values.push_back (p->getValue());
        return values;
    }
}

// A host may set a switch to any normalised value (0.42 plays as off). After a restore, a host
// reading parameters back through the controller sees the restored values, switches exactly 0 or
// 1, whatever it had set before: a saved project and a factory preset loaded as host state.
TEST (HostedVst3, RestoredStateReadsBackExactlyWhateverTheHostHadSet)
{
    auto [source, acted] = twoPrepared (Format::vst3);
    ASSERT_NE (source, nullptr);
    ASSERT_NE (acted, nullptr);

    for (auto [name, normalised] : { std::pair { "Mix", 0.42f }, { "Lowpass", 0.3f }, { "HiFi", 1.0f } })
        parameter (*source, name)->setValueNotifyingHost (normalised);
    deliver (*source);
    MemoryBlock project;
    source->getStateInformation (project);

    auto presetXml = parseXML (factoryPresetFolder().getChildFile ("Defaults/INITIALIZE.preset"));
    ASSERT_NE (presetXml, nullptr);
    const auto preset = hostStateFor (*presetXml);

    const std::pair<const char*, const MemoryBlock*> states[] { { "project", &project }, { "factory preset", &preset } };

    for (const auto& [what, state] : states)
    {
        SCOPED_TRACE (what);

        // What an instance that never saw those host values reads back after the same restore.
        auto reference = load (Format::vst3);
        ASSERT_NE (reference, nullptr);
        reference->prepareToPlay (48000.0, 512);
        reference->setStateInformation (state->getData(), static_cast<int> (state->getSize()));
        deliver (*reference);
        const auto expected = readBack (*reference);
        reference->releaseResources();

        const std::pair<const char*, float> hostValues[] {
            { "Bypass", 0.105882f }, { "HiFi", 0.418719f }, { "Modulate", 0.786329f },
            { "Mix", 0.9f }, { "Lowpass", 0.2f }, { "Drive", 0.7f }, { "Pre Delay", 0.5f }, { "Input Gain", 0.25f },
        };
        for (auto [name, normalised] : hostValues)
            parameter (*acted, name)->setValueNotifyingHost (normalised);
        deliver (*acted);

        acted->setStateInformation (state->getData(), static_cast<int> (state->getSize()));
        deliver (*acted);

        EXPECT_EQ (readBack (*acted), expected);

        for (const auto* name : { "Bypass", "Modulate", "HiFi" })
        {
            const auto value = parameter (*acted, name)->getValue();
            EXPECT_TRUE (value == 0.0f || value == 1.0f) << name << " reads " << value;
        }
    }

    // The stored switches themselves, so that the comparison above is not between two wrong reads.
    EXPECT_EQ (parameter (*acted, "Bypass")->getValue(), 0.0f);
    EXPECT_EQ (parameter (*acted, "Modulate")->getValue(), 1.0f);
    source->releaseResources();
    acted->releaseResources();
}

//==============================================================================
namespace
{
    void processSilence (AudioPluginInstance& instance, int blocks)
    {
        AudioBuffer<float> buffer (2, 512);
        MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
        }
    }

    int blocksFor (const AudioPluginInstance& instance, double seconds)
    {
        return static_cast<int> (std::ceil (seconds * instance.getSampleRate() / 512.0));
    }

    /** How far apart two outputs are, relative to the larger one's peak, and how alike they are. */
    struct Likeness { float difference; double correlation; };

    Likeness likeness (const std::vector<float>& a, const std::vector<float>& b)
    {
        float peak = 0.0f, difference = 0.0f;
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (size_t i = 0; i < jmin (a.size(), b.size()); ++i)
        {
            peak = jmax (peak, std::abs (a[i]), std::abs (b[i]));
            difference = jmax (difference, std::abs (a[i] - b[i]));
            ab += static_cast<double> (a[i]) * b[i];
            aa += static_cast<double> (a[i]) * a[i];
            bb += static_cast<double> (b[i]) * b[i];
        }
        return { peak > 0.0f ? difference / peak : 1.0f, aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0 };
    }
}

// A project moved to another rate, or a host that re-prepares for an offline render at the
// export rate: the instance then plays what a fresh one prepared at that rate plays.
TEST (HostedVst3, ARateChangeResamplesTheResponseForTheNewRate)
{
    auto moved = load (Format::vst3, 44100.0, 512);
    ASSERT_NE (moved, nullptr);
    moved->prepareToPlay (44100.0, 512);
    double phase = 0.0;
    run (*moved, 2, 512, 22050, phase);

    for (const double rate : { 96000.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        moved->prepareToPlay (rate, 512);
        auto fresh = load (Format::vst3, rate, 512);
        ASSERT_NE (fresh, nullptr);
        fresh->prepareToPlay (rate, 512);

        // Smoothers and the drive stage settle alike in both; then an impulse.
        std::vector<float> outputs[2];
        for (auto* instance : { moved.get(), fresh.get() })
        {
            processSilence (*instance, blocksFor (*instance, 1.0));
            outputs[instance == fresh.get() ? 1 : 0] = impulseResponseOf (*instance, blocksFor (*instance, 1.5), true);
        }

        const auto [difference, correlation] = likeness (outputs[0], outputs[1]);
        EXPECT_LT (difference, 1.0e-4f);
        EXPECT_GT (correlation, 0.9999);
        fresh->releaseResources();
        // It plays on at this rate before the next move.
        run (*moved, 2, 512, 4096, phase);
    }
    moved->releaseResources();
}

// A project saved before the editor was ever opened, restored into an instance that was playing
// something else: with the editor open during the restore, or opened afterwards in the middle
// of the reverb, it plays exactly what the saving instance played. So does a state that names
// no response at all (older, or from elsewhere), which plays the default as a fresh instance does.
TEST (HostedVst3, AStateSavedWithoutAnEditorPlaysTheSameWithOne)
{
    constexpr double rate = 48000.0;
    const auto prepared = []
    {
        auto instance = load (Format::vst3, rate, 512);
        if (instance != nullptr)
            instance->prepareToPlay (rate, 512);
        return instance;
    };

    // The reverb alone, so that responses are told apart; the same silence before every impulse
    // so that the drive stages and smoothers stand alike.
    auto saving = prepared();
    ASSERT_NE (saving, nullptr);
    parameter (*saving, "Mix")->setValueNotifyingHost (1.0f);
    const int warmUp = blocksFor (*saving, 1.0), tail = blocksFor (*saving, 1.5);
    processSilence (*saving, warmUp);
    MemoryBlock saved;
    saving->getStateInformation (saved);
    const auto played = impulseResponseOf (*saving, tail, true);

    auto savedXml = pluginStateIn (saved);
    ASSERT_NE (savedXml, nullptr);
    EXPECT_EQ (savedXml->getIntAttribute ("SelectedIR", -1), 23);   // what it played: the default
    savedXml->removeAttribute ("SelectedIR");
    const auto nameless = hostStateFor (*savedXml);
    savedXml->setAttribute ("SelectedIR", 5);
    const auto other = hostStateFor (*savedXml);

    const std::pair<const char*, const MemoryBlock*> states[] { { "saved", &saved }, { "without a response", &nameless } };
    for (const auto& [what, state] : states)
        for (const bool editorFirst : { true, false })
        {
            SCOPED_TRACE (String (what) + (editorFirst ? ", editor open" : ", editor opened afterwards"));
            auto restored = prepared();
            ASSERT_NE (restored, nullptr);
            restored->setStateInformation (other.getData(), static_cast<int> (other.getSize()));
            std::unique_ptr<AudioProcessorEditor> editor;
            if (editorFirst)
            {
                editor.reset (restored->createEditorIfNeeded());
                settle();
            }
            processSilence (*restored, warmUp / 2);
            restored->setStateInformation (state->getData(), static_cast<int> (state->getSize()));
            settle();
            letTheBuildFinish();
            processSilence (*restored, warmUp - warmUp / 2);

            const auto playing = impulseResponseOf (*restored, tail, true, [&] (int block)
            {
                if (! editorFirst && block == 20)
                {
                    editor.reset (restored->createEditorIfNeeded());
                    settle();
                }
            });
            const auto [difference, correlation] = likeness (playing, played);
            EXPECT_LT (difference, 1.0e-5f) << "correlation " << correlation;
            editor.reset();
            restored->releaseResources();
        }
    saving->releaseResources();
}

namespace
{
    /** Decay, level and tone of the reverb at one rate, from its wet response to an impulse. */
    struct ReverbFigures
    {
        double fortyDecibelSeconds = 0.0;   // where the backward-integrated energy falls 40 dB
        // Energy gain over the band, rate x sum of squares: a one-sample impulse carries energy
        // in proportion to 1/rate, so a sound of the same level gets this much back.
        double levelDecibels = 0.0;
        double centroidHz = 0.0;            // spectral centroid of the first second

        static void fft (std::vector<std::complex<double>>& x)
        {
            const size_t n = x.size();
            for (size_t i = 1, j = 0; i < n; ++i)
            {
                size_t bit = n >> 1;
                for (; (j & bit) != 0; bit >>= 1)
                    j ^= bit;
                j ^= bit;
                if (i < j)
                    std::swap (x[i], x[j]);
            }
            for (size_t length = 2; length <= n; length <<= 1)
            {
                const auto step = std::polar (1.0, -2.0 * MathConstants<double>::pi / static_cast<double> (length));
                for (size_t start = 0; start < n; start += length)
                {
                    std::complex<double> w (1.0);
                    for (size_t k = 0; k < length / 2; ++k, w *= step)
                    {
                        const auto even = x[start + k], odd = x[start + k + length / 2] * w;
                        x[start + k] = even + odd;
                        x[start + k + length / 2] = even - odd;
                    }
                }
            }
        }

        ReverbFigures (const std::vector<float>& response, double rate)
        {
            std::vector<double> remaining (response.size() + 1, 0.0);
            for (size_t i = response.size(); i-- > 0;)
                remaining[i] = remaining[i + 1] + static_cast<double> (response[i]) * response[i];
            size_t fallen = 0;
            while (fallen < response.size() && remaining[fallen] > remaining[0] * 1.0e-4)
                ++fallen;
            fortyDecibelSeconds = static_cast<double> (fallen) / rate;
            levelDecibels = 10.0 * std::log10 (rate * remaining[0]);

            size_t size = 1;
            while (size < static_cast<size_t> (rate))
                size <<= 1;
            std::vector<std::complex<double>> spectrum (size);
            for (size_t i = 0; i < jmin (size, response.size(), static_cast<size_t> (rate)); ++i)
                spectrum[i] = response[i];
            fft (spectrum);
            double weighted = 0.0, total = 0.0;
            for (size_t k = 0; k <= size / 2; ++k)
            {
                const double power = std::norm (spectrum[k]);
                weighted += power * static_cast<double> (k) * rate / static_cast<double> (size);
                total += power;
            }
            centroidHz = weighted / total;
        }
    };
}

// A project opened at 88.2 to 192 kHz has the reverb it has at 44.1 or 48 kHz: the same decay,
// level and tone (the convolvers run at the response's own spacing there).
TEST (HostedVst3, TheReverbSoundsTheSameAtEveryRate)
{
    const auto figuresAt = [] (double rate)
    {
        auto instance = load (Format::vst3, rate, 512);
        if (instance == nullptr)
            return ReverbFigures ({ 0.0f }, rate);
        instance->prepareToPlay (rate, 512);
        parameter (*instance, "Mix")->setValueNotifyingHost (1.0f);
        processSilence (*instance, blocksFor (*instance, 1.0));
        const ReverbFigures figures (impulseResponseOf (*instance, blocksFor (*instance, 4.0), true), rate);
        instance->releaseResources();
        return figures;
    };

    std::map<double, ReverbFigures> figures;
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        figures.emplace (rate, figuresAt (rate));

    // Each rate against the base rate whose spacing its response keeps.
    const std::pair<double, double> cases[] { { 48000.0, 44100.0 }, { 88200.0, 44100.0 }, { 96000.0, 48000.0 },
                                              { 176400.0, 44100.0 }, { 192000.0, 48000.0 } };
    for (const auto& [rate, base] : cases)
    {
        SCOPED_TRACE (String (rate) + " Hz against " + String (base) + " Hz");
        const auto& at = figures.at (rate);
        const auto& reference = figures.at (base);
        std::cout << "  " << rate << " Hz: falls 40 dB in " << at.fortyDecibelSeconds << " s (" << reference.fortyDecibelSeconds
                  << "), level " << at.levelDecibels << " dB (" << reference.levelDecibels << "), centroid " << at.centroidHz
                  << " Hz (" << reference.centroidHz << ")\n";
        ASSERT_GT (reference.fortyDecibelSeconds, 0.5);
        EXPECT_NEAR (at.fortyDecibelSeconds / reference.fortyDecibelSeconds, 1.0, 0.05);
        EXPECT_NEAR (at.levelDecibels, reference.levelDecibels, 1.0);
        EXPECT_NEAR (at.centroidHz / reference.centroidHz, 1.0, 0.10);
    }
}

// A host's text entry (generic editors, automation lanes, a screen reader's "set value as text")
// reaches the plug-in through the VST3 controller's string-to-value: what a parameter's display
// prints, with or without its unit, lands where it says; beyond the range, at its end.
TEST (HostedVst3, TypedValuesLandWhereTheTextSays)
{
    auto instance = load (Format::vst3);
    ASSERT_NE (instance, nullptr);

    const auto frequency = [] (double hz) { return std::pow ((hz - 20.0) / 19980.0, 0.229905); };
    struct Case { const char* name; const char* typed; double normalised; const char* shows; double tolerance = 1e-6; };
    const Case cases[] {
        { "Mix", "50%", 0.5, "50%" },                 { "Mix", "50", 0.5, "50%" },
        { "Mix", "29 %", 0.29, "29%" },               { "Mix", "150%", 1.0, "100%" },
        { "Mix", "-3", 0.0, "0%" },                   { "Mix", "loud", 0.33, "33%" }, // no number: the default
        { "Decay", "30%", 0.7, "30%" },               { "Decay", "100", 0.0, "100%" },
        { "Drive", "50%", 0.5, "50%" },               { "Drive", "4", 0.04, "4%", 1e-6 },
        { "Input Gain", "-6dB", 1.0 / 3.0, "-6.00dB" }, { "Output Gain", "+3.5 db", 21.5 / 36.0, "3.50dB" },
        { "Output Gain", "40", 1.0, "18.00dB" },      { "Pre Delay", "2.5ms", 0.5, "2.50ms", 1e-5 },
        { "Pre Delay", "12.35", std::pow (12.35 / 80.0, 0.2), "12.35ms", 1e-5 },
        { "Lowpass", "Off", 1.0, "Off" },             { "Lowpass", "1000Hz", frequency (1000.0), "1000Hz", 1e-5 },
        { "Lowpass", "2.5k", frequency (2500.0), "2500Hz", 1e-5 },
        { "Highpass", "off", 0.0, "Off" },            { "Highpass", "640", frequency (640.0), "640Hz", 1e-5 },
        { "Highpass", "20Hz", 0.005, "20Hz", 0.005 }, // just above the start, which reads "Off"
        { "Highpass", "99999", 1.0, "20000Hz" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.name) + " <- " + c.typed);
        auto* p = parameter (*instance, c.name);
        ASSERT_NE (p, nullptr);
        const auto normalised = p->getValueForText (c.typed);
        EXPECT_NEAR (normalised, c.normalised, c.tolerance);
        EXPECT_EQ (p->getText (normalised, 100), c.shows);
    }
}

#if JUCE_LINUX
//==============================================================================
// A DAW session under load: eight VST3 instances processed by two audio threads while the
// message thread does what a user does (switches responses, steps through the factory presets,
// saves and restores state, moves every parameter, opens and closes editors).
namespace
{
    // Allocations made by any thread while it is inside an audio callback, with the call stacks
    // of the first ones: JUCE 7.0.5's VST3 layers allocate in every process call themselves
    // (both the host side and the plug-in's wrapper copy channel maps), so each stack is later
    // checked for the plug-in's own processing.
    thread_local bool inAudioCallback = false;
    thread_local bool recordingStack = false;
    std::atomic<long> audioCallbackAllocations { 0 };

    struct AllocationStack { void* frames[48]; int depth; };
    AllocationStack recordedStacks[256];   // each distinct stack once
    int numRecordedStacks = 0;
    std::atomic_flag recordingLock = ATOMIC_FLAG_INIT;

    void noteAllocation() noexcept
    {
        if (! inAudioCallback || recordingStack)
            return;

        audioCallbackAllocations.fetch_add (1, std::memory_order_relaxed);
        recordingStack = true;
        AllocationStack stack;
        stack.depth = backtrace (stack.frames, 48);
        while (recordingLock.test_and_set (std::memory_order_acquire)) {}
        const auto* end = recordedStacks + numRecordedStacks;
        const bool known = std::any_of (std::cbegin (recordedStacks), end, [&] (const AllocationStack& s)
        {
            return s.depth == stack.depth && std::equal (s.frames, s.frames + s.depth, stack.frames);
        });
        if (! known && numRecordedStacks < static_cast<int> (std::size (recordedStacks)))
            recordedStacks[numRecordedStacks++] = stack;
        recordingLock.clear (std::memory_order_release);
        recordingStack = false;
    }

    /** Function names of the recorded stacks, innermost first, read with addr2line from the
        modules' symbol tables (the plug-in's own symbols are not exported). */
    std::vector<StringArray> functionNames (int numStacks)
    {
        std::map<String, std::map<int64, String>> modules;   // file -> offset -> name
        auto where = [] (void* address) -> std::pair<String, int64>
        {
            Dl_info info {};
            if (dladdr (address, &info) == 0 || info.dli_fname == nullptr)
                return { {}, 0 };
            // A return address points just past its call.
            return { info.dli_fname, static_cast<const char*> (address) - static_cast<const char*> (info.dli_fbase) - 1 };
        };

        for (int i = 0; i < numStacks; ++i)
            for (int f = 0; f < recordedStacks[i].depth; ++f)
                if (const auto [file, offset] = where (recordedStacks[i].frames[f]); file.isNotEmpty())
                    modules[file][offset] = "?";

        for (auto& [file, offsets] : modules)
        {
            StringArray command { "addr2line", "-f", "-C", "-e", file };
            for (const auto& entry : offsets)
                command.add ("0x" + String::toHexString (entry.first));
            ChildProcess addr2line;
            if (! addr2line.start (command))
                continue;
            const auto lines = StringArray::fromLines (addr2line.readAllProcessOutput());
            int line = 0;
            for (auto& entry : offsets)
            {
                entry.second = lines[line];
                line += 2;   // name, then file and line
            }
        }

        std::vector<StringArray> stacks;
        for (int i = 0; i < numStacks; ++i)
        {
            StringArray names;
            for (int f = 0; f < recordedStacks[i].depth; ++f)
            {
                const auto [file, offset] = where (recordedStacks[i].frames[f]);
                names.add (file.isNotEmpty() ? modules[file][offset] : String ("?"));
            }
            stacks.push_back (names);
        }
        return stacks;
    }

    /** Allocations made under the plug-in's processor (rather than in JUCE's VST3 layers
        around it), printing what was found. */
    int allocationsByThePlugin()
    {
        const int recorded = numRecordedStacks;
        std::map<String, int> byCaller;
        int ours = 0;
        const auto stacks = functionNames (recorded);
        for (const auto& names : stacks)
        {
            const bool underProcessor = std::any_of (names.begin(), names.end(),
                                                     [] (const String& n) { return n.contains ("AudioPluginAudioProcessor"); });
            ours += underProcessor ? 1 : 0;
            // The first frame that is neither the allocator nor this test's hook.
            String caller = "?";
            for (const auto& n : names)
                if (! n.containsAnyOf ("?") && ! n.startsWith ("operator new") && ! n.contains ("noteAllocation")
                    && ! n.contains ("alloc") && ! n.contains ("backtrace"))
                {
                    caller = n.upToFirstOccurrenceOf ("(", false, false);
                    break;
                }
            ++byCaller[(underProcessor ? "PLUG-IN: " : "JUCE: ") + caller];
        }
        std::cout << "  " << audioCallbackAllocations.load() << " allocations in audio callbacks, from " << recorded << " distinct stacks:\n";
        for (const auto& [caller, count] : byCaller)
            std::cout << "    " << count << "  " << caller << "\n";
        return ours;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer owns the allocator: it reports every allocation to a hook instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));
namespace
{
    const int allocationHook = __sanitizer_install_malloc_and_free_hooks (
        [] (const volatile void*, size_t) { noteAllocation(); }, nullptr);
}
#else
// Defined in the executable, these take the place of the C library's allocator for every module
// in the process, the plug-in included (its operator new ends up here too).
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t n)                    { noteAllocation(); return __libc_malloc (n); }
    void* calloc (size_t n, size_t size)       { noteAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t n)          { noteAllocation(); return __libc_realloc (p, n); }
    void* memalign (size_t a, size_t n)        { noteAllocation(); return __libc_memalign (a, n); }
    void* aligned_alloc (size_t a, size_t n)   { noteAllocation(); return __libc_memalign (a, n); }
    void free (void* p)                        { __libc_free (p); }

    int posix_memalign (void** result, size_t alignment, size_t n)
    {
        noteAllocation();
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *result = __libc_memalign (alignment, n);
        return *result != nullptr ? 0 : ENOMEM;
    }
}
#endif

namespace
{
    struct StressedInstance
    {
        std::unique_ptr<AudioPluginInstance> instance;
        std::atomic<int> blocks { 0 };
        std::atomic<bool> nonFinite { false };
        std::atomic<float> finalPeak { 0.0f };
        int blockOfLastMove = 0;
        std::unique_ptr<AudioProcessorEditor> editor;
    };
}

TEST (HostStress, EightInstancesOnTwoAudioThreadsWhileTheUserClicksAround)
{
    if (SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display: CTest runs it under Xvfb as HostStress";

    constexpr int numInstances = 8, numAudioThreads = 2, blockSize = 512;
    constexpr double rate = 48000.0;
    const double seconds = SystemStats::getEnvironmentVariable ("QUILLON_STRESS_SECONDS", "60").getDoubleValue();
    const int finalBlocks = static_cast<int> (rate / blockSize);   // the last second, judged alone
    const int totalBlocks = jmax (2 * finalBlocks, static_cast<int> (seconds * rate / blockSize));

    Array<File> presets = factoryPresetFolder().findChildFiles (File::findFiles, true, "*.preset");
    presets.sort();
    ASSERT_GT (presets.size(), 1);
    const auto initialise = factoryPresetFolder().getChildFile ("Defaults/INITIALIZE.preset");
    ASSERT_TRUE (initialise.existsAsFile());

    auto presetState = [] (const File& file)
    {
        auto xml = parseXML (file);
        return xml != nullptr ? hostStateFor (*xml) : MemoryBlock();
    };

    std::vector<std::unique_ptr<StressedInstance>> instances;
    for (int i = 0; i < numInstances; ++i)
    {
        auto slot = std::make_unique<StressedInstance>();
        slot->instance = load (Format::vst3, rate, blockSize);
        ASSERT_NE (slot->instance, nullptr);
        slot->instance->prepareToPlay (rate, blockSize);
        const auto state = presetState (presets[i % presets.size()]);
        slot->instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        instances.push_back (std::move (slot));
    }

    std::atomic<bool> finalSecond { false };
    std::vector<std::thread> audioThreads;
    for (int t = 0; t < numAudioThreads; ++t)
    {
        audioThreads.emplace_back ([&, t]
        {
            AudioBuffer<float> buffer (2, blockSize);
            MidiBuffer midi;
            std::vector<double> phases (numInstances, 0.0);

            for (int block = 0; block < totalBlocks; ++block)
            {
                // The message thread puts every instance back to its defaults before the last second.
                if (block == totalBlocks - finalBlocks)
                    while (! finalSecond)
                        std::this_thread::sleep_for (std::chrono::milliseconds (2));

                for (int i = t; i < numInstances; i += numAudioThreads)
                {
                    auto& slot = *instances[static_cast<size_t> (i)];
                    fillSine (buffer, phases[static_cast<size_t> (i)], 0.02 + 0.01 * i);

                    inAudioCallback = true;
                    slot.instance->processBlock (buffer, midi);
                    inAudioCallback = false;

                    for (int ch = 0; ch < 2; ++ch)
                        for (int n = 0; n < blockSize; ++n)
                            if (! std::isfinite (buffer.getSample (ch, n)))
                                slot.nonFinite = true;
                    if (block >= totalBlocks - finalBlocks)
                        slot.finalPeak = jmax (slot.finalPeak.load(), buffer.getMagnitude (0, blockSize),
                                               buffer.getMagnitude (1, blockSize));
                    slot.blocks = block + 1;
                }
            }
        });
    }

    std::mt19937 random (2024);
    auto pick = [&] (int n) { return static_cast<int> (random() % static_cast<unsigned> (n)); };
    auto slowest = [&]
    {
        int least = totalBlocks;
        for (auto& slot : instances)
            least = jmin (least, slot->blocks.load());
        return least;
    };

    int parameterMoves = 0, responseSwitches = 0, presetSteps = 0, roundTrips = 0, editorChanges = 0;
    int inexactRoundTrips = 0, nextPreset = 0;

    // Until the audio is done, and every kind of action has had a few turns.
    while (slowest() < totalBlocks - finalBlocks
           || std::min ({ parameterMoves, responseSwitches, presetSteps, roundTrips, editorChanges }) < 4)
    {
        auto& slot = *instances[static_cast<size_t> (pick (numInstances))];
        auto& instance = *slot.instance;

        switch (pick (5))
        {
            case 0:   // any parameter, the host's bypass included
            {
                const auto& params = instance.getParameters();
                auto* p = params[pick (params.size())];
                p->setValueNotifyingHost (static_cast<float> (pick (1001)) / 1000.0f);
                slot.blockOfLastMove = slot.blocks;
                ++parameterMoves;
                break;
            }
            case 1:   // another response, everything else as it is
            {
                MemoryBlock saved;
                instance.getStateInformation (saved);
                if (auto xml = pluginStateIn (saved))
                {
                    xml->setAttribute ("SelectedIR", pick (38));
                    const auto state = hostStateFor (*xml);
                    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                    ++responseSwitches;
                }
                else
                {
                    ADD_FAILURE() << "no plug-in state in the host's blob";
                }
                break;
            }
            case 2:   // the next factory preset
            {
                const auto state = presetState (presets[nextPreset++ % presets.size()]);
                instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                ++presetSteps;
                break;
            }
            case 3:   // save, restore, save again: the same bytes
            {
                // Parameter moves reach the plug-in with the next block: wait for it.
                while (slot.blocks < slot.blockOfLastMove + 2 && slot.blocks < totalBlocks - finalBlocks)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                MemoryBlock first, second;
                instance.getStateInformation (first);
                instance.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
                instance.getStateInformation (second);
                if (first != second)
                    ++inexactRoundTrips;
                ++roundTrips;
                break;
            }
            default:  // open or close its editor
            {
                if (slot.editor != nullptr)
                {
                    slot.editor.reset();
                }
                else
                {
                    slot.editor.reset (instance.createEditorIfNeeded());
                    ASSERT_NE (slot.editor, nullptr);
                    slot.editor->addToDesktop (ComponentPeer::windowHasTitleBar);
                    slot.editor->setVisible (true);
                }
                ++editorChanges;
                break;
            }
        }

        MessageManager::getInstance()->runDispatchLoopUntil (1 + pick (20));
    }

    // Defaults everywhere, editors closed, then the last second is judged.
    for (auto& slot : instances)
    {
        slot->editor.reset();
        const auto state = presetState (initialise);
        slot->instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        for (auto* p : slot->instance->getParameters())
            if (p == slot->instance->getBypassParameter())
                p->setValueNotifyingHost (0.0f);
    }
    MessageManager::getInstance()->runDispatchLoopUntil (50);
    finalSecond = true;

    for (auto& thread : audioThreads)
        thread.join();

    std::cout << "  " << parameterMoves << " parameter moves, " << responseSwitches << " response switches, "
              << presetSteps << " preset steps, " << roundTrips << " round trips, " << editorChanges
              << " editor openings and closings over " << totalBlocks * blockSize / rate << " s of audio each\n";

    EXPECT_EQ (allocationsByThePlugin(), 0);
    EXPECT_EQ (inexactRoundTrips, 0) << "of " << roundTrips;
    EXPECT_GT (roundTrips, 0);
    EXPECT_GT (editorChanges, 0);
    for (int i = 0; i < numInstances; ++i)
    {
        EXPECT_FALSE (instances[static_cast<size_t> (i)]->nonFinite) << "instance " << i;
        EXPECT_GT (instances[static_cast<size_t> (i)]->finalPeak, 0.05f) << "instance " << i;
    }

    for (auto& slot : instances)
        slot->instance->releaseResources();
}
#endif // JUCE_LINUX

int main (int argc, char** argv)
{
   #if ! JUCE_WINDOWS
    // JUCE's LV2 host loads every bundle in ~/.lv2 and the system folders whatever LV2_PATH
    // says, and the first copy of a URI wins: with the developer's home, an installed older
    // Quillon.lv2 would be tested instead of this build. The plug-in's settings and presets
    // must not land there either. So: a scratch home, set before JUCE looks at anything.
    auto root = File::getSpecialLocation (File::tempDirectory)
                    .getChildFile ("quillon-host-tests-" + Uuid().toString());
    root.createDirectory();
    setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    // Factory presets are also looked up in the system data folders: only the scratch one.
    setenv ("XDG_DATA_DIRS", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CACHE_HOME", root.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
   #endif
   #ifdef QUILLON_LV2_BUNDLE
    // Only our bundle: parsing every installed LV2 bundle costs tens of seconds.
    setenv ("LV2_PATH", lv2Bundle().getParentDirectory().getFullPathName().toRawUTF8(), 1);
   #endif
   #if JUCE_LINUX
    // The first backtrace loads the unwinder, which allocates: not inside an audio callback.
    void* frame[1];
    backtrace (frame, 1);
   #endif

    int result = 0;
    {
        ScopedJuceInitialiser_GUI juce;
        if ((argc >= 3 && argc <= 5) && String (argv[1]) == "--show-editor")
        {
            result = showEditor (String (argv[2]).getIntValue(), argc >= 4 ? String (argv[3]).getIntValue() : 0,
                                 argc == 5 && String (argv[4]) == "space");
        }
        else
        {
            testing::InitGoogleTest (&argc, argv);
            result = RUN_ALL_TESTS();
        }
    }

   #if ! JUCE_WINDOWS
    root.deleteRecursively();
   #endif
    return result;
}

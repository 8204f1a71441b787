// A small host on JUCE's own VST3 and LV2 hosting: loads the built bundles and drives them the way
// hosts and validators do (layouts, block sizes, rates, prepare/release cycles, automation while
// processing, state moved between instances, editors opened and closed), with no display.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

using namespace juce;

namespace
{
    constexpr int numOwnParameters = 11;

    enum class Format { vst3, lv2 };

    std::string formatName (const testing::TestParamInfo<Format>& info)
    {
        return info.param == Format::vst3 ? "VST3" : "LV2";
    }

    File vst3Bundle()
    {
       #if JUCE_WINDOWS
        // JUCE 7's Windows host loads the module file inside the bundle, not the bundle folder.
        return File (QUILLON_VST3_BINARY_DIR).getChildFile ("Quillon.vst3");
       #else
        return File (QUILLON_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
       #endif
    }
   #ifdef QUILLON_LV2_BUNDLE
    File lv2Bundle()  { return File (QUILLON_LV2_BUNDLE); }
   #endif

    struct Host
    {
        AudioPluginFormat& format;
        PluginDescription description;
    };

    // Scans once per format and keeps the format object alive for the whole run.
    const Host& hostFor (Format which)
    {
        static VST3PluginFormat vst3;

        static const Host vst3Host = []
        {
            OwnedArray<PluginDescription> found;
            vst3.findAllTypesForFile (found, vst3Bundle().getFullPathName());
            return Host { vst3, found.size() == 1 ? *found[0] : PluginDescription() };
        }();

        if (which == Format::vst3)
            return vst3Host;

       #ifdef QUILLON_LV2_BUNDLE
        static LV2PluginFormat lv2;

        static const Host lv2Host = []
        {
            // JUCE's LV2 host finds plug-ins by scanning a folder of bundles, then loads by URI.
            PluginDescription result;
            FileSearchPath path (lv2Bundle().getParentDirectory().getFullPathName());

            for (const auto& identifier : lv2.searchPathsForPlugins (path, true, false))
            {
                OwnedArray<PluginDescription> found;
                lv2.findAllTypesForFile (found, identifier);

                for (auto* d : found)
                    if (d->fileOrIdentifier == "https://ondrel.audio/plugins/quillon")
                        result = *d;
            }
            return Host { lv2, result };
        }();

        return lv2Host;
       #else
        return vst3Host;
       #endif
    }

    std::unique_ptr<AudioPluginInstance> load (Format which, double rate = 48000.0, int block = 512)
    {
        const auto& host = hostFor (which);
        String error;
        auto instance = host.format.createInstanceFromDescription (host.description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    AudioProcessorParameter* parameter (AudioPluginInstance& instance, const String& name)
    {
        // Ours, not the host bypass that a wrapper may also call "Bypass".
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name && p != instance.getBypassParameter())
                return p;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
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

namespace
{
    // Latency and parameter news travel through the message thread of the host.
    void settle() { MessageManager::getInstance()->runDispatchLoopUntil (100); }
}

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
            EXPECT_GT (instance->getTailLengthSeconds(), 219136.0 / rate) << rate;
            EXPECT_LT (instance->getTailLengthSeconds(), 219136.0 / rate + 1.0) << rate;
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

TEST_P (HostedPlugin, SilenceInSilenceOut)
{
    auto instance = load (GetParam());
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    AudioBuffer<float> buffer (2, 512);
    MidiBuffer midi;
    for (int i = 0; i < 200; ++i)
    {
        buffer.clear();
        instance->processBlock (buffer, midi);
        ASSERT_TRUE (allFinite (buffer));
        // A fresh instance's drive stage turns silence into a small offset that its DC blocker
        // lets die away: at most about 0.182 x 6.99 x Mix 0.33, never a signal.
        if (trustedChannels > 0)
        {
            ASSERT_LT (buffer.getMagnitude (0, 0, 512), 0.5f) << "block " << i;
        }
    }

    // Whatever offset a drive stage leaves has died away well below -100 dB after 2 s.
    for (int ch = 0; ch < trustedChannels; ++ch)
        EXPECT_LT (buffer.getMagnitude (ch, 0, 512), 1.0e-5f);
    instance->releaseResources();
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
    auto withImpulse = load (GetParam());
    auto silent = load (GetParam());
    ASSERT_NE (withImpulse, nullptr);
    ASSERT_NE (silent, nullptr);
    withImpulse->prepareToPlay (48000.0, 512);
    silent->prepareToPlay (48000.0, 512);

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

    auto watched = load (GetParam());
    auto reference = load (GetParam());
    ASSERT_NE (watched, nullptr);
    ASSERT_NE (reference, nullptr);
    watched->prepareToPlay (48000.0, 512);
    reference->prepareToPlay (48000.0, 512);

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
    /** --show-editor SECONDS: the VST3's editor in a desktop window, for a screen capture from
        outside (tests/windows/editor-screenshot.sh); prints "shown" once it is on screen. */
    int showEditor (int seconds)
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

        std::cout << "shown " << window.getWidth() << "x" << window.getHeight() << std::endl;
        MessageManager::getInstance()->runDispatchLoopUntil (seconds * 1000);
        window.clearContentComponent();
        instance->releaseResources();
        return 0;
    }
}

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
    setenv ("XDG_CACHE_HOME", root.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
   #endif
   #ifdef QUILLON_LV2_BUNDLE
    // Only our bundle: parsing every installed LV2 bundle costs tens of seconds.
    setenv ("LV2_PATH", lv2Bundle().getParentDirectory().getFullPathName().toRawUTF8(), 1);
   #endif

    int result = 0;
    {
        ScopedJuceInitialiser_GUI juce;
        if (argc == 3 && String (argv[1]) == "--show-editor")
        {
            result = showEditor (String (argv[2]).getIntValue());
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

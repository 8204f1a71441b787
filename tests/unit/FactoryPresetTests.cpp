#include "presets/DesignState.h"
#include "presets/StateSanitiser.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    const juce::File sourceFolder = juce::File (QUILLON_SOURCE_DIR).getChildFile ("presets/factory");

    /** Our factory set. The files in presets/factory are generated from this table (see
        FactoryPresetWriter below); hand-made files may sit beside them. */
    struct Design
    {
        const char* file;   // relative to presets/factory, without the extension
        int response;       // catalogue index
        // Host order: Bypass, Input Gain, Output Gain, Decay, Mix, Pre Delay, Lowpass, Highpass,
        // Modulate, HiFi, Drive.
        double values[11];
        // A spring design ("key value" lines) on the response, or none. What each name claims is
        // measured on the generated response in tests/springgen/FactoryDesignTest.cpp.
        const char* spring = nullptr;
    };

    const Design designs[] = {
        // SPLASH: short, dark tanks for rooms and rhythm parts.
        { "Small Room Splash",   20, { 0, 0,  0, 0.35, 0.18,  6,  7500, 220, 0, 1,  1 } },
        { "Dark Surf Rhythm",    18, { 0, 0,  0, 0.80, 0.38,  0,  6000, 180, 1, 0,  1 } },
        // CASCADE: long, splashy surf and dub tanks.
        { "Surf Lead Drip",      15, { 0, 0, -1, 1.00, 0.45,  0,  9000, 120, 1, 0,  4 } },
        { "Dub Snare Throw",     10, { 0, 2, -2, 0.90, 0.55, 25,  4500, 600, 0, 0,  8 } },
        { "Overdriven Tank",     16, { 0, 0, -4, 0.90, 0.40,  0,  6000,  90, 1, 0, 25 } },
        { "Keys Bloom",           8, { 0, 0,  0, 0.85, 0.30, 20, 11000, 150, 1, 1,  1 } },
        // RIPPLE: compact units for drums, vocals and lo-fi.
        { "Drum Room Spring",     3, { 0, 0,  0, 0.30, 0.22,  0,  8000, 300, 0, 1,  1 } },
        { "Vocal Slap Spring",    5, { 0, 0,  0, 0.55, 0.20, 60,  7000, 180, 0, 0,  1 } },
        { "Lo-Fi Radio",          0, { 0, 3, -4, 0.85, 0.50,  0,  2800, 700, 0, 0, 20 } },
        { "Echo Ghost",           4, { 0, 0,  0, 0.95, 0.40, 45,  5000, 200, 1, 0,  1 } },
        // SPRINGY: the classic amp tanks.
        { "Classic Amp Spring",  23, { 0, 0,  0, 1.00, 0.33,  0, 12000,  20, 1, 0,  1 } },
        { "Snare Crack",         29, { 0, 0,  0, 0.45, 0.30, 12, 12000, 350, 0, 0,  4 } },
        { "Vocal Wide Chorus",   22, { 0, 0,  0, 0.70, 0.25, 30, 10000, 250, 1, 1,  1 } },
        { "Warped Tape",         31, { 0, 0, -2, 1.00, 0.45, 10,  4000, 150, 1, 0, 15 } },
        // TORRENT: the extreme ones.
        { "Dub Siren Tank",      36, { 0, 0, -2, 1.00, 0.60, 40,  3500, 400, 1, 0, 12 } },
        { "Kitchen Sink Crash",  33, { 0, 0, -6, 1.00, 0.70,  0, 20000,  20, 1, 0, 35 } },
        { "Reverse Swell",       35, { 0, 0,  0, 1.00, 0.65,  0, 12000, 200, 1, 0,  1 } },
        { "Flanged Cathedral",   32, { 0, 0, -1, 1.00, 0.55, 70, 14000, 120, 1, 1,  1 } },
        // DESIGNED: springs of our own, each named for what a listener measures in it.
        { "Long Tank",           30, { 0, 0,  0, 1.00, 0.35,  0, 12000, 100, 1, 0,  1 },
          "base 30\nsprings 4\nlength 25\ntension 4.5\ndispersion 0.7\ndecay 5.5\ndamping 0.6\ndrip 0\nwidth 0.6\n" },
        { "Tight Twang",         15, { 0, 0,  0, 1.00, 0.30,  0, 12000, 150, 0, 0,  1 },
          "base 15\nsprings 1\nlength 15\ntension 4.2\ndispersion 0.85\ndecay 1.6\ndamping 0.7\ndrip 6\nwidth 0.4\n" },
        { "Dark Drip",           18, { 0, 0,  0, 1.00, 0.35,  0,  6000, 120, 1, 0,  1 },
          "base 18\nsprings 2\nlength 33\ntension 2.8\ndispersion 0.78\ndecay 2.6\ndamping 0.3\ndrip 9\nwidth 0.35\n" },
        { "Wide Bright Tank",     7, { 0, 0,  0, 1.00, 0.30,  0, 16000, 150, 1, 1,  1 },
          "base 7\nsprings 2\nlength 22\ntension 6\ndispersion 0.7\ndecay 2.2\ndamping 0.9\ndrip 2\nwidth 1\n" },
        { "Lone Spring Boing",    6, { 0, 0,  0, 1.00, 0.35,  0, 12000, 120, 0, 0,  1 },
          "base 6\nsprings 1\nlength 40\ntension 3.8\ndispersion 0.85\ndecay 3\ndamping 0.5\ndrip 4\nwidth 0.5\n" },
        // Not listed (a factory subfolder): what the menu's INITIALIZE entry loads.
        { "Defaults/INITIALIZE", 23, { 0, 0,  0, 1.00, 0.33,  0, 20000,  20, 1, 0,  1 } },
    };

    std::optional<quillon::springgen::Design> springOf (const Design& design)
    {
        return design.spring != nullptr ? quillon::springgen::fromText (design.spring) : std::nullopt;
    }

    /** The file a design makes: the state tree of a fresh instance, with the design's values,
        in JUCE's default layout, as savePreset would write it. */
    juce::String presetFileText (const Design& design)
    {
        const auto processorOwner = std::make_unique<AudioPluginAudioProcessor>();
        auto& processor = *processorOwner;
        auto tree = processor.parameters.copyState();
        tree.setProperty ("SelectedIR", design.response, nullptr);

        for (size_t i = 0; i < std::size (ParameterIDs::all); ++i)
            tree.getChildWithProperty ("id", ParameterIDs::all[i]).setProperty ("value", design.values[i], nullptr);
        DesignState::store (tree, springOf (design));

        return tree.createXml()->toString();
    }

    juce::Array<juce::File> presetFiles()
    {
        auto files = sourceFolder.findChildFiles (juce::File::findFiles, true, "*.preset");
        files.sort();
        return files;
    }

    float value (AudioPluginAudioProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }
}

TEST (FactoryPresets, FilesAreWhatTheirDesignsMake)
{
    for (const auto& design : designs)
    {
        SCOPED_TRACE (design.file);
        const auto file = sourceFolder.getChildFile (juce::String (design.file) + ".preset");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.loadFileAsString(), presetFileText (design));
    }

    EXPECT_GE (presetFiles().size(), 12);
}

TEST (FactoryPresets, EveryFileIsAWellFormedPreset)
{
    for (const auto& file : presetFiles())
    {
        SCOPED_TRACE (file.getFileName());
        const auto text = file.loadFileAsString();
        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->toString(), text); // JUCE's default text layout
        EXPECT_TRUE (xml->hasTagName ("op"));
        EXPECT_FALSE (xml->hasAttribute ("presetName"));
        EXPECT_EQ (StateSanitiser::responseIndexFrom (xml->getStringAttribute ("SelectedIR")),
                   xml->getIntAttribute ("SelectedIR", -1));
        EXPECT_GE (xml->getIntAttribute ("SelectedIR", -1), 0);

        const auto processorOwner = std::make_unique<AudioPluginAudioProcessor>();
        auto& processor = *processorOwner;
        // The parameters, and maybe a spring design on the entry the file names.
        int params = 0;
        for (const auto* child : xml->getChildIterator())
            params += child->hasTagName ("PARAM") ? 1 : 0;
        EXPECT_EQ (params, 11);
        if (const auto* spring = xml->getChildByName (DesignState::type))
        {
            EXPECT_EQ (xml->getNumChildElements(), 12);
            const auto design = DesignState::fromTree (juce::ValueTree::fromXml (*spring));
            ASSERT_TRUE (design.has_value());
            EXPECT_EQ (design->base, xml->getIntAttribute ("SelectedIR", -1));
            EXPECT_EQ (quillon::springgen::validated (*design), design) << "values in range";
        }
        else
        {
            EXPECT_EQ (xml->getNumChildElements(), 11);
        }

        for (const auto* id : ParameterIDs::all)
        {
            const auto* param = xml->getChildByAttribute ("id", id);
            ASSERT_NE (param, nullptr) << id;
            const auto v = param->getDoubleAttribute ("value", std::nan (""));
            const auto& range = processor.parameters.getParameter (id)->getNormalisableRange();
            EXPECT_TRUE (v >= range.start && v <= range.end) << id << " = " << v;
        }
    }
}

// Drives a processor as a host would: prepare, load the preset and its response (the editor's
// selector does that), then play a few seconds of guitar-like plucks.
TEST (FactoryPresets, EachLoadsAndRendersFiniteSound)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("quillon-factory-" + juce::Uuid().toString());
    ASSERT_TRUE (sourceFolder.copyDirectoryTo (root.getChildFile ("Factory Presets")));

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 480;
    constexpr int seconds = 3;

    for (const auto& design : designs)
    {
        SCOPED_TRACE (design.file);
        const auto name = juce::String (design.file).fromLastOccurrenceOf ("/", false, false);

        auto processor = std::make_unique<AudioPluginAudioProcessor>();
        PresetManager store (processor->parameters, root);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);

        ASSERT_TRUE (store.loadPreset (name));
        EXPECT_EQ (store.getCurrentPreset(), name);

        for (size_t i = 0; i < std::size (ParameterIDs::all); ++i)
        {
            const auto expected = static_cast<float> (design.values[i]);
            EXPECT_NEAR (value (*processor, ParameterIDs::all[i]), expected, 1e-3f * std::max (1.0f, std::abs (expected)))
                << ParameterIDs::all[i];
        }

        const int response = processor->parameters.state.getProperty ("SelectedIR");
        EXPECT_EQ (response, design.response);
        if (design.spring != nullptr)
        {
            const auto spring = springOf (design);
            ASSERT_TRUE (spring.has_value());
            processor->followState();
            EXPECT_EQ (processor->getDesign(), spring);
        }
        else if (processor->impulseResponses.size() == ImpulseResponseCatalogue::numEntries)
        {
            EXPECT_TRUE (processor->loadImpulseResponseAt (response));
        }

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (42);
        double energy = 0.0;
        bool finite = true;

        for (int start = 0; start < seconds * static_cast<int> (sampleRate); start += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // A decaying noise pluck every half second, for the first two seconds.
                const int n = start + i;
                const int sinceOnset = n % static_cast<int> (sampleRate / 2);
                const bool playing = n < 2 * static_cast<int> (sampleRate);
                const float envelope = playing ? std::exp (-static_cast<float> (sinceOnset) / 2000.0f) : 0.0f;
                buffer.setSample (0, i, 0.5f * envelope * (random.nextFloat() * 2.0f - 1.0f));
                buffer.setSample (1, i, buffer.getSample (0, i));
            }

            processor->processBlock (buffer, midi);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float x = buffer.getSample (channel, i);
                    finite = finite && std::isfinite (x);
                    energy += static_cast<double> (x) * x;
                }
        }

        EXPECT_TRUE (finite);
        EXPECT_GT (energy, 1.0);
    }

    root.deleteRecursively();
}

// Not a test: rewrites presets/factory from the table above. Run it after changing a design:
//   quillon-tests --gtest_also_run_disabled_tests --gtest_filter=FactoryPresetWriter.*
TEST (FactoryPresetWriter, DISABLED_WriteFiles)
{
    for (const auto& design : designs)
    {
        const auto file = sourceFolder.getChildFile (juce::String (design.file) + ".preset");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (presetFileText (design), false, false, nullptr));
    }
}

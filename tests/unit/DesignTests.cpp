// A user's own spring: a catalogue entry's design with its controls moved, generated in the
// plug-in by the same library that makes the catalogue, and kept in states and presets.

#include "processor/PluginProcessor.h"
#include "presets/DesignState.h"

#include <BinaryData.h>
#include <springgen/Generator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace sg = quillon::springgen;

namespace
{
    std::unique_ptr<AudioPluginAudioProcessor> prepared (double rate)
    {
        auto p = std::make_unique<AudioPluginAudioProcessor>();
        p->setRateAndBufferSizeDetails (rate, 512);
        p->prepareToPlay (rate, 512);
        return p;
    }

    sg::Design moved()
    {
        auto d = sg::designOf (sg::catalogue()[23]);
        d.springs = 3;
        d.lengthMs = 40.0;
        d.tensionKHz = 3.2;
        d.decaySec = 4.0;
        d.dripDb = 6.0;
        return d;
    }

    std::vector<float> window (const AudioPluginAudioProcessor& p, bool left = true)
    {
        const auto& set = p.getEngine().getConvolverSet();
        const float* samples = left ? set.responseLeft : set.responseRight;
        return { samples, samples + AudioPluginAudioProcessor::responseLength };
    }

    juce::MemoryBlock stateOf (AudioPluginAudioProcessor& p)
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        return blob;
    }

    void restore (AudioPluginAudioProcessor& p, const juce::MemoryBlock& blob)
    {
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    }
}

// A design's base is a catalogue index in both lists: the plug-in's resource order and the
// generator's catalogue must name the same unit.
TEST (Design, BothCataloguesListTheSameUnits)
{
    AudioPluginAudioProcessor p;
    ASSERT_EQ (p.impulseResponses.size(), sg::kNumUnits);
    for (int i = 0; i < sg::kNumUnits; ++i)
    {
        juce::String file;
        for (int r = 0; r < BinaryData::namedResourceListSize; ++r)
        {
            int size = 0;
            if (BinaryData::getNamedResource (BinaryData::namedResourceList[r], size) == p.impulseResponses[i].data)
                file = BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[r]);
        }
        EXPECT_EQ (file, sg::catalogue()[static_cast<size_t> (i)].fileName) << i;
    }
}

// Every setting inside the ranges renders a spring: finite, audible on both sides, bounded, and
// dying away rather than running away.
TEST (Design, EveryCornerOfTheControlsRendersASpring)
{
    struct Case { int base; bool high; };
    for (const auto& c : { Case { 23, false }, Case { 23, true }, Case { 25, false }, Case { 33, true } })
    {
        auto d = sg::designOf (sg::catalogue()[static_cast<size_t> (c.base)]);
        for (const auto& control : sg::designControls())
        {
            const double value = c.high ? control.maximum : control.minimum;
            if (control.value == nullptr)
                d.springs = static_cast<int> (value);
            else
                d.*control.value = value;
        }

        const auto response = ResponseDecoder::generate (d);
        const auto n = response.left.size();
        for (const auto* channel : { &response.left, &response.right })
        {
            double early = 0.0, late = 0.0, peak = 0.0;
            bool finite = true;
            for (size_t i = 0; i < n; ++i)
            {
                const double x = (*channel)[i];
                finite = finite && std::isfinite (x);
                peak = std::max (peak, std::abs (x));
                if (i < n / 10)
                    early += x * x;
                else if (i >= n - n / 10)
                    late += x * x;
            }
            SCOPED_TRACE (testing::Message() << "base " << c.base << (c.high ? ", every control at its top" : ", every control at its bottom"));
            EXPECT_TRUE (finite);
            EXPECT_GT (early, 0.1);
            EXPECT_LE (peak, 1.0);
            EXPECT_LT (late, early * 1.0e-3);
        }
    }
}

// The plug-in plays exactly what the generator renders (at the catalogue's rate there is
// nothing to resample); a state carries the design to another instance bit for bit, and a
// preset does the same through the store.
TEST (Design, PlaysAsRenderedAndTravelsInStatesAndPresets)
{
    const auto design = moved();
    auto source = prepared (44100.0);
    source->setDesign (design);
    ASSERT_EQ (source->getDesign(), design);
    EXPECT_EQ (source->getCurrentResponseIndex(), 23);

    const auto rendered = ResponseDecoder::generate (design);
    const auto played = window (*source);
    ASSERT_GE (rendered.left.size(), played.size());
    // The interpolator that resamples every response holds it two samples back, at any ratio.
    constexpr size_t interpolatorDelay = 2;
    EXPECT_TRUE (std::equal (played.begin() + interpolatorDelay, played.end(), rendered.left.begin()));

    auto target = prepared (44100.0);
    restore (*target, stateOf (*source));
    EXPECT_EQ (target->getDesign(), design);
    EXPECT_EQ (window (*target), played);
    EXPECT_EQ (window (*target, false), window (*source, false));

    const auto root = juce::File::createTempFile ("design-presets");
    {
        PresetManager store (source->parameters, root);
        ASSERT_TRUE (store.savePreset ("My Spring").wasOk());
        auto loading = prepared (44100.0);
        PresetManager other (loading->parameters, root);
        ASSERT_TRUE (other.loadPreset ("My Spring"));
        loading->followState();
        EXPECT_EQ (loading->getDesign(), design);
        EXPECT_EQ (window (*loading), played);
    }
    root.deleteRecursively();
}

// A state from before designs (none in it) plays its entry as ever; choosing an entry leaves a
// design, and so does Revert, which goes back to the design's base.
TEST (Design, EntriesLeaveDesignsAndStatesWithoutOnePlayAsBefore)
{
    auto plain = prepared (48000.0);
    ASSERT_TRUE (plain->loadImpulseResponseAt (5));
    const auto entryState = stateOf (*plain);
    const auto entryWindow = window (*plain);

    auto p = prepared (48000.0);
    p->setDesign (moved());
    ASSERT_TRUE (p->getDesign().has_value());
    restore (*p, entryState);
    EXPECT_FALSE (p->getDesign().has_value());
    EXPECT_FALSE (DesignState::childOf (p->parameters.state).isValid());
    EXPECT_EQ (window (*p), entryWindow);

    p->setDesign (moved());
    p->loadImpulseResponseAt (5);
    EXPECT_FALSE (p->getDesign().has_value());
    EXPECT_EQ (window (*p), entryWindow);

    p->setDesign (moved());
    p->revertDesign();
    EXPECT_FALSE (p->getDesign().has_value());
    EXPECT_EQ (p->getCurrentResponseIndex(), 23);
    EXPECT_FALSE (DesignState::childOf (p->parameters.state).isValid());
}

// Designs from outside (a host's project, a preset file) are clamped into range or, when
// unreadable, dropped with their base entry playing; none may crash or size anything from them.
TEST (Design, BadDesignsAreClampedOrRefusedKeepingTheBase)
{
    struct Case { const char* attribute; const char* value; bool kept; double expected; };
    const Case cases[] = {
        { "length", "1e300", true, 50.0 },      { "decay", "-5", true, 0.8 },
        { "springs", "4000000000", true, 4.0 }, { "springs", "0", true, 1.0 },
        { "width", "2", true, 1.0 },            { "decay", "nan", false, 0 },
        { "tension", "high", false, 0 },        { "drip", "", false, 0 },
        { "base", "99", false, 0 },             { "base", "2.5", false, 0 },
        { "width", nullptr, false, 0 },
    };

    auto source = prepared (48000.0);
    source->setDesign (moved());
    const auto saved = stateOf (*source);
    const auto good = AudioPluginAudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (good, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.attribute << "=" << (c.value != nullptr ? c.value : "(missing)"));
        juce::XmlElement xml (*good);
        auto* child = xml.getChildByName ("DESIGN");
        ASSERT_NE (child, nullptr);
        if (c.value == nullptr)
            child->removeAttribute (c.attribute);
        else
            child->setAttribute (c.attribute, c.value);
        juce::MemoryBlock blob;
        AudioPluginAudioProcessor::copyXmlToBinary (xml, blob);

        auto p = prepared (48000.0);
        restore (*p, blob);
        EXPECT_EQ (p->getCurrentResponseIndex(), 23);
        ASSERT_EQ (p->getDesign().has_value(), c.kept);
        if (! c.kept)
            continue;

        const auto design = *p->getDesign();
        const double value = std::string (c.attribute) == "springs" ? design.springs
                           : std::string (c.attribute) == "length"  ? design.lengthMs
                           : std::string (c.attribute) == "decay"   ? design.decaySec
                                                                    : design.width;
        EXPECT_EQ (value, c.expected);
        // What plays is stored back as it plays.
        EXPECT_EQ (DesignState::fromTree (DesignState::childOf (p->parameters.state)), p->getDesign());
    }

    // The file form the tools read: every key once, nothing else.
    const auto text = sg::toText (moved());
    EXPECT_EQ (sg::fromText (text), moved());
    for (const auto& bad : { std::string ("base 23\n"), text + "base 23\n", text + "colour 3\n", "springs three\n" + text })
        EXPECT_FALSE (sg::fromText (bad).has_value()) << bad;
}

namespace
{
    /** Everything a decode writes into a set: the stored response and every partition. */
    bool sameSet (ConvolverSet& a, ConvolverSet& b)
    {
        constexpr auto responseBytes = sizeof (float) * ConvolverSet::responseLength;
        constexpr auto partitionBytes = sizeof (float) * HeadConvolver::fftSize;
        if (a.sampleRate != b.sampleRate || a.rateFactor != b.rateFactor || a.source != b.source
            || std::memcmp (a.responseLeft, b.responseLeft, responseBytes) != 0
            || std::memcmp (a.responseRight, b.responseRight, responseBytes) != 0)
            return false;

        auto one = a.window(), other = b.window();
        for (int position = 0; position < ResponseWindow::numPositions; ++position)
            if (std::memcmp (one.leftPartition (position), other.leftPartition (position), partitionBytes) != 0
                || std::memcmp (one.rightPartition (position), other.rightPartition (position), partitionBytes) != 0)
                return false;
        return true;
    }
}

// A prepare at another rate plays the same design: the loader's buffers keep what the generator
// made for it, at the generator's own rate, and only resample it; whatever else comes between
// (pages handed back, an entry, another design, a build abandoned) the set is the one a fresh
// decode gives.
TEST (Design, ADesignDecodedAgainIsResampledFromWhatWasGenerated)
{
    const auto catalogue = ImpulseResponseCatalogue::build();
    ASSERT_EQ (catalogue.size(), sg::kNumUnits);
    auto other = moved();
    other.decaySec = 2.0;
    const ResponseSource design { catalogue[23], moved() }, otherDesign { catalogue[23], other }, entry { catalogue[5], std::nullopt };

    enum class Before { nothing, releasePages, abandon };
    struct Step { const ResponseSource* source; double rate; Before before; bool generates; };
    const Step steps[] = {
        { &design, 44100.0, Before::nothing, true },       { &design, 96000.0, Before::nothing, false },
        { &design, 48000.0, Before::releasePages, false }, { &entry, 48000.0, Before::nothing, false },
        { &design, 96000.0, Before::releasePages, true },  { &otherDesign, 96000.0, Before::nothing, true },
        { &design, 88200.0, Before::abandon, true },       { &design, 44100.0, Before::nothing, false },
    };

    ConvolverPool pool;
    ResponseDecoder::Scratch kept;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "step " << (&step - steps) << " at " << step.rate);
        if (step.before == Before::releasePages)
            kept.releasePages();
        if (step.before == Before::abandon)
        {
            const std::atomic<bool> abandon { true };
            auto set = pool.acquire();
            EXPECT_FALSE (ResponseDecoder::decode (*step.source, step.rate, *set, kept, &abandon));
        }

        auto set = pool.acquire();
        ASSERT_TRUE (ResponseDecoder::decode (*step.source, step.rate, *set, kept));
        if (step.source->design.has_value())
        {
            EXPECT_EQ (kept.generatorRan, step.generates);
        }

        ResponseDecoder::Scratch fresh;
        auto reference = pool.acquire();
        ASSERT_TRUE (ResponseDecoder::decode (*step.source, step.rate, *reference, fresh));
        EXPECT_TRUE (sameSet (*set, *reference));
    }
}

// Closing a project, or removing the plug-in, while a design builds: nobody waits for the build
// any more, and the message thread must not wait either.
TEST (Design, AnInstanceGoesAtOnceWhileADesignBuilds)
{
    const auto generationStarted = std::chrono::steady_clock::now();
    ResponseDecoder::generate (moved());
    const std::chrono::duration<double> generation = std::chrono::steady_clock::now() - generationStarted;

    auto p = prepared (48000.0);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    p->processBlock (block, midi);   // playing: the design is built on the loader's thread
    p->setDesign (moved());
    ASSERT_TRUE (p->isChangingResponse());
    std::this_thread::sleep_for (generation / 10);   // well into the generator

    const auto destroyStarted = std::chrono::steady_clock::now();
    p.reset();
    const std::chrono::duration<double> destroying = std::chrono::steady_clock::now() - destroyStarted;
    EXPECT_LT (destroying.count(), generation.count() / 3) << "a design generates in " << generation.count() << " s";
}

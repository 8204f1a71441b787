// Audio no chain can process (NaN, infinity, or finite samples that overflow inside the chain)
// must never leave the plug-in stuck: it comes back within a second, and nothing published
// turns non-finite.
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using testing_support::Harness;
using testing_support::noise;

namespace
{
    constexpr double rate = 44100.0;
    // Sample 44200 lies 168 samples into block 86 at 512, so even 100 bad samples stay in that
    // block. At 333 it lies 244 into block 132, and 100 samples run on into the next one.
    constexpr int badStart = 44100 + 100;   // one second in, inside a block
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    enum class Bad { nanAndInfinity, overflow };

    /** Ten NaN and two infinite samples, or 100 samples of 3e38 (finite, but a partition of
        them overflows the convolvers' transforms). */
    void spoil (std::vector<float>& x, Bad bad, bool asSilence)
    {
        const int length = bad == Bad::overflow ? 100 : 12;
        for (int i = 0; i < length; ++i)
        {
            // 3e38 is below the float limit of about 3.4e38, but the sum of just two such samples
            // is above it.
            float v = bad == Bad::overflow ? 3.0e38f : (i < 10 ? nan : (i == 10 ? inf : -inf));
            // With asSilence the same positions get zeros, which gives the input that a spoilt run
            // is compared with.
            x[static_cast<size_t> (badStart + i)] = asSilence ? 0.0f : v;
        }
    }

    // levelsFinite stays false once any block has failed, even if later levels are good again.
    struct Run
    {
        juce::AudioBuffer<float> output;
        bool levelsFinite = true;
    };

    // Works like Harness::run but looks at the meters after every block, so a bad level that lasts
    // for one block is still caught. Left and right must be equally long, and blockSize above
    // zero.
    Run render (Harness& h, const std::vector<float>& left, const std::vector<float>& right, int blockSize)
    {
        Run run { juce::AudioBuffer<float> (2, static_cast<int> (left.size())) };
        run.output.copyFrom (0, 0, left.data(), static_cast<int> (left.size()));
        run.output.copyFrom (1, 0, right.data(), static_cast<int> (right.size()));
        juce::MidiBuffer midi;
        for (int start = 0; start < run.output.getNumSamples(); start += blockSize)
        {
            const int length = std::min (blockSize, run.output.getNumSamples() - start);
            juce::AudioBuffer<float> block (run.output.getArrayOfWritePointers(), 2, start, length);
            h.processor->processBlock (block, midi);
            // A NaN fails both comparisons, so the range check covers NaN as well as infinity.
            for (const auto* level : { &h.processor->inputLevelLeft, &h.processor->inputLevelRight,
                                       &h.processor->outputLevelLeft, &h.processor->outputLevelRight })
                run.levelsFinite = run.levelsFinite && level->load() >= AudioPluginAudioProcessor::levelFloor
                                   && level->load() <= AudioPluginAudioProcessor::levelCeiling;
        }
        return run;
    }

    // Sums in double, so that thousands of small squares don't lose precision. The range must lie
    // inside the buffer and length must be above zero.
    double rms (const juce::AudioBuffer<float>& b, int channel, int start, int length)
    {
        double sum = 0.0;
        for (int n = start; n < start + length; ++n)
            sum += static_cast<double> (b.getSample (channel, n)) * b.getSample (channel, n);
        return std::sqrt (sum / length);
    }

    bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int n = 0; n < b.getNumSamples(); ++n)
                if (! std::isfinite (b.getSample (c, n)))
                    return false;
        return true;
    }

    // Prepares first, then loads a 60000-sample response, long enough to reach the tail
    // convolvers. Without everythingOn only Mix is set and the other parameters keep their
    // defaults.
    void setUp (Harness& h, bool everythingOn)
    {
        h.prepare (rate, 512);
        h.loadDecayingNoise (60000);
        h.set (ParameterIDs::mix, everythingOn ? 1.0f : 0.5f);
        if (everythingOn)
        {
            h.set (ParameterIDs::hifi, 1.0f);
            h.set (ParameterIDs::drive, 30.0f);
            h.set (ParameterIDs::preDelay, 40.0f);
            h.set (ParameterIDs::inputGain, 12.0f);
            h.set (ParameterIDs::decay, 0.5f);
        }
    }
}

TEST (BadAudio, NonFiniteInputIsSilenceBitForBit)
{
    // 333 does not divide the 512-sample partitions, so bad samples are also tried where block and
    // partition borders don't coincide.
    for (const int blockSize : { 512, 333 })
    {
        auto left = noise (3 * 44100, 5), right = noise (3 * 44100, 6);
        auto zeroedLeft = left, zeroedRight = right;
        spoil (left, Bad::nanAndInfinity, false);
        spoil (right, Bad::nanAndInfinity, false);
        spoil (zeroedLeft, Bad::nanAndInfinity, true);
        spoil (zeroedRight, Bad::nanAndInfinity, true);

        // Two processors set up alike, so the handling of the bad samples is the one thing that
        // can make their outputs differ.
        Harness spoilt, zeroed;
        setUp (spoilt, true);
        setUp (zeroed, true);
        const auto a = render (spoilt, left, right, blockSize);
        const auto b = render (zeroed, zeroedLeft, zeroedRight, blockSize);

        EXPECT_TRUE (a.levelsFinite);
        // Compares bits, not values: even -0.0 in place of 0.0 would fail. Both buffers have the
        // same length because the inputs do.
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (a.output.getReadPointer (c), b.output.getReadPointer (c),
                                    sizeof (float) * static_cast<size_t> (a.output.getNumSamples())), 0)
                << "block " << blockSize << ", channel " << c;
    }
}

TEST (BadAudio, TheChainComesBackWithinASecond)
{
    struct Case { Bad bad; bool everythingOn; int blockSize; };
    const Case cases[] = {
        { Bad::nanAndInfinity, false, 512 }, { Bad::overflow, false, 512 },
        { Bad::overflow, true, 512 },        { Bad::overflow, true, 333 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.bad == Bad::overflow ? "overflow" : "NaN and infinity")
                                         << (c.everythingOn ? ", everything on" : ", Mix 0.5") << ", block " << c.blockSize);
        // The reference gets the same noise without the bad stretch and shows how loud the output
        // should be at each point.
        const auto cleanLeft = noise (4 * 44100, 7), cleanRight = noise (4 * 44100, 8);
        auto left = cleanLeft, right = cleanRight;
        spoil (left, c.bad, false);
        spoil (right, c.bad, false);

        Harness h, reference;
        setUp (h, c.everythingOn);
        setUp (reference, c.everythingOn);
        // A copy, not a pointer, because the stored response is compared after the run. 60000 is
        // the length setUp loads.
        const std::vector<float> responseBefore (h.processor->getEngine().getConvolverSet().responseLeft, h.processor->getEngine().getConvolverSet().responseLeft + 60000);
        // A reset clears the tail's response partitions, which would then have to be rebuilt. An
        // unchanged count shows that recovery did without one.
        const auto resetsBefore = h.processor->getEngine().getConvolverSet().tailLeft.getResetCount();

        const auto run = render (h, left, right, c.blockSize);
        const auto clean = render (reference, cleanLeft, cleanRight, c.blockSize);

        EXPECT_TRUE (allFinite (run.output));
        EXPECT_TRUE (run.levelsFinite);

        // Sounding again a second after the bad stretch, as loud as without it, wet included.
        for (int start = badStart + 44100; start + 4410 <= run.output.getNumSamples(); start += 4410)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto expected = rms (clean.output, ch, start, 4410);
                // The reference itself must be sounding, or the two ratios below would say nothing
                // about recovery.
                ASSERT_GT (expected, 0.01);
                // Within 6 dB either way, in windows of a tenth of a second. The lower bound
                // catches output that stays silent, the upper one energy left over from the
                // overflow.
                EXPECT_GT (rms (run.output, ch, start, 4410), 0.5 * expected) << "at " << start;
                EXPECT_LT (rms (run.output, ch, start, 4410), 2.0 * expected) << "at " << start;
            }

        // Starting afresh leaves the response where it was.
        EXPECT_EQ (h.processor->getEngine().getConvolverSet().tailLeft.getResetCount(), resetsBefore);
        EXPECT_TRUE (std::equal (responseBefore.begin(), responseBefore.end(), h.processor->getEngine().getConvolverSet().responseLeft));
    }
}

TEST (BadAudio, OverflowSilencesOnlyTheBlocksItSpoils)
{
    Harness h;
    setUp (h, false);
    auto left = noise (2 * 44100, 9), right = noise (2 * 44100, 10);
    spoil (left, Bad::overflow, false);
    spoil (right, Bad::overflow, false);
    const auto run = render (h, left, right, 512);

    // The bad samples, 44200 to 44299, all lie in block 86, which covers 44032 to 44543. That is
    // the one block allowed to be silent.
    int silentBlocks = 0;
    // Takes the peak over both channels, so a block counts as silent only when each of them is
    // exactly zero. The last block has 136 samples, hence the min.
    for (int start = 0; start < run.output.getNumSamples(); start += 512)
        if (run.output.getMagnitude (start, std::min (512, run.output.getNumSamples() - start)) == 0.0f)
        {
            ++silentBlocks;
            EXPECT_EQ (start / 512, badStart / 512) << "silent block at " << start;
        }
    // Needed beside the position check, which never runs if no block is silent.
    EXPECT_EQ (silentBlocks, 1);
}

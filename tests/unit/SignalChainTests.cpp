/*
 * Drives the audio processor from input to output through a harness and checks delay, levels,
 * silence, reported tail, channel routing and independence of block size. A test builds a Harness,
 * prepares it with a rate and block size, loads a response where it needs one, sets parameters and
 * runs whole vectors of samples, then examines the returned buffer or the values the processor
 * publishes. State carries over between runs of the same harness, so renderings that are compared
 * with each other come from separate instances. Expected samples come from the interpolation
 * helper below, from a second rendering, or from the case tables.
 */
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using testing_support::Harness;
using testing_support::makeResponseWav;
using testing_support::noise;

namespace
{
    /** Third-order Lagrange interpolation of x at n - delay over the taps floor(delay) - 1 ... + 2. */
    double lagrangeDelayed (const std::vector<float>& x, long n, double delay)
    {
        // The window puts the delay between its second and third taps: 66.15 gives first = 65 and
        // taps 65 to 68. The delay must be at least 1, or first goes negative and samples later
        // than n are read.
        const long first = static_cast<long> (std::floor (delay)) - 1;
        double sum = 0.0;
        for (long i = 0; i < 4; ++i)
        {
            // Every other tap contributes a factor that is zero at that tap, so a whole delay
            // collapses to one sample. For 72.0, first is 71, the weight of i = 1 is 1, and the
            // other three weights contain 72 - 72 = 0.
            double weight = 1.0;
            for (long j = 0; j < 4; ++j)
                if (j != i)
                    weight *= (delay - static_cast<double> (first + j)) / static_cast<double> (i - j);
            // n must be at least first + 3, because a negative index would turn into a huge
            // size_t. The tests start at n = 10000, far above the 68 or 74 samples their delays
            // reach back.
            sum += weight * x[static_cast<size_t> (n - first - i)];
        }
        return sum;
    }

    // The limit itself still passes. NaN needs the isfinite test, since comparing NaN with the
    // limit is false and would let it through. A buffer without samples counts as finite.
    bool allFinite (const juce::AudioBuffer<float>& buffer, float limit)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                if (! std::isfinite (buffer.getSample (c, n)) || std::abs (buffer.getSample (c, n)) > limit)
                    return false;
        return true;
    }

    // Finds where two renderings differ most, which isolates the effect of an input that only one
    // of them received. Buffer b must have the channel and be at least as long as a.
    int peakIndex (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
    {
        int best = 0;
        // Starting below any absolute value lets sample 0 win first, and the strict comparison
        // keeps the earliest of equal peaks. Identical buffers therefore give 0, as does an empty
        // one.
        float peak = -1.0f;
        for (int n = 0; n < a.getNumSamples(); ++n)
        {
            const float d = std::abs (a.getSample (channel, n) - b.getSample (channel, n));
            if (d > peak)
            {
                peak = d;
                best = n;
            }
        }
        return best;
    }
}

// Mix at zero must leave the dry path alone, so Drive and HiFi are turned up: any wet signal
// leaking through would show as an error against the interpolated input.
TEST (SignalChain, MixZeroIsTheInputDelayedByOneAndAHalfMilliseconds)
{
    struct Case { double rate; double delay; int latency; };
    // 1.5 ms is 66.15 samples at 44.1 kHz, a fractional delay that exercises the interpolation,
    // and exactly 72 at 48 kHz. The reported latency is a whole number, so the first case expects
    // 66 while the audio is delayed by 66.15.
    for (const auto& c : { Case { 44100.0, 66.15f, 66 }, Case { 48000.0, 72.0, 72 } })
    {
        Harness h;
        h.prepare (c.rate, 512);
        h.loadDecayingNoise();
        h.set (ParameterIDs::mix, 0.0f);
        h.set (ParameterIDs::drive, 20.0f);
        h.set (ParameterIDs::hifi, 1.0f);
        EXPECT_EQ (h.processor->getLatencySamples(), c.latency);

        const auto left = noise (30000, 1);
        const auto right = noise (30000, 2);
        const auto out = h.run (left, right);
        EXPECT_FLOAT_EQ (h.processor->getEngine().getDryDelay(), static_cast<float> (c.delay));

        double maxError = 0.0;
        // Leaves out the first 10000 samples, about 0.2 s, so that smoothed parameters have
        // settled on the values set above. Each output channel is compared with its own input.
        for (long n = 10000; n < 30000; ++n)
        {
            maxError = std::max (maxError, std::abs (out.getSample (0, static_cast<int> (n)) - lagrangeDelayed (left, n, c.delay)));
            maxError = std::max (maxError, std::abs (out.getSample (1, static_cast<int> (n)) - lagrangeDelayed (right, n, c.delay)));
        }
        EXPECT_LT (maxError, 1e-5) << c.rate;
    }
}

// Our "Bypass" and the host's bypass (processBlockBypassed) alike.
TEST (SignalChain, BypassIsTheGainedInputDelayedLikeTheDryPathWhateverElseIsSet)
{
    for (const bool host : { false, true })
    {
        Harness h;
        h.prepare (44100.0, 256);
        h.loadDecayingNoise();
        // Exactly one of the two bypass routes is active in each pass, so neither can hide a
        // failure of the other.
        h.set (ParameterIDs::bypass, host ? 0.0f : 1.0f);
        h.hostBypassed = host;
        h.set (ParameterIDs::inputGain, 6.0f);
        h.set (ParameterIDs::outputGain, -12.0f);
        h.set (ParameterIDs::mix, 1.0f);
        h.set (ParameterIDs::drive, 30.0f);
        h.set (ParameterIDs::hifi, 1.0f);
        h.set (ParameterIDs::preDelay, 20.0f);
        h.set (ParameterIDs::lowpass, 500.0f);

        const auto left = noise (20000, 3);
        const auto right = noise (20000, 4);
        const auto out = h.run (left, right, 256);
        // Only the input gain survives a bypass: 6 dB is 10^(6 / 20) = 10^0.3, about 1.995. If the
        // -12 dB output gain were applied as well, the factor would be about 0.5 and the
        // comparison would fail.
        const double gain = std::pow (10.0, 0.3);
        for (int n = 10000; n < 20000; ++n)
        {
            ASSERT_NEAR (out.getSample (0, n), lagrangeDelayed (left, n, 66.15) * gain, 1e-5) << n << (host ? " host" : " ours");
            ASSERT_NEAR (out.getSample (1, n), lagrangeDelayed (right, n, 66.15) * gain, 1e-5) << n << (host ? " host" : " ours");
        }
    }
}

// A host-bypassed instance keeps publishing what goes in and out: a clip lamp lit by the block
// before the bypass goes dark with the first quiet bypassed block.
TEST (SignalChain, HostBypassKeepsTheMetersFollowingTheSignal)
{
    Harness h;
    h.prepare (48000.0, 512);
    // A constant 1.5 is above full scale, so the output meter reads more than 0 dB before the
    // bypass starts.
    h.run (std::vector<float> (512, 1.5f), std::vector<float> (512, 1.5f));
    auto& p = *h.processor;
    EXPECT_GT (p.outputLevelLeft.load(), 0.0f);

    h.hostBypassed = true;
    for (const float level : { 0.25f, 0.5f })
    {
        // The run is much longer than the 72-sample dry delay at 48 kHz, so what the delay still
        // holds of the previous level comes out at its start. The right channel is negative to
        // show that the meters follow the magnitude: 0.25 gives about -12.04 dB on all four.
        h.run (std::vector<float> (1024, level), std::vector<float> (1024, -level));
        const float decibels = 20.0f * std::log10 (level);
        for (auto* published : { &p.inputLevelLeft, &p.inputLevelRight, &p.outputLevelLeft, &p.outputLevelRight })
            EXPECT_NEAR (published->load(), decibels, 0.01f) << level;
    }
}

// Silence in gives silence out from the first sample, after construction and after every
// reactivation, whatever the drive stage and the rate-change filters do.
TEST (SignalChain, SilenceGivesSilenceFromTheFirstSampleAndAfterReactivation)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        for (const bool everything : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + (everything ? " Hz, HiFi, Drive, wet" : " Hz, defaults"));
            Harness h;
            h.prepare (rate, 512);
            h.loadDecayingNoise();
            if (everything)
            {
                h.set (ParameterIDs::hifi, 1.0f);
                h.set (ParameterIDs::drive, 50.0f);
                h.set (ParameterIDs::mix, 1.0f);
                h.set (ParameterIDs::outputGain, 18.0f);
            }
            // A quarter of a second of zeros, 11025 samples at 44.1 kHz. The comparison below is
            // with exactly 0, so even a tiny start-up transient or residue fails.
            const std::vector<float> silence (static_cast<size_t> (rate / 4));
            EXPECT_EQ (h.run (silence, silence).getMagnitude (0, static_cast<int> (silence.size())), 0.0f);

            // Fills the delays, filters and convolvers with sound before the release. Anything
            // that survived releaseResources and prepare would ring into the second silent run.
            h.run (noise (5000, 20), noise (5000, 21));
            h.processor->releaseResources();
            h.prepare (rate, 512);
            EXPECT_EQ (h.run (silence, silence).getMagnitude (0, static_cast<int> (silence.size())), 0.0f);
        }
    }
}

// Silent for longer than the reported tail, the output is exactly zero and the chain rests; the
// next sound then plays as in an instance that never rested (kept from exact silence by a
// 1e-30 tick now and then), with everything moving while it rests: smoothers, the oscillator,
// the decay shaping, the head feed and the convolvers' blocks.
TEST (SignalChain, SilenceAfterTheTailIsExactlyZeroAndTheNextSoundPlaysAsEver)
{
    struct Case { double rate; int blockSize; };
    for (const auto c : { Case { 44100.0, 64 }, Case { 96000.0, 333 }, Case { 192000.0, 512 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.blockSize));
        juce::AudioBuffer<float> outputs[2];
        int quietFrom = 0, soundAt = 0;
        for (const bool ticking : { false, true })
        {
            Harness h;
            h.prepare (c.rate, c.blockSize);
            h.loadDecayingNoise (60000);
            h.set (ParameterIDs::hifi, 1.0f);
            h.set (ParameterIDs::drive, 12.0f);
            h.set (ParameterIDs::mix, 0.7f);

            const auto rate = static_cast<int> (c.rate);
            const auto tail = static_cast<int> (std::lround (h.processor->getTailLengthSeconds() * c.rate));
            auto left = noise (static_cast<size_t> (rate / 10), 22);
            auto right = noise (left.size(), 23);
            // The silence begins after a tenth of a second of noise, and the output has to be zero
            // once a whole reported tail has passed. From there the input stays silent for another
            // half second and 77 samples before the next sound.
            quietFrom = static_cast<int> (left.size()) + tail;
            soundAt = quietFrom + rate / 2 + 77;
            left.resize (static_cast<size_t> (soundAt + rate), 0.0f);
            right.resize (left.size(), 0.0f);
            left[static_cast<size_t> (soundAt)] = 1.0f;
            right[static_cast<size_t> (soundAt + 50)] = -1.0f;
            if (ticking)
                for (int n = quietFrom - tail / 2; n < soundAt; n += tail / 2)
                    left[static_cast<size_t> (n)] = 1.0e-30f;

            // Before the silence ends: a move of every smoothed control, and of Decay.
            const int moveAt = quietFrom + rate / 4;
            // The input is cut at moveAt and run in two parts through the same harness, so the
            // parameters change a quarter of a second into the rest while all other state
            // continues.
            outputs[ticking ? 1 : 0] = h.run (std::vector<float> (left.begin(), left.begin() + moveAt),
                                              std::vector<float> (right.begin(), right.begin() + moveAt), c.blockSize);
            h.set (ParameterIDs::mix, 0.4f);
            h.set (ParameterIDs::inputGain, 6.0f);
            h.set (ParameterIDs::outputGain, -3.0f);
            h.set (ParameterIDs::preDelay, 12.0f);
            h.set (ParameterIDs::decay, 0.5f);
            const auto rest = h.run (std::vector<float> (left.begin() + moveAt, left.end()),
                                     std::vector<float> (right.begin() + moveAt, right.end()), c.blockSize);
            auto& all = outputs[ticking ? 1 : 0];
            // The third argument keeps the samples already rendered while the buffer grows.
            // Without it the part before moveAt could be lost, and the copy below fills only what
            // follows.
            all.setSize (2, static_cast<int> (left.size()), true);
            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, moveAt, rest, ch, 0, rest.getNumSamples());
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            // Only the instance without ticks has to be exactly zero here, since the other is kept
            // awake on purpose.
            for (int n = quietFrom; n < soundAt; ++n)
                ASSERT_EQ (outputs[0].getSample (ch, n), 0.0f) << "channel " << ch << ", sample " << n;
            float difference = 0.0f;
            for (int n = soundAt; n < outputs[0].getNumSamples(); ++n)
                difference = std::max (difference, std::abs (outputs[0].getSample (ch, n) - outputs[1].getSample (ch, n)));
            EXPECT_LE (difference, 1.0e-6f) << "channel " << ch;
            // Two mute instances would also agree, so this demands audible reverb from 50 ms after
            // the sound onwards, past the direct click and the right channel's click 50 samples
            // later.
            EXPECT_GT (outputs[0].getMagnitude (ch, soundAt + static_cast<int> (c.rate / 20), static_cast<int> (c.rate / 2)), 1.0e-4f)
                << "the reverb of the sound";
        }
    }
}

TEST (SignalChain, TailDelayWithModulateOffAndOn)
{
    struct Case { double rate; bool modulate; float tail; float modulationBase; };
    const Case cases[] = {
        { 44100.0, false, 1871.6f, 901.845f },
        { 44100.0, true, 969.755f, 901.845f },
        { 48000.0, true, 2048.0f - 192.0f - 981.6f, 981.6f },
        // From 80 kHz the head's 2048 response samples last rateFactor host samples each.
        { 88200.0, false, 4096.0f - 352.8f, 1803.69f },
        { 88200.0, true, 4096.0f - 352.8f - 1803.69f, 1803.69f },
        { 96000.0, true, 4096.0f - 384.0f - 1963.2f, 1963.2f },
        { 176400.0, true, 8192.0f - 705.6f - 3607.38f, 3607.38f },
        { 192000.0, false, 8192.0f - 768.0f, 3926.4f },
        { 192000.0, true, 8192.0f - 768.0f - 3926.4f, 3926.4f },
    };

    for (const auto& c : cases)
    {
        Harness h;
        h.prepare (c.rate, 64);
        h.loadDecayingNoise();
        h.set (ParameterIDs::modulate, c.modulate ? 1.0f : 0.0f);
        std::vector<float> silence (64, 0.0f);
        h.run (silence, silence, 64);
        EXPECT_NEAR (h.processor->getEngine().getTailAlignment().getTailDelay(), c.tail, 2e-3) << c.rate << " " << c.modulate;
        EXPECT_NEAR (h.processor->getEngine().getTailAlignment().getModulationBaseDelay(), c.modulationBase, 2e-3) << c.rate;
    }

    Harness h;
    h.prepare (44100.0, 64);
    std::vector<float> silence (64, 0.0f);
    h.run (silence, silence, 64);
    EXPECT_NEAR (h.processor->getEngine().getTailAlignment().getDepthTarget(), 18.04f, 0.01f);   // +-0.409 ms
}

TEST (SignalChain, TailLinesUpWithinAMillisecondWithModulateOnAtEveryRate)
{
    // A response with nothing but a click in the tail segment: where the click comes out
    // shows the tail's total delay.
    std::vector<float> marker (8192, 0.0f);
    marker[4000] = 1.0f;
    const auto wav = makeResponseWav (marker, marker);

    for (const double rate : { 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        int position[2] {};
        for (const bool modulate : { false, true })
        {
            const int length = 20000;
            std::vector<float> click (length, 0.0f), silence (length, 0.0f);
            click[6000] = 1.0f;
            juce::AudioBuffer<float> outputs[2];
            // Renders once with the click and once with silence under equal settings, so the
            // difference contains only what the click caused. Mix is fully wet because a dry click
            // could otherwise win the peak search.
            for (int run = 0; run < 2; ++run)
            {
                Harness h;
                h.prepare (rate, 256);
                h.load (wav);
                h.set (ParameterIDs::mix, 1.0f);
                h.set (ParameterIDs::modulate, modulate ? 1.0f : 0.0f);
                outputs[run] = h.run (run == 0 ? click : silence, run == 0 ? click : silence, 256);
                ASSERT_TRUE (allFinite (outputs[run], 100.0f)) << rate;
            }
            position[modulate ? 1 : 0] = peakIndex (outputs[0], outputs[1], 0);
        }
        // The response can't come before its cause at sample 6000. This also catches a mute
        // output, for which peakIndex returns 0.
        EXPECT_GT (position[0], 6000) << rate;
        // One millisecond in whole samples, rounded down: 44 at 44.1 kHz and 192 at 192 kHz.
        EXPECT_LE (std::abs (position[1] - position[0]), static_cast<int> (rate / 1000.0)) << rate;
    }
}

TEST (SignalChain, PublishedLevelsForSilenceFullScaleAndEmptyBlocks)
{
    struct Case { float amplitude; float expectedDb; };
    // The meters have a floor of -100 dB: silence has no finite level, and 1e-6 would be -120 dB,
    // so both read -100.
    for (const auto& c : { Case { 0.0f, -100.0f }, Case { 1.0f, 0.0f }, Case { 0.5f, -6.0206f }, Case { 1e-6f, -100.0f } })
    {
        for (const int channels : { 1, 2 })
        {
            Harness h;
            h.prepare (44100.0, 512);
            std::vector<float> left (512), right (512, 0.0f);
            // The alternating sign gives the block a mean of zero, so only a meter of absolute
            // peaks reads the expected level.
            for (size_t n = 0; n < left.size(); ++n)
                left[n] = n % 2 == 0 ? c.amplitude : -c.amplitude;
            const auto out = channels == 2 ? h.run (left, right) : h.run (left, nullptr, 512);
            auto& p = *h.processor;
            EXPECT_NEAR (p.inputLevelLeft.load(), c.expectedDb, 1e-3) << c.amplitude;
            // With one channel the right input meter mirrors the left. With two, the right input
            // is silent and has to stay at the floor, whatever the left one carries.
            EXPECT_NEAR (p.inputLevelRight.load(), channels == 2 ? -100.0f : c.expectedDb, 1e-3) << c.amplitude;

            // The output expectation is taken from the rendered block itself, on the right channel
            // for stereo and the only channel for mono.
            const float outPeak = out.getMagnitude (channels - 1, 0, 512);
            const float expectedOut = outPeak > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (outPeak)) : -100.0f;
            EXPECT_FLOAT_EQ (channels == 2 ? p.outputLevelRight.load() : p.outputLevelLeft.load(), expectedOut);

            // A block with channels but no samples resets all four meters to the floor, even
            // straight after full scale.
            juce::AudioBuffer<float> empty (2, 0);
            juce::MidiBuffer midi;
            p.processBlock (empty, midi);
            for (auto* level : { &p.inputLevelLeft, &p.inputLevelRight, &p.outputLevelLeft, &p.outputLevelRight })
                EXPECT_EQ (level->load(), -100.0f);
        }
    }
}

// Unlike a block with channels and no samples, a buffer with no channels must not touch the
// meters. The loud run first moves the level away from -100 dB, so a reset would be noticed.
TEST (SignalChain, ABufferWithoutChannelsIsLeftAlone)
{
    Harness h;
    h.prepare (44100.0, 512);
    std::vector<float> loud (512, 0.5f);
    h.run (loud, loud);
    const float before = h.processor->inputLevelLeft.load();

    juce::AudioBuffer<float> none;
    juce::MidiBuffer midi;
    h.processor->processBlock (none, midi);
    EXPECT_EQ (h.processor->inputLevelLeft.load(), before);
}

// Feeds the same input and the same response to both sides, fully wet, and requires bit-equal
// results, so any state or arithmetic that treats the channels differently shows up.
TEST (SignalChain, EqualResponseChannelsGiveEqualWetOutputs)
{
    const auto response = testing_support::decayingNoise (30000, 5);
    const auto input = noise (30000, 6);
    for (const float hifi : { 0.0f, 1.0f })
    {
        Harness h;
        h.prepare (44100.0, 512);
        h.load (makeResponseWav (response, response));
        h.set (ParameterIDs::mix, 1.0f);
        h.set (ParameterIDs::hifi, hifi);
        h.set (ParameterIDs::drive, 12.0f);
        const auto out = h.run (input, input);
        int differing = 0;
        // Counting instead of stopping at the first mismatch tells how widespread a difference is.
        // NaN is unequal to itself, so it counts as differing too.
        for (int n = 0; n < out.getNumSamples(); ++n)
            differing += out.getSample (0, n) != out.getSample (1, n) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "HiFi " << hifi;
        EXPECT_GT (out.getMagnitude (0, 20000, 10000), 1e-3f);
    }
}

TEST (SignalChain, MonoInstanceOutputsTheRightHandComputation)
{
    const auto input = noise (20000, 7);
    const auto wav = makeResponseWav (testing_support::decayingNoise (20000, 8), testing_support::decayingNoise (20000, 9));
    juce::AudioBuffer<float> outputs[2];
    for (const int channels : { 1, 2 })
    {
        Harness h;
        h.prepare (44100.0, 333);
        h.load (wav);
        h.set (ParameterIDs::hifi, 1.0f);
        // Index 0 holds the mono rendering and index 1 the stereo one, both made from the same
        // input and response.
        outputs[channels - 1] = channels == 2 ? h.run (input, input, 333) : h.run (input, nullptr, 333);
    }
    for (int n = 0; n < 20000; ++n)
        ASSERT_EQ (outputs[0].getSample (0, n), outputs[1].getSample (1, n)) << n;
    // The stereo sides must really differ, or the match above could not tell the right-hand
    // computation from the left-hand one.
    EXPECT_NE (outputs[1].getSample (0, 15000), outputs[1].getSample (1, 15000));
}

// One instance per rate goes through all the block sizes in turn without a new prepare, so state
// left by one size is carried into the next. It is prepared for 8192 samples, the largest block
// used.
TEST (SignalChain, FiniteOutputAtEveryRateAndBlockSizeWithEverythingOn)
{
    const auto input = noise (12000, 10, 0.9f);
    const auto wav = makeResponseWav (testing_support::decayingNoise (30000, 13), testing_support::decayingNoise (30000, 14));

    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 40000.0, 44100.0, 48000.0, 88200.0,
                               96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        Harness h;
        h.prepare (rate, 8192);
        h.set (ParameterIDs::hifi, 1.0f);
        h.set (ParameterIDs::modulate, 1.0f);
        h.set (ParameterIDs::drive, 25.0f);
        h.set (ParameterIDs::preDelay, 80.0f);
        h.set (ParameterIDs::inputGain, 18.0f);
        h.set (ParameterIDs::outputGain, 18.0f);
        h.set (ParameterIDs::mix, 0.7f);
        h.set (ParameterIDs::decay, 0.3f);

        // Before any response the rate-change filters are in the path at every rate.
        EXPECT_TRUE (allFinite (h.run (input, input, 512), 1e4f)) << rate << " before a response";

        h.load (wav);
        for (const int blockSize : { 0, 1, 7, 64, 512, 4096, 8192 })
        {
            if (blockSize == 0)
            {
                juce::AudioBuffer<float> empty (2, 0);
                juce::MidiBuffer midi;
                h.processor->processBlock (empty, midi);
                EXPECT_EQ (h.processor->outputLevelLeft.load(), -100.0f);
                continue;
            }
            EXPECT_TRUE (allFinite (h.run (input, input, blockSize), 1e4f)) << rate << " block " << blockSize;
        }
    }
}

// Latency is 1.5 ms in whole samples, 144 at 96 kHz. The rate filter's column fits g = tan(pi *
// 20000 / rate): at 48 kHz that is tan(75 degrees) = 3.7321. The other two are so small that they
// simply halve from 48 to 96 kHz.
TEST (SignalChain, PreparedCoefficientsAndLatencyFollowTheRate)
{
    struct Case { double rate; int latency; float dcBlockerG; float hifiHighpassG; float rateFilterG; };
    const Case cases[] = {
        { 44100.0, 66, 1.8522e-4f, 1.5672e-3f, 6.7988f },
        { 48000.0, 72, 1.7017e-4f, 1.4399e-3f, 3.7321f },
        { 96000.0, 144, 8.5085e-5f, 7.1995e-4f, 0.7673f },
    };
    for (const auto& c : cases)
    {
        Harness h;
        h.prepare (c.rate, 512);
        auto& p = *h.processor;
        EXPECT_EQ (p.getLatencySamples(), c.latency);
        // The tolerance is a thousandth of the expected value, because the coefficients range from
        // below 1e-4 to almost 7 and one absolute tolerance could not suit them all.
        EXPECT_NEAR (p.getEngine().getDriveDcBlocker().g, c.dcBlockerG, c.dcBlockerG * 1e-3f) << c.rate;
        EXPECT_NEAR (p.getEngine().getHiFiHighpass().g, c.hifiHighpassG, c.hifiHighpassG * 1e-3f) << c.rate;
        EXPECT_NEAR (p.getEngine().getInputRateFilter().g, c.rateFilterG, c.rateFilterG * 1e-3f) << c.rate;
        EXPECT_FLOAT_EQ (p.getEngine().getHiFiHighpass().k, std::sqrt (2.0f));
    }
}

// Everything runs per sample and the parameters hold still, so the host's block size must not
// change a single output bit: not where convolver blocks complete in batches within a span,
// not where a host block is longer than a span, not with the rate-change filters in the path.
TEST (SignalChain, OutputDoesNotDependOnTheHostBlockSize)
{
    const auto left = noise (23000, 31, 0.5f), right = noise (23000, 32, 0.5f);
    const auto wav = makeResponseWav (testing_support::decayingNoise (40000, 33), testing_support::decayingNoise (40000, 34));

    for (const double rate : { 44100.0, 96000.0 })
    {
        // Every rendering gets a new instance prepared for its own block size. With Modulate on,
        // bit-equal output also requires the oscillator to start from the same state each time.
        const auto render = [&] (int blockSize)
        {
            Harness h;
            h.prepare (rate, blockSize);
            h.load (wav);
            h.set (ParameterIDs::hifi, 1.0f);
            h.set (ParameterIDs::modulate, 1.0f);
            h.set (ParameterIDs::drive, 9.0f);
            h.set (ParameterIDs::decay, 0.6f);
            h.set (ParameterIDs::mix, 0.8f);
            return h.run (left, &right, blockSize);
        };

        const auto reference = render (1);
        // Sizes of 2048 and 2049 sit on either side of a boundary, 7 and 511 divide no power of
        // two evenly, and 8192 is the longest block. All are held against single-sample
        // processing.
        for (const int blockSize : { 7, 64, 511, 2048, 2049, 8192 })
        {
            const auto output = render (blockSize);
            // Comparing bytes is stricter than comparing floats: it tells 0 from -0 and does not
            // reject equal NaN patterns.
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (std::memcmp (reference.getReadPointer (c), output.getReadPointer (c), sizeof (float) * left.size()), 0)
                    << rate << " Hz, block " << blockSize << ", channel " << c;
        }
    }
}

// The reported tail must be long enough in every case, and in the hot case also not more than a
// quarter of a second too long.
TEST (SignalChain, ReportedTailCoversWhatTheLongestResponseRings)
{
    // "RA-500 (Slow)" rings longest of the catalogue at the default settings. Quiet: the
    // defaults with the longest pre-delay. Hot: every gain up, wet only, where the tail runs
    // into the end of the response window.
    constexpr int longestRinging = 34;
    // The threshold is 10^-4.5, about 3.16e-5 in sample amplitude.
    const float minus90dB = std::pow (10.0f, -90.0f / 20.0f);

    struct Case { double rate; bool hot; };
    for (const auto c : { Case { 44100.0, false }, Case { 44100.0, true }, Case { 96000.0, false }, Case { 96000.0, true } })
    {
        SCOPED_TRACE (juce::String (c.rate) + (c.hot ? " Hz, hot" : " Hz, defaults"));
        Harness h;
        // The skip leaves the whole test, not just this case, and comes before the response is
        // loaded by its index.
        if (h.processor->impulseResponses.size() != ImpulseResponseCatalogue::numEntries)
            GTEST_SKIP() << "responses not in this build";
        h.prepare (c.rate, 512);
        h.processor->loadImpulseResponseAt (longestRinging);
        h.set ("Pre Delay", 80.0f);
        if (c.hot)
        {
            h.set ("Mix", 1.0f);
            h.set ("Input Gain", 18.0f);
            h.set ("Output Gain", 18.0f);
        }

        // Settle the smoothers and the fresh drive stage's offset, then an impulse.
        const auto settle = static_cast<size_t> (2.0 * c.rate);
        h.run (std::vector<float> (settle), std::vector<float> (settle));
        const double tail = h.processor->getTailLengthSeconds();
        // One second more than the reported tail is rendered, so that ringing beyond it can be
        // seen and measured.
        std::vector<float> impulse (static_cast<size_t> ((tail + 1.0) * c.rate));
        impulse[0] = 1.0f;
        const auto out = h.run (impulse, impulse);

        int last = -1;
        // Searches backwards and ends at the first sample above the threshold on either channel,
        // which is the last loud one. If none is found, last stays -1 and the ringing time becomes
        // 0.
        for (int n = out.getNumSamples(); --n >= 0 && last < 0;)
            if (std::abs (out.getSample (0, n)) > minus90dB || std::abs (out.getSample (1, n)) > minus90dB)
                last = n;

        // Adding one turns an index into a duration: a last loud sample at 44099 means exactly 1 s
        // at 44.1 kHz.
        const double ringing = (last + 1) / c.rate;
        EXPECT_LE (ringing, tail);
        if (c.hot)
        {
            EXPECT_GT (ringing, tail - 0.25) << "the reported tail is longer than anything rings";
        }
    }
}

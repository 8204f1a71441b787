/*
 * Checks the signal-processing blocks one at a time by two means: against figures worked out
 * independently, and, where a block also has a run, span or lane form, against its own per-sample
 * step. For the first, a sine or an impulse goes through the block and its level or samples are
 * compared with a closed form. For the second, two objects with the same settings get the same
 * input, one by each path, and must agree in output and in the state they end with. Span and lane
 * forms work between construction and store(), so the tests call store() before they look at the
 * block itself again.
 */
#include "processor/DelayLineSpan.h"
#include "processor/HarmonicShaper.h"
#include "processor/HiFiComb.h"
#include "processor/ModulationLfo.h"
#include "processor/RateChangeFilter.h"
#include "processor/SmoothedValue.h"
#include "processor/StereoShelf.h"
#include "processor/StereoSvf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
    constexpr double twoPi = 6.283185307179586;

    // Compares floats by representation, which is stricter than ==: 0.0f and -0.0f differ here,
    // and a NaN equals itself when its bits do. The memcpy reads the bits without breaking the
    // aliasing rules.
    std::uint32_t bitsOf (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    /** Steady-state gain in dB of a per-sample process at one frequency (sine in, peak out). */
    double gainDb (const std::function<float (float)>& process, double frequency, double rate)
    {
        // The first second is fed but not measured, so the start-up transient, and whatever a
        // previous call left in the same filter, has died away before the peak is taken.
        const int settle = static_cast<int> (rate);   // one second
        const int measure = static_cast<int> (rate / 2);
        double peak = 0.0;
        for (int n = 0; n < settle + measure; ++n)
        {
            const auto x = static_cast<float> (std::sin (twoPi * frequency * n / rate));
            const float y = process (x);
            if (n >= settle)
                peak = std::max (peak, static_cast<double> (std::abs (y)));
        }
        // The input's amplitude is 1, so the output peak is the gain itself: a peak of 0.708 gives
        // -3 dB. The peak is read from samples, not between them, so a frequency with few distinct
        // phases reads slightly low. At 20 kHz and 96 kHz there are 24 phases, an error of at most
        // 0.07 dB.
        return 20.0 * std::log10 (peak);
    }
}

TEST (SmoothedValue, MovesOnePercentPerStepWithAboutHundredSampleTimeConstant)
{
    // Each step covers 1 % of the distance still left: 0 + 0.01 * 1 = 0.01, then 0.01 + 0.01 *
    // 0.99 = 0.0199.
    SmoothedValue s { 0.0f, 1.0f };
    EXPECT_FLOAT_EQ (s.next(), 0.01f);
    EXPECT_FLOAT_EQ (s.next(), 0.0199f);
    for (int n = 2; n < 100; ++n)
        s.next();
    // Two steps were taken above and 98 in the loop, so the remaining distance is 0.99 to the
    // power 100, about 0.366.
    EXPECT_NEAR (s.current, 1.0 - std::pow (0.99, 100), 1e-5);   // about 63 %

    SmoothedValue held { 0.25f, 0.25f };
    EXPECT_EQ (held.next(), 0.25f);
}

TEST (SmoothedValue, ARunGivesTheStepsBitForBitThroughSettlingAndAfter)
{
    // Rises that stop short of the target and land on it, a fall, from and to zero, and
    // runs that begin settled or settle in their middle.
    struct Case { float from, to; };
    // The step from -0.0f to 0.0f is a case of its own because only a comparison of bits can tell
    // whether both paths treat the sign of zero alike.
    for (const auto c : { Case { 0.0f, 1.0f }, Case { 1.0f, 0.0f }, Case { -0.0f, 0.0f }, Case { 0.3f, 0.3f },
                          Case { 3.52f, 0.0625f }, Case { 7.943282f, 1.0f }, Case { 1.0e-30f, -2.5f } })
    {
        // Both objects live through all six runs without a restart, 8118 steps in total, so the
        // later runs begin where the earlier ones ended.
        SmoothedValue stepped { c.from, c.to }, run { c.from, c.to };
        std::vector<float> values (3000);
        for (const int length : { 1, 64, 2048, 3000, 3000, 5 })
        {
            run.next (values.data(), length);
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (bitsOf (values[static_cast<size_t> (i)]), bitsOf (stepped.next()))
                    << c.from << " to " << c.to << ", sample " << i << " of a run of " << length;
            // The value left behind must match too, since the next run starts from it.
            ASSERT_EQ (bitsOf (run.current), bitsOf (stepped.current));
        }
    }
}

TEST (StereoSvf, ResponsesAtCutoffAndFarFromIt)
{
    constexpr double rate = 44100.0;
    // k sets the damping and gain the bell's height; the low-pass and high-pass rows leave gain at
    // 0. At its centre the bell's gain is 1 + gain, whatever k is, so -2.7 dB needs 10^(-2.7 / 20)
    // - 1 = -0.267.
    struct Case { const char* name; float cutoff; float k; float gain; int response; double frequency; double expectedDb; double tolerance; };
    enum { lowpass, highpass, bell };
    // Three octaves above the cutoff, 12 dB per octave would give about -36 dB. The expected
    // -38.15 dB includes the bilinear transform's warping towards Nyquist: tan(pi * 8000 / 44100)
    // / tan(pi * 1000 / 44100) is about 8.98 instead of 8, and 40 * log10(8.98) is about 38.1.
    const Case cases[] = {
        { "low-pass at its cutoff is -3 dB",    1000.0f, tpt::sqrt2, 0.0f, lowpass, 1000.0, -3.01, 0.05 },
        { "low-pass passes the bass",           1000.0f, tpt::sqrt2, 0.0f, lowpass, 50.0, 0.0, 0.02 },
        { "low-pass falls 12 dB per octave",    1000.0f, tpt::sqrt2, 0.0f, lowpass, 8000.0, -38.15, 0.3 },
        { "high-pass at its cutoff is -3 dB",   1000.0f, tpt::sqrt2, 0.0f, highpass, 1000.0, -3.01, 0.05 },
        { "high-pass passes the treble",        1000.0f, tpt::sqrt2, 0.0f, highpass, 15000.0, 0.0, 0.05 },
        { "high-pass stops the bass",           1000.0f, tpt::sqrt2, 0.0f, highpass, 62.5, -48.2, 0.5 },
        { "bell with gain 0 is transparent",    167.0f, 2.0f, 0.0f, bell, 167.0, 0.0, 1e-4 },
        { "HiFi 167 Hz bell: -2.7 dB at 167 Hz", 167.0f, 2.0f, static_cast<float> (std::pow (10.0, -0.135) - 1.0), bell, 167.0, -2.7, 0.02 },
        { "HiFi 167 Hz bell: flat at 5 kHz",    167.0f, 2.0f, static_cast<float> (std::pow (10.0, -0.135) - 1.0), bell, 5000.0, 0.0, 0.05 },
        { "HiFi 525 Hz bell: -2.15 dB at 525 Hz", 525.0f, 0.37037036f, static_cast<float> (std::pow (10.0, -0.1075) - 1.0), bell, 525.0, -2.15, 0.02 },
    };

    for (const auto& c : cases)
    {
        StereoSvf f;
        f.prepare (static_cast<float> (rate), c.cutoff);
        f.k = c.k;
        f.gain = c.gain;
        const auto process = [&] (float x)
        {
            // Only channel 1 is driven, which lets the check after the measurement show that
            // channel 0 keeps its zero state.
            switch (c.response)
            {
                case lowpass:  return f.lowpass (1, x);
                case highpass: return f.highpass (1, x);
                default:       return f.bell (1, x);
            }
        };
        EXPECT_NEAR (gainDb (process, c.frequency, rate), c.expectedDb, c.tolerance) << c.name;
        EXPECT_EQ (f.s1[0], 0.0f) << c.name << ": the other channel must not move";
    }
}

TEST (StereoSvf, CutoffAtOrAboveNyquistStaysStable)
{
    // 20 kHz lies above Nyquist at the first two rates and exactly on it at the third. An
    // unlimited tan(pi * cutoff / rate) would turn negative there, for example tan(0.625 * pi) =
    // -2.41 at 32 kHz, and a negative g makes the filter unstable; hence the check on its sign.
    for (const float rate : { 8000.0f, 32000.0f, 40000.0f })
    {
        StereoSvf f;
        f.prepare (rate, 20000.0f);
        EXPECT_GT (f.g, 0.0f);
        float peak = 0.0f;
        // The pattern 1, -0.5, -0.5 repeats every three samples and sums to zero, a steady tone at
        // a third of the rate. A stable low-pass keeps it near its input level, so a peak of 10
        // can only mean growth.
        for (int n = 0; n < 20000; ++n)
            peak = std::max (peak, std::abs (f.lowpass (0, n % 3 == 0 ? 1.0f : -0.5f)));
        EXPECT_LT (peak, 10.0f) << rate;
    }
}

TEST (StereoShelf, UnityInTheBassOnePlusGainInTheTreble)
{
    StereoShelf shelf;
    // The treble gain is 1 + gain, so 2.5 dB needs 10^(2.5 / 20) - 1 = 0.334. At the corner that
    // gives |1.167 + 0.167j| = 1.179, or 1.43 dB.
    const auto gain = static_cast<float> (std::pow (10.0, 0.125) - 1.0);
    shelf.prepare (44100.0f, 3740.0f, gain);
    const auto process = [&] (float x) { return shelf.process (0, x); };
    EXPECT_NEAR (gainDb (process, 40.0, 44100.0), 0.0, 0.01);
    EXPECT_NEAR (gainDb (process, 20000.0, 44100.0), 2.5, 0.1);
    EXPECT_NEAR (gainDb (process, 3740.0, 44100.0), 1.43, 0.05);   // |1 + G (1 + j) / 2| at the corner
}

// The chain runs its filters through the lane forms: each channel must get the scalar step's
// bits, outputs and states alike, for every response.
TEST (StereoSvf, LanesGiveTheScalarStepBitForBit)
{
    enum { lowpass, highpass, bell, shelf };
    for (const int response : { lowpass, highpass, bell, shelf })
    {
        StereoSvf scalar, vector;
        scalar.prepare (44100.0f, 167.0f);
        scalar.k = 2.0f;
        scalar.gain = -0.4f;
        StereoShelf scalarShelf, vectorShelf;
        scalarShelf.prepare (44100.0f, 3740.0f, 0.78f);
        // Copied only after the coefficients are set, so both sides start with equal settings and
        // equal state.
        vector = scalar;
        vectorShelf = scalarShelf;

        StereoSvf::Lanes svfLanes (vector);
        StereoShelf::Lanes shelfLanes (vectorShelf);
        std::uint32_t seed = 7;
        for (int n = 0; n < 3000; ++n)
        {
            // A small congruential generator that relies on unsigned wrap-around; the fixed seed
            // gives the same input on every run and for each response.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits fit a float's mantissa exactly, so dividing by 2^24 and subtracting
            // 0.5 gives values from -0.5 up to, but not including, 0.5.
            const float l = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
            // The right input differs from the left, so swapped or mixed lanes would show, and a
            // full-scale sample every 50 adds sudden jumps.
            const float r = n % 50 == 0 ? 1.0f : -0.25f * l;
            float expectedL = 0.0f, expectedR = 0.0f;
            FloatLanes got {};
            const auto lr = lanes::stereo (l, r);
            switch (response)
            {
                case lowpass:  expectedL = scalar.lowpass (0, l);  expectedR = scalar.lowpass (1, r);  got = svfLanes.lowpass (lr);  break;
                case highpass: expectedL = scalar.highpass (0, l); expectedR = scalar.highpass (1, r); got = svfLanes.highpass (lr); break;
                case bell:     expectedL = scalar.bell (0, l);     expectedR = scalar.bell (1, r);     got = svfLanes.bell (lr);     break;
                default:       expectedL = scalarShelf.process (0, l); expectedR = scalarShelf.process (1, r); got = shelfLanes.process (lr); break;
            }
            ASSERT_EQ (got[0], expectedL) << response << " at " << n;
            ASSERT_EQ (got[1], expectedR) << response << " at " << n;
        }

        // The lanes' state goes back into the filters here; the comparison below covers what 3000
        // samples have left in both integrators and in the shelf.
        svfLanes.store (vector);
        shelfLanes.store (vectorShelf);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (vector.s1[c], scalar.s1[c]);
            EXPECT_EQ (vector.s2[c], scalar.s2[c]);
            EXPECT_EQ (vectorShelf.s[c], scalarShelf.s[c]);
        }
    }
}

TEST (RateChangeFilter, PassesTheAudioBandAndRemovesImages)
{
    RateChangeFilter f;
    f.prepare (96000.0f);
    // g is tan(pi * 20000 / 96000) = tan(0.6545), about 0.767, which puts the cutoff at 20 kHz.
    EXPECT_NEAR (f.g, 0.767, 0.001);
    // process works in place on a left and right pair, so x is taken by value, overwritten and
    // returned, while a silent right channel is passed along.
    const auto left = [&] (float x) { float r = 0.0f; f.process (x, r); return x; };
    EXPECT_NEAR (gainDb (left, 1000.0, 96000.0), 0.0, 0.01);
    EXPECT_NEAR (gainDb (left, 20000.0, 96000.0), -24.1, 0.5);   // eight -3 dB sections
    EXPECT_LT (gainDb (left, 40000.0, 96000.0), -90.0);
}

TEST (HarmonicShaper, MapsZeroOneAndMinusOneAndMatchesTheCosineSeries)
{
    HarmonicShaper shaper;
    shaper.loadAmplitudes();
    shaper.evenWeight = 6.0;
    shaper.oddWeight = 1.0;

    // At 0 every odd Chebyshev polynomial is zero, so this offset comes from the even harmonics
    // alone. At 1 all polynomials are 1, and at -1 the odd ones are -1, so the next two values are
    // the even sum plus and minus the odd sum: about 0.356 and 1.039.
    EXPECT_NEAR (shaper.process (0.0f), -0.182, 0.0005);
    EXPECT_NEAR (shaper.process (1.0f), 1.3948, 0.0005);
    EXPECT_NEAR (shaper.process (-1.0f), -0.6833, 0.0005);
    // A central difference for the slope at zero. The even harmonics cancel in it, leaving the
    // small-signal gain of the odd ones.
    EXPECT_NEAR ((shaper.process (1e-3f) - shaper.process (-1e-3f)) / 2e-3, 0.900, 0.001);

    // T(n)(cos t) = cos(n t): an independent check of the recurrence and the weighting.
    for (const double t : { 0.1, 0.7, 1.3, 2.2, 3.0 })
    {
        // amplitudes[j] belongs to harmonic j + 1, which is why the parity test and the cosine
        // both use j + 1.
        double expected = 0.0;
        for (int j = 0; j < HarmonicShaper::numHarmonics; ++j)
            expected += HarmonicShaper::amplitudes[j] * ((j + 1) % 2 == 0 ? 6.0 : 1.0) * std::cos ((j + 1) * t);
        EXPECT_NEAR (shaper.process (static_cast<float> (std::cos (t))), expected, 2e-5) << t;
    }

    // The processor's span path must give each sample exactly that result, over whole groups
    // of samples and the remainder alike.
    std::vector<float> inputs;
    // The inputs go past -1 and 1 on purpose, so the two paths must also agree outside the range
    // where the cosine identity holds.
    for (float x = -1.3f; x <= 1.3f; x += 0.0071f)
        inputs.push_back (x);
    auto outputs = inputs;
    shaper.processSpan (outputs.data(), static_cast<int> (outputs.size()));
    // Guards the test itself: with a length divisible by the group size, the remainder would go
    // unchecked.
    ASSERT_NE (inputs.size() % HarmonicShaper::group, 0u);
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ (outputs[i], shaper.process (inputs[i])) << inputs[i];
}

TEST (ModulationLfo, IsASineAtItsRateWithPhaseInHalfCycles)
{
    ModulationLfo lfo;
    lfo.sampleRate = 44100.0f;
    lfo.rate = 0.635f;
    double maxError = 0.0;
    for (int n = 0; n < 200000; ++n)
    {
        // At n = 0 the expected value is 0, so next() must return the sine at the current phase
        // before moving on. 200000 samples are about 2.9 cycles, enough for the phase to wrap.
        const double expected = std::sin (twoPi * 0.635 * n / 44100.0);
        maxError = std::max (maxError, std::abs (lfo.next() - expected));
        ASSERT_GE (lfo.phase, -0.5f);
        ASSERT_LE (lfo.phase, 0.5f);
    }
    EXPECT_LT (maxError, 0.02);   // the single-precision phase drifts a little over 4.5 s
    lfo.reset();
    EXPECT_EQ (lfo.next(), 0.0);
}

TEST (HiFiComb, ImpulseReturnsAtOnceAndAShelvedCopy444SamplesLater)
{
    HiFiComb comb;
    comb.prepare (44100.0, 453);
    comb.size = 100.0f;
    comb.amount = 0.75f;

    std::vector<float> y (4000);
    for (size_t n = 0; n < y.size(); ++n)
        y[n] = comb.process (n == 0 ? 1.0f : 0.0f);

    // The delay is read after processing. Its fraction is dropped: the copy arrives at sample 444
    // with no part of it spread by interpolation.
    EXPECT_NEAR (comb.delay, 444.2752f, 1e-4f);
    EXPECT_EQ (y[0], 1.0f);
    for (size_t n = 1; n < 444; ++n)
        ASSERT_EQ (y[n], 0.0f) << n;

    // At 444 the copy's treble is halved: 0.75 - 0.5 * (0.75 - lp) with lp = 0.75 g / (g + 1).
    const double g = comb.g;
    EXPECT_NEAR (y[444], 0.75 - 0.5 * (0.75 - 0.75 * g / (g + 1.0)), 1e-6);
    double copy = 0.0;
    // The sum of an impulse response is its gain at DC. A total of 0.75 shows that the shelf
    // leaves the bass alone and that the copy comes back only once.
    for (size_t n = 444; n < y.size(); ++n)
        copy += y[n];
    EXPECT_NEAR (copy, 0.75, 1e-4);   // full level at DC

    comb.reset();
    EXPECT_EQ (comb.process (0.0f), 0.0f);
}

namespace
{
    /** Pushes and pops the same signal through two lines prepared alike, one through its own
        calls and one through a DelayLineSpan taken over in runs of the given lengths, and
        asserts that every output bit and the state handed back are the same. delayAt gives the
        delay to set before sample n, or a negative number to leave it. */
    template <typename Interpolation>
    void expectSpanMatchesLine (int maximumDelay, int numChannels, const std::vector<int>& runs,
                                const std::function<float (int)>& delayAt)
    {
        using Line = juce::dsp::DelayLine<float, Interpolation>;
        Line reference, mirrored;
        for (auto* line : { &reference, &mirrored })
        {
            line->prepare ({ 44100.0, 512, static_cast<juce::uint32> (numChannels) });
            line->setMaximumDelayInSamples (maximumDelay);
            // setDelay limits its argument to the line's current maximum, so the maximum has to be
            // set first.
            if (delayAt (0) >= 0.0f)
                line->setDelay (delayAt (0));
        }

        int n = 0;
        for (const int run : runs)
        {
            DelayLineSpan<Interpolation> span (mirrored);
            for (int i = 0; i < run; ++i, ++n)
            {
                // The delay for sample 0 was set during preparation; a negative value leaves both
                // lines as they are.
                const float delay = n > 0 ? delayAt (n) : -1.0f;
                for (int c = 0; c < numChannels; ++c)
                {
                    // The phase differs by channel and the level creeps up over 97 samples, so a
                    // read from the wrong channel or position is unlikely to match.
                    const auto x = static_cast<float> (std::sin (0.37 * n + c)) * (1.0f + 0.001f * static_cast<float> (n % 97));
                    reference.pushSample (c, x);
                    span.push (c, x);
                }
                // The delay changes after the push and before the pop, so it already applies to
                // the current sample on both sides.
                if (delay >= 0.0f)
                {
                    reference.setDelay (delay);
                    span.setDelay (delay);
                }
                for (int c = 0; c < numChannels; ++c)
                {
                    const float expected = reference.popSample (c);
                    const float got = span.pop (c);
                    ASSERT_EQ (bitsOf (got), bitsOf (expected))
                        << "sample " << n << ", channel " << c << ", delay " << reference.getDelay();
                }
            }
            span.store();
            ASSERT_EQ (mirrored.getDelay(), reference.getDelay());

            // Handed back, the line carries on with its own calls exactly where the reference is.
            for (int c = 0; c < numChannels; ++c)
            {
                reference.pushSample (c, 0.25f);
                mirrored.pushSample (c, 0.25f);
            }
            for (int c = 0; c < numChannels; ++c)
                ASSERT_EQ (bitsOf (mirrored.popSample (c)),
                           bitsOf (reference.popSample (c))) << "after run ending at " << n;
            // The extra 0.25 sample above counts as one step, so n stays equal to the number of
            // samples each channel has taken.
            ++n;
        }
    }
}

TEST (DelayLineSpan, PushAndPopGiveTheLinesOwnBits)
{
    using juce::dsp::DelayLineInterpolationTypes::Lagrange3rd;
    using juce::dsp::DelayLineInterpolationTypes::None;
    // The runs add up to 3453 samples, so the shortest lines wrap dozens of times, both within a
    // run and across a handover.
    const std::vector<int> runs { 1, 7, 333, 2048, 64, 1000 };

    struct Case { const char* name; int maximumDelay; std::function<float (int)> delayAt; };
    // Lagrange3rd reads four neighbouring samples, which makes delays near zero and at the line's
    // full length the edge cases. In the last row the delay steps from 441 to 441.7 at sample 500
    // and is left alone for the second half of every 500.
    const Case cases[] = {
        { "fixed fractional delay", 200, [] (int) { return 66.15f; } },
        { "no delay", 50, [] (int) { return 0.0f; } },
        { "under one sample", 50, [] (int) { return 0.3f; } },
        { "the longest delay the line holds", 37, [] (int) { return 37.0f; } },
        { "delay beyond the line, clamped", 37, [] (int) { return 90.5f; } },
        { "changing every sample", 950, [] (int n) { return 901.8f + 10.2f * static_cast<float> (std::sin (0.01 * n)); } },
        { "changing now and then", 3600, [] (int n) { return n % 500 < 250 ? 441.0f + static_cast<float> (n / 500) * 0.7f : -1.0f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectSpanMatchesLine<Lagrange3rd> (c.maximumDelay, 2, runs, c.delayAt);
        expectSpanMatchesLine<None> (c.maximumDelay, 1, runs, c.delayAt);
    }
}

TEST (HiFiComb, SpanGivesProcessBitForBit)
{
    HiFiComb one, other;
    for (auto* comb : { &one, &other })
    {
        comb->prepare (48000.0, 453);
        comb->size = 100.0f;
        comb->amount = 0.75f;
    }

    int n = 0;
    for (const int run : { 5, 4096, 1, 700 })
    {
        HiFiComb::Span span (other);
        for (int i = 0; i < run; ++i, ++n)
        {
            const auto x = static_cast<float> (std::sin (0.05 * n) + 0.3 * std::sin (1.7 * n));
            ASSERT_EQ (bitsOf (span.process (x)), bitsOf (one.process (x))) << n;
        }
        // After the handover both combs take one sample through process(), which shows that the
        // delay line, and not just s, was returned intact.
        span.store();
        ASSERT_EQ (other.s, one.s);
        ASSERT_EQ (other.process (0.5f), one.process (0.5f));
        ++n;
    }
}

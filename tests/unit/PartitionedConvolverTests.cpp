/*
 * Checks the convolver sample by sample against a direct time-domain sum delayed by 511 samples,
 * and against exact zeros where nothing should sound. The tests build convolvers through
 * makeConvolver, which writes a response 512 taps at a time and transforms each partition, and
 * then feed them through processSample. Signals come from fixed seeds, so a failure repeats. The
 * later tests change partitions, reset a convolver or prime it, and judge it by what it plays from
 * then on.
 */
#include "convolution/PartitionedConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
    // Output appears with the sample that completes a block of 512, so input sample 0 is first
    // heard at sample 511.
    constexpr int latency = 511;

    template <int N>
    std::unique_ptr<PartitionedConvolver<N>> makeConvolver (const std::vector<float>& response)
    {
        auto convolver = std::make_unique<PartitionedConvolver<N>>();
        for (int j = 0; j < N; ++j)
        {
            // Only the first 512 floats get taps; the other half stays as a new convolver has it.
            // A partition that was transformed before must be cleared over all 1024 first, as the
            // changed-partition test does.
            float* p = convolver->partition (j);
            for (int i = 0; i < 512; ++i)
                p[i] = response[static_cast<size_t> (512 * j + i)];
            // Has to follow the writing of the taps, since it works on what the partition holds at
            // that moment.
            convolver->transformPartition (j);
        }
        return convolver;
    }

    std::vector<float> randomSignal (size_t length, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::vector<float> v (length);
        for (auto& x : v)
            x = static_cast<float> (static_cast<double> (rng()) / 4294967295.0 * 2.0 - 1.0);
        // The C++ standard fixes the sequence of mt19937, so a seed gives the same signal with
        // every library. Dividing by 2^32 - 1 maps 0 to -1 and the largest draw to exactly 1.
        return v;
    }

    /** y(t) = sum_k h[k] x(t - 511 - k), in double precision. */
    double directOutput (const std::vector<float>& h, const std::vector<float>& x, long t)
    {
        double sum = 0.0;
        for (long k = 0; k < static_cast<long> (h.size()); ++k)
        {
            const long n = t - latency - k;
            // n only falls as k grows, so no later tap can reach the input either. For t below 511
            // this ends the sum at once with 0.
            if (n < 0)
                break;
            // Past the end of x the input is silence, but a larger k may still lead back into it,
            // so the loop must go on.
            if (n < static_cast<long> (x.size()))
                sum += static_cast<double> (h[static_cast<size_t> (k)]) * x[static_cast<size_t> (n)];
        }
        return sum;
    }

    template <int N>
    void expectMatchesDirectConvolution (size_t inputLength, int numChecks)
    {
        const auto h = randomSignal (512 * N, 1);
        const auto x = randomSignal (inputLength, 2);
        auto convolver = makeConvolver<N> (h);

        // The last output that can be non-zero is at inputLength + 512 * N + 509, so the run ends
        // with 514 samples of silence that the random checks can also hit.
        std::vector<float> y (inputLength + 512 * N + 1024);
        for (size_t n = 0; n < y.size(); ++n)
            y[n] = convolver->processSample (n < x.size() ? x[n] : 0.0f);

        double maxError = 0.0, maxMagnitude = 0.0;
        std::mt19937 rng (3);
        for (int c = 0; c < numChecks; ++c)
        {
            // Each check costs up to 512 * N products, 217088 of them for 424 partitions, so
            // random positions are compared instead of the whole output.
            const long t = static_cast<long> (rng() % y.size());
            const double expected = directOutput (h, x, t);
            maxError = std::max (maxError, std::abs (expected - y[static_cast<size_t> (t)]));
            maxMagnitude = std::max (maxMagnitude, std::abs (expected));
        }
        // The error is measured against the loudest expected output, not per sample, as outputs
        // near zero would make a per-sample ratio meaningless.
        EXPECT_LT (maxError / maxMagnitude, 1e-5);
    }
}

TEST (PartitionedConvolver, MatchesDirectConvolutionHead)
{
    expectMatchesDirectConvolution<4> (6000, 3000);
}

TEST (PartitionedConvolver, MatchesDirectConvolutionTail)
{
    // The input is 3000 samples longer than the response, so even the last partition meets real
    // input.
    expectMatchesDirectConvolution<424> (512 * 424 + 3000, 150);
}

TEST (PartitionedConvolver, ImpulseReturnsTheResponseAfter511Samples)
{
    const auto h = randomSignal (512 * 4, 7);
    auto convolver = makeConvolver<4> (h);

    for (int n = 0; n < 511 + 512 * 4 + 600; ++n)
    {
        const float y = convolver->processSample (n == 0 ? 1.0f : 0.0f);
        if (n < latency)
        {
            ASSERT_EQ (y, 0.0f) << n;
        }
        else if (n - latency < 512 * 4)
        {
            ASSERT_NEAR (y, h[static_cast<size_t> (n - latency)], 1e-6f) << n;
        }
    }
}

TEST (PartitionedConvolver, FirstOutputsAreZeroWhateverTheInput)
{
    // 511 samples never complete a block, so nothing computed from the input can have come out yet
    // and the comparison can be exact.
    auto convolver = makeConvolver<4> (randomSignal (2048, 11));
    const auto x = randomSignal (511, 12);
    for (float v : x)
        ASSERT_EQ (convolver->processSample (v), 0.0f);
}

TEST (PartitionedConvolver, OutputIsExactlyZeroAfterNPlusOneBlockSteps)
{
    // With N = 4 the last possible product falls at 1535 + 2047 + 511 = 4093, and the silence is
    // checked from 4095. Zero is expected exactly, not nearly: no rounding residue may linger.
    constexpr int N = 4;
    auto convolver = makeConvolver<N> (randomSignal (512 * N, 5));
    const auto x = randomSignal (512 * 3, 6);

    int n = 0;
    for (; n < 512 * 3; ++n)
        convolver->processSample (x[static_cast<size_t> (n)]);

    // The last block holding input completed at the third block step; the output computed
    // from block step 3 + N + 1 onward is returned from the sample after that step.
    const int firstSilentSample = 512 * (3 + N + 1) - 1;
    for (; n < firstSilentSample + 3000; ++n)
    {
        const float y = convolver->processSample (0.0f);
        if (n >= firstSilentSample)
        {
            ASSERT_EQ (y, 0.0f) << n;
        }
    }
}

TEST (PartitionedConvolver, ChangedPartitionTakesEffectAtNextBlockStep)
{
    auto convolver = makeConvolver<4> (std::vector<float> (2048, 0.0f));

    // A unit impulse at sample 0, with partition 1 carrying a single tap at 512 + 0 written
    // after the first block step: it must reach the output at 511 + 512.
    for (int n = 0; n < 512; ++n)
        convolver->processSample (n == 0 ? 1.0f : 0.0f);

    float* p = convolver->partition (1);
    std::fill (p, p + 1024, 0.0f);
    p[0] = 0.5f;
    // The impulse's block was completed at sample 511, and partition 1 first applies to it in the
    // step that ends at sample 1023, so a change made between the two is still in time.
    convolver->transformPartition (1);

    for (int n = 512; n < 2048; ++n)
    {
        const float y = convolver->processSample (0.0f);
        EXPECT_NEAR (y, n == 511 + 512 ? 0.5f : 0.0f, 1e-6f) << n;
    }
}

TEST (PartitionedConvolver, ResetClearsHistoryAndPartitions)
{
    auto convolver = makeConvolver<4> (randomSignal (2048, 9));
    // 1000 samples leave 488 in an unfinished block and computed output not yet returned; reset
    // has to drop both.
    for (int n = 0; n < 1000; ++n)
        convolver->processSample (1.0f);

    convolver->reset();
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (convolver->partition (j)[i], 0.0f);

    for (int n = 0; n < 4000; ++n)
        ASSERT_EQ (convolver->processSample (0.0f), 0.0f);
}

namespace
{
    /** A convolver primed with the input's last samples plays on exactly as one that has taken
        all of it, for the given lengths of input (which fix its place in the block). */
    template <int N>
    void expectPrimedPlaysAsIfItHadPlayedAll (const std::vector<size_t>& lengths)
    {
        const auto response = randomSignal (512 * N, 21);
        const auto input = randomSignal (*std::max_element (lengths.begin(), lengths.end()) + 1500, 22);
        for (const auto length : lengths)
        {
            auto played = makeConvolver<N> (response);
            auto primed = makeConvolver<N> (response);
            for (size_t n = 0; n < length; ++n)
                played->processSample (input[n]);

            // Silence before the input, where it is shorter than the convolver's memory
            const int phase = static_cast<int> (length % 512);
            const auto needed = static_cast<size_t> (PartitionedConvolver<N>::primeLength (phase));
            std::vector<float> last (needed, 0.0f);
            // Filled from the back, so the newest sample sits last whatever the length. With
            // length 0 nothing is copied and the convolver is primed with silence.
            for (size_t i = 0; i < std::min (needed, length); ++i)
                last[needed - 1 - i] = input[length - 1 - i];
            primed->prime (last.data(), phase);

            // 1500 samples cross at least two block steps, so the primed history is used as well
            // as the output already waiting.
            for (size_t n = length; n < length + 1500; ++n)
                ASSERT_EQ (primed->processSample (input[n]), played->processSample (input[n])) << "input of " << length << ", sample " << n;
        }
    }
}

// A new response is made ready by priming its convolvers with the recent input instead of
// letting them fill up while it plays unheard.
TEST (PartitionedConvolver, PrimedWithTheRecentInputItPlaysAsIfItHadPlayedAll)
{
    // The lengths cover no input, both sides of a block step, input shorter than the 2048 taps and
    // input longer than them.
    expectPrimedPlaysAsIfItHadPlayedAll<4> ({ 0, 1, 511, 512, 1000, 512 * 5 + 300, 512 * 6 + 511 });
    expectPrimedPlaysAsIfItHadPlayedAll<24> ({ 700, 512 * 30 + 64 });
}

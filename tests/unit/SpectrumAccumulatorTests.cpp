#include "convolution/PartitionedConvolver.h"
#include "convolution/SpectrumAccumulator.h"
#include "support/ModelConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace
{
    // Owns one buffer from PFFFT's aligned allocator, since its SIMD code needs aligned data.
    // Copying is deleted because two owners would free the same pointer. The contents are
    // uninitialised until the test writes them.
    struct AlignedFloats
    {
        explicit AlignedFloats (size_t n) : size (n), data (static_cast<float*> (pffft_aligned_malloc (n * sizeof (float)))) {}
        ~AlignedFloats() { pffft_aligned_free (data); }
        AlignedFloats (const AlignedFloats&) = delete;
        AlignedFloats& operator= (const AlignedFloats&) = delete;
        size_t size;
        float* data;
    };

    // With withZeros about one value in five becomes a zero, half of them negative. The later
    // memcmp tells 0.0f from -0.0f, so a path that loses the sign of a zero fails.
    void fill (AlignedFloats& v, std::mt19937& rng, float scale, bool withZeros)
    {
        std::normal_distribution<float> normal;
        for (size_t i = 0; i < v.size; ++i)
            v.data[i] = withZeros && rng() % 5 == 0 ? (rng() % 2 ? 0.0f : -0.0f) : normal (rng) * scale;
    }

    struct PffftSetup
    {
        PFFFT_Setup* setup = pffft_new_setup (1024, PFFFT_REAL);
        ~PffftSetup() { pffft_destroy_setup (setup); }
    };
}

// Other code reproduces the convolver with PFFFT's own call; the fast path must not move a bit.
TEST (SpectrumAccumulator, MatchesPffftBitForBit)
{
    // scaleA applies to the ring and scaleB to the partitions. count is the number of partitions,
    // and batch the number of accumulators filled by one call.
    struct Case { int count, batch, ringSize, firstSlot; float scaleA, scaleB; bool zeros, startNonZero, flushDenormals; };
    // At scales 1e-18 and 1e-19 products lie near 1e-37; the factor 1/1024 takes them to about
    // 1e-40, under the smallest normal float of about 1.2e-38. Those scales run both with and
    // without flushing.
    const Case cases[] = {
        { 1, 1, 1, 0, 1.0f, 1.0f, false, false, false },
        { 2, 1, 2, 0, 1.0f, 1.0f, true, true, false },
        { 4, 2, 5, 3, 300.0f, 1e-3f, false, false, true },          // wraps around the ring
        { 424, 1, 427, 426, 1.0f, 0.01f, true, false, true },
        { 424, 4, 427, 425, 1.0f, 0.01f, false, true, false },
        { 424, 3, 427, 0, 1e-18f, 1e-19f, false, true, false },     // products below the normal range
        { 424, 4, 427, 200, 1e-18f, 1e-19f, false, true, true },
        { 37, 2, 40, 39, 1e15f, 1e16f, false, false, false },       // products near overflow
    };
    PffftSetup fft;
    std::mt19937 rng (7);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "count " << c.count << " batch " << c.batch << " scales " << c.scaleA << "/" << c.scaleB);
        AlignedFloats ring (static_cast<size_t> (1024 * c.ringSize)), partitions (static_cast<size_t> (1024 * c.count));
        // Sized for maxBatch accumulators even when the batch is smaller, so the final memcmp also
        // covers the accumulators that this case does not pass in.
        AlignedFloats expected (1024 * SpectrumAccumulator::maxBatch), actual (expected.size);
        fill (ring, rng, c.scaleA, c.zeros);
        fill (partitions, rng, c.scaleB, c.zeros);
        // The non-zero start runs from -0.005 to 0.007, which shows up a path that overwrites the
        // accumulators instead of adding to them.
        for (size_t i = 0; i < expected.size; ++i)
            expected.data[i] = c.startNonZero ? static_cast<float> (i % 13) * 1e-3f - 0.005f : 0.0f;
        std::memcpy (actual.data, expected.data, expected.size * sizeof (float));

        int firstSlots[SpectrumAccumulator::maxBatch];
        float* expectedAccumulators[SpectrumAccumulator::maxBatch];
        float* actualAccumulators[SpectrumAccumulator::maxBatch];
        for (int b = 0; b < c.batch; ++b)
        {
            // Slots fall by one along the batch: firstSlot 3 with batch 2 gives 4, then 3. With
            // firstSlot 425 and batch 4 they begin at 428, so starting numbers beyond the 427-slot
            // ring are part of the input.
            firstSlots[b] = c.firstSlot + c.batch - 1 - b;
            expectedAccumulators[b] = expected.data + 1024 * b;
            actualAccumulators[b] = actual.data + 1024 * b;
        }

        // Both calls sit in one lambda so that they run under the same floating-point mode; a
        // difference in denormal handling between them would change bits.
        const auto run = [&]
        {
            SpectrumAccumulator::multiplyAccumulateReference (fft.setup, ring.data, c.ringSize, firstSlots, c.batch,
                                                              partitions.data, c.count, expectedAccumulators, 1.0f / 1024.0f);
            SpectrumAccumulator::multiplyAccumulate (fft.setup, ring.data, c.ringSize, firstSlots, c.batch,
                                                     partitions.data, c.count, actualAccumulators, 1.0f / 1024.0f);
        };
        if (c.flushDenormals)
        {
            const juce::ScopedNoDenormals noDenormals;
            run();
        }
        else
        {
            run();
        }
        EXPECT_EQ (std::memcmp (expected.data, actual.data, expected.size * sizeof (float)), 0);
    }
    RecordProperty ("wideVectors", SpectrumAccumulator::usesWideVectors() ? "yes" : "no");
}

// The convolver takes a block's sum in slices, and the fast path keeps its own layout between
// them. Whichever path each slice takes and wherever the sum is read on the way, every bin must
// end as PFFFT's own calls would leave it.
TEST (SpectrumAccumulator, RunningSumTakenInSlicesMatchesPffft)
{
    struct Slice { int first, count; bool wide; float gain; bool readAfter; };
    const std::vector<std::vector<Slice>> cases = {
        // The older products of a block as they are spread over 64-sample host blocks.
        { { 0, 56, true, 1, false }, { 56, 56, true, 1, false }, { 112, 56, true, 1, false }, { 168, 64, true, 1, false },
          { 232, 56, true, 1, false }, { 288, 64, true, 1, false }, { 352, 72, true, 1, true } },
        // The wide path turned off and on under a sum already begun.
        { { 0, 5, true, 1, false }, { 5, 7, false, 1, false }, { 12, 1, true, 1, true }, { 13, 3, true, 1, false } },
        // A partition's product taken out and put back, as a rewrite does, the sum read between.
        { { 0, 9, true, 1, true }, { 4, 1, true, -1, true }, { 4, 1, true, 1, false }, { 9, 4, false, 1, false },
          { 13, 2, true, 1, false } },
    };
    constexpr int ringSize = 427, firstSlot = 400;   // the slots wrap around the ring
    constexpr float scale = 1.0f / 1024.0f;
    PffftSetup fft;
    std::mt19937 rng (5);
    AlignedFloats ring (1024 * ringSize), partitions (1024 * 424), expected (1024);
    fill (ring, rng, 1.0f, true);
    fill (partitions, rng, 0.01f, true);

    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE (testing::Message() << "case " << c);
        SpectrumAccumulator::RunningSum sum;
        for (int i = 0; i < 1024; ++i)
            expected.data[i] = sum.values[i] = static_cast<float> (i % 13) * 1e-3f - 0.005f;

        for (const auto& s : cases[c])
        {
            const float* p = partitions.data + 1024 * s.first;
            float* e = expected.data;
            const int slot = firstSlot + s.first;
            SpectrumAccumulator::multiplyAccumulateReference (fft.setup, ring.data, ringSize, &slot, 1, p, s.count, &e, s.gain * scale);
            SpectrumAccumulator::allowWideVectors (s.wide);
            SpectrumAccumulator::multiplyAccumulateInto (fft.setup, ring.data, ringSize, slot, p, s.count, sum, s.gain * scale);
            if (s.readAfter)
            {
                EXPECT_EQ (std::memcmp (expected.data, SpectrumAccumulator::spectrum (sum), 1024 * sizeof (float)), 0);
            }
        }
        EXPECT_EQ (std::memcmp (expected.data, SpectrumAccumulator::spectrum (sum), 1024 * sizeof (float)), 0);
    }
    SpectrumAccumulator::allowWideVectors (true);
}

namespace
{
    template <int N>
    void expectSameSamplesAsModel (size_t length)
    {
        std::mt19937 rng (11);
        std::normal_distribution<float> normal;
        std::vector<float> h (512 * N);
        for (auto& v : h)
            v = normal (rng) * 0.05f;

        auto model = std::make_unique<testing_support::ModelConvolver<N>> (h);
        auto convolver = std::make_unique<PartitionedConvolver<N>>();
        for (int j = 0; j < N; ++j)
        {
            std::copy_n (h.begin() + 512 * j, 512, convolver->partition (j));
            convolver->transformPartition (j);
        }

        // Spans of every kind: single samples, spans within a block, spans completing one to
        // six blocks (more than one batch), in whatever alignment the previous spans left.
        std::vector<float> x (length), expected (length), actual (length);
        for (size_t n = 0; n < length; ++n)
        {
            x[n] = normal (rng) * 0.3f;
            expected[n] = model->processSample (x[n]);
        }
        const int spans[] = { 1, 0, 300, 211, 1, 512, 1024, 7, 2048, 3000, 1535, 2049, 64, 511 };
        size_t n = 0;
        for (size_t s = 0; n < length; ++s)
        {
            const auto span = std::min (static_cast<size_t> (spans[s % std::size (spans)]), length - n);
            if (s % 5 == 4)
                for (size_t i = 0; i < span; ++i)
                    actual[n + i] = convolver->processSample (x[n + i]);
            else
                convolver->process (x.data() + n, actual.data() + n, static_cast<int> (span));
            n += span;
        }
        EXPECT_EQ (std::memcmp (expected.data(), actual.data(), length * sizeof (float)), 0);
    }
}

// The ring wraps many times, sums are spread over spans of every size and block steps come one
// at a time or in batches; a deque summed whole, one sample at a time, must see the same samples.
TEST (SpectrumAccumulator, ConvolverGivesTheModelsSamplesExactly)
{
    // Both paths: the wide one where the CPU has it, and the plain one every CPU takes otherwise.
    for (const bool wide : { true, false })
    {
        SCOPED_TRACE (wide ? "wide vectors allowed" : "plain path");
        SpectrumAccumulator::allowWideVectors (wide);
        expectSameSamplesAsModel<4> (512 * 23 + 100);
        // 430 blocks exceed the 424 partitions, so even the last partition meets real input before
        // the signal ends.
        expectSameSamplesAsModel<424> (512 * 430 + 100);
    }
    // The setting is static and outlives this test, so it is put back for whatever runs next in
    // the process.
    SpectrumAccumulator::allowWideVectors (true);
}

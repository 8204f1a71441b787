#include "convolution/DecayShaper.h"
#include "support/ModelConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr int windowLength = ResponseWindow::length;

    /** Four convolvers and a stored response, as the processor holds them. */
    struct Fixture
    {
        std::unique_ptr<HeadConvolver> headLeft = std::make_unique<HeadConvolver>();
        std::unique_ptr<HeadConvolver> headRight = std::make_unique<HeadConvolver>();
        std::unique_ptr<TailConvolver> tailLeft = std::make_unique<TailConvolver>();
        std::unique_ptr<TailConvolver> tailRight = std::make_unique<TailConvolver>();
        std::vector<float> left, right;
        DecayShaper shaper;

        explicit Fixture (float value = 1.0f) : left ((size_t) windowLength, value), right ((size_t) windowLength, value)
        {
            for (int n = 0; n < windowLength; ++n)
                right[(size_t) n] = value * (n % 3 == 0 ? -1.0f : 0.5f);
        }

        ResponseWindow window() { return { *headLeft, *headRight, *tailLeft, *tailRight }; }

        void advance (int numSamples, float decay)
        {
            shaper.advance (numSamples, decay, left.data(), right.data(), window());
        }

        /** Sample n of the left window as the partitions now hold it. */
        float leftSample (int n)
        {
            auto w = window();
            const float* spectrum = w.leftPartition (n / 512);
            auto* setup = pffft_new_setup (1024, PFFFT_REAL);
            auto* buffer = static_cast<float*> (pffft_aligned_malloc (1024 * sizeof (float)));
            std::copy (spectrum, spectrum + 1024, buffer);
            pffft_transform (setup, buffer, buffer, nullptr, PFFFT_BACKWARD);
            const float value = buffer[n % 512] / 1024.0f;
            pffft_aligned_free (buffer);
            pffft_destroy_setup (setup);
            return value;
        }
    };

    /** The envelope at response sample m as the shaper accumulates it. */
    float accumulatedGain (float decay, int m)
    {
        const float factor = std::exp ((decay - 1.0f) / 8000.0f);
        float gain = 1.0f;
        for (int i = 0; i < m; ++i)
            gain = factor * gain;
        return gain;
    }
}

TEST (DecayShaper, DecayZeroEnvelopeAcrossTheWindow)
{
    Fixture f;
    f.advance (13696 - 1, 0.0f); // every group of the pass rebuilt, counter not yet wrapped

    for (int m : { 0, 511, 512, 2048, 44100, 100000, 219135 })
    {
        const float expected = accumulatedGain (0.0f, m);
        EXPECT_NEAR (f.leftSample (m), expected, 1e-6 * 1.0 + 1e-5 * expected) << m;
    }
    EXPECT_NEAR (accumulatedGain (0.0f, 44100), std::exp (-44100.0 / 8000.0), 1e-4);
    EXPECT_NEAR (accumulatedGain (0.0f, 219135), 1.3e-12, 0.2e-12);
}

TEST (DecayShaper, DecayOneLeavesTheResponseUnchanged)
{
    Fixture f (0.25f);
    f.advance (13696, 1.0f);
    EXPECT_EQ (f.shaper.envelopeGain, 1.0f);
    for (int m : { 0, 3000, 219135 })
        EXPECT_NEAR (f.leftSample (m), 0.25f, 1e-6f) << m;
}

TEST (DecayShaper, CounterWrapsAndTheNextGroupStartsAtUnity)
{
    Fixture f (0.5f);
    f.shaper.rebuildCounter = 13695;
    f.shaper.envelopeGain = 0.125f;

    f.advance (1, 0.0f);
    EXPECT_EQ (f.shaper.rebuildCounter, 0u);
    EXPECT_EQ (f.shaper.envelopeGain, 1.0f);

    f.advance (1, 0.0f);
    EXPECT_EQ (f.shaper.rebuildCounter, 1u);
    EXPECT_NEAR (f.leftSample (0), 0.5f, 1e-6f);
}

TEST (DecayShaper, BlockSizeDoesNotChangeWhichGroupsAreRebuilt)
{
    Fixture small, large;
    const int total = 13696 + 5000;

    for (int n = 0; n < total; ++n)
        small.advance (1, 0.3f);
    for (int n = 0; n < total; n += 4096)
        large.advance (std::min (4096, total - n), 0.3f);

    EXPECT_EQ (small.shaper.rebuildCounter, large.shaper.rebuildCounter);
    EXPECT_EQ (small.shaper.envelopeGain, large.shaper.envelopeGain);
    for (int position = 0; position < ResponseWindow::numPositions; ++position)
    {
        const float* a = small.window().leftPartition (position);
        const float* b = large.window().leftPartition (position);
        ASSERT_TRUE (std::equal (a, a + 1024, b)) << position;
    }
}

TEST (DecayShaper, ALargeBlockRebuildsItsGroupsUpFront)
{
    Fixture f (1.0f);
    f.advance (4096, 0.0f); // groups 0 to 31, i.e. positions 0 to 127

    EXPECT_NE (f.window().leftPartition (127)[0], 0.0f);
    EXPECT_EQ (f.window().leftPartition (128)[0], 0.0f);
    EXPECT_EQ (f.shaper.rebuildCounter, 4096u);
}

namespace
{
    bool sameWindow (Fixture& a, Fixture& b)
    {
        auto wa = a.window(), wb = b.window();
        for (int position = 0; position < ResponseWindow::numPositions; ++position)
            if (std::memcmp (wa.leftPartition (position), wb.leftPartition (position), 1024 * sizeof (float)) != 0
                || std::memcmp (wa.rightPartition (position), wb.rightPartition (position), 1024 * sizeof (float)) != 0)
                return false;
        return true;
    }

    /** A shaper that has seen nothing before: it rebuilds every group it reaches. */
    void freshPass (Fixture& fresh, float decay)
    {
        fresh.advance (13696, decay);
    }
}

// With "Decay" standing still a group is not rebuilt again; the partitions must then hold
// exactly what a rebuild would have written, and a reset or a new factor must force one.
TEST (DecayShaper, SkippedRebuildsLeaveExactlyWhatARebuildWouldWrite)
{
    Fixture f (0.3f);

    f.advance (13696, 0.6f);
    {
        Fixture fresh (0.3f);
        freshPass (fresh, 0.6f);
        EXPECT_TRUE (sameWindow (f, fresh)) << "first pass";

        f.advance (13696 - 5, 0.6f);   // groups skipped
        fresh.advance (13696 - 5, 0.6f);
        EXPECT_TRUE (sameWindow (f, fresh)) << "steady pass";
        EXPECT_EQ (f.shaper.envelopeGain, fresh.shaper.envelopeGain);
        f.advance (5, 0.6f);
    }

    // A new factor part way through a pass, on a shaper whose groups all look up to date,
    // then the old factor again over a whole pass.
    f.advance (6000, 0.6f);
    f.advance (13696 - 6000, 0.25f);
    {
        Fixture fresh (0.3f);
        fresh.advance (6000, 0.6f);
        fresh.advance (13696 - 6000, 0.25f);
        EXPECT_TRUE (sameWindow (f, fresh)) << "factor changed mid-pass";
    }
    f.advance (13696, 0.6f);
    {
        Fixture fresh (0.3f);
        freshPass (fresh, 0.6f);
        EXPECT_TRUE (sameWindow (f, fresh)) << "factor changed back";
    }

    // A reset clears partitions: the next pass must rebuild even with the same factor.
    f.tailLeft->reset();
    f.advance (13696, 0.6f);
    {
        Fixture fresh (0.3f);
        freshPass (fresh, 0.6f);
        EXPECT_TRUE (sameWindow (f, fresh)) << "after a reset";
    }
}

namespace
{
    /** Runs the fixture's four convolvers in host blocks of the given sizes (cycled), the shaper
        rebuilding under a "Decay" that moves every block, beside models that sum each block
        whole from the partitions as they stand when it completes. Returns the largest
        difference over the peak output. */
    double spreadAgainstWholeSums (const std::vector<int>& blockSizes, int total)
    {
        Fixture f;
        std::mt19937 rng (5);
        std::normal_distribution<float> normal;
        for (int n = 0; n < windowLength; ++n)
        {
            const auto decayNow = static_cast<float> (std::exp (-n / 30000.0));
            f.left[(size_t) n] = normal (rng) * 0.05f * decayNow;
            f.right[(size_t) n] = normal (rng) * 0.05f * decayNow;
        }

        using testing_support::ModelConvolver;
        ModelConvolver<4> headLeft ([&] (int j) { return f.headLeft->partition (j); });
        ModelConvolver<4> headRight ([&] (int j) { return f.headRight->partition (j); });
        ModelConvolver<424> tailLeft ([&] (int j) { return f.tailLeft->partition (j); });
        ModelConvolver<424> tailRight ([&] (int j) { return f.tailRight->partition (j); });

        std::vector<float> x (8192), y (8192);
        double worst = 0.0, peak = 0.0;
        std::uniform_real_distribution<float> decay (0.0f, 1.0f);
        for (int done = 0, b = 0; done < total; ++b)
        {
            const int count = std::min (blockSizes[(size_t) b % blockSizes.size()], total - done);
            f.advance (count, decay (rng));
            for (int n = 0; n < count; ++n)
                x[(size_t) n] = normal (rng) * 0.3f;

            const auto compare = [&] (auto& convolver, auto& model)
            {
                convolver.process (x.data(), y.data(), count);
                for (int n = 0; n < count; ++n)
                {
                    const double expected = model.processSample (x[(size_t) n]);
                    worst = std::max (worst, std::abs (expected - y[(size_t) n]));
                    peak = std::max (peak, std::abs (expected));
                }
            };
            compare (*f.headLeft, headLeft);
            compare (*f.headRight, headRight);
            compare (*f.tailLeft, tailLeft);
            compare (*f.tailRight, tailRight);
            done += count;
        }
        EXPECT_GT (peak, 0.1);
        return worst / peak;
    }
}

// The older products of a block are summed while it fills, and the shaper rewrites partitions
// meanwhile: a block's output must still be the one its partitions give when it completes,
// never part old, part new, whatever the host's block size.
TEST (DecayShaper, RewritesWhileABlockIsPartlySummedGiveTheWholeSum)
{
    const std::vector<std::vector<int>> cases { { 1 }, { 32 }, { 64 }, { 100 }, { 512 }, { 4096 }, { 1, 511, 3, 64, 700, 2048, 17, 4096, 5 } };
    for (const auto& sizes : cases)
        EXPECT_LT (spreadAgainstWholeSums (sizes, 13696 + 8000), 1e-6) << "first block size " << sizes.front();
}

// Convolution engine cost. Per-sample figures are "ns per sample" (items = samples); the
// *CompletingSample benchmarks time only the one sample in 512 that does the block's work.
#include "convolution/PartitionedConvolver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

#include <memory>
#include <random>
#include <vector>

namespace
{
    // Builds a convolver with N partitions of 512 coefficients. The generator is made anew from
    // seed 1 on each call, so two convolvers of the same N hold equal coefficients and runs can be
    // compared.
    template <int N>
    std::unique_ptr<PartitionedConvolver<N>> makeFilledConvolver()
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        auto c = std::make_unique<PartitionedConvolver<N>>();
        for (int j = 0; j < N; ++j)
        {
            for (int i = 0; i < 512; ++i)
                c->partition (j)[i] = dist (rng) * 0.01f;
            // Runs only after all 512 samples of partition j are written, because the transform
            // works from what is stored there.
            c->transformPartition (j);
        }
        return c;
    }

    // The seed is fixed, so each call gives the same sequence and a shorter one is the start of a
    // longer one: noise (512) equals the first 512 values of noise (4096).
    std::vector<float> noise (size_t n)
    {
        std::mt19937 rng (2);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> v (n);
        for (auto& x : v) x = dist (rng);
        return v;
    }
}

template <int N>
static void BM_ConvolverPerSample (benchmark::State& state)
{
    auto conv = makeFilledConvolver<N>();
    // The length must stay a power of two for the mask n & 4095 to wrap: n = 4096 reads x[0]
    // again. It is also eight blocks of 512, so the input repeats on a block boundary.
    const auto x = noise (4096);
    size_t n = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (conv->processSample (x[n & 4095]));
        ++n;
    }
    // One iteration is one sample, so the iteration count is the item count.
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()));
}
BENCHMARK_TEMPLATE (BM_ConvolverPerSample, 424);

static void BM_FourConvolverSetPerSample (benchmark::State& state)
{
    // Two heads of 4 partitions and two tails of 424 make a stereo pair of (4 + 424) * 512 =
    // 219136 taps a channel.
    auto hl = makeFilledConvolver<4>();
    auto hr = makeFilledConvolver<4>();
    auto tl = makeFilledConvolver<424>();
    auto tr = makeFilledConvolver<424>();
    const auto x = noise (4096);
    size_t n = 0;
    for (auto _ : state)
    {
        const float s = x[n & 4095];
        // All four take the same number of samples, so their blocks complete on the same iteration
        // and the average spreads that work over 512 samples.
        benchmark::DoNotOptimize (hl->processSample (s) + hr->processSample (s)
                                  + tl->processSample (s) + tr->processSample (s));
        ++n;
    }
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()));
}
BENCHMARK (BM_FourConvolverSetPerSample);

static void BM_FourConvolverSetCompletingSample (benchmark::State& state)
{
    auto hl = makeFilledConvolver<4>();
    auto hr = makeFilledConvolver<4>();
    auto tl = makeFilledConvolver<424>();
    auto tr = makeFilledConvolver<424>();
    const auto x = noise (512);
    for (auto _ : state)
    {
        state.PauseTiming();
        // 511 untimed samples and the timed one make 512, so each iteration ends at the block
        // position where it began. With another count the timed sample would drift off the
        // completing one.
        for (int i = 0; i < 511; ++i)
        {
            hl->processSample (x[(size_t) i]); hr->processSample (x[(size_t) i]);
            tl->processSample (x[(size_t) i]); tr->processSample (x[(size_t) i]);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize (hl->processSample (0.5f) + hr->processSample (0.5f)
                                  + tl->processSample (0.5f) + tr->processSample (0.5f));
    }
}
BENCHMARK (BM_FourConvolverSetCompletingSample);

// The head segment is short enough that a plain direct-form FIR is a fair comparison.
BENCHMARK_TEMPLATE (BM_ConvolverPerSample, 4);

static void BM_DirectFormHeadBaselinePerSample (benchmark::State& state)
{
    // 2048 taps are 4 partitions of 512, the same length as the four-partition convolver measured
    // above.
    constexpr int taps = 2048;
    const auto h = noise (taps);
    std::vector<float> line (2 * taps, 0.0f); // doubled so the dot product never wraps
    const auto x = noise (4096);
    size_t n = 0;
    int pos = 0;
    for (auto _ : state)
    {
        // The position runs downwards: 0 becomes 2047, then 2046, and so on to 0. The newest
        // sample is thus at pos with older ones after it, and l[k] is the input of k samples ago.
        pos = (pos == 0 ? taps : pos) - 1;
        // Both copies must be written together. The highest read is at 2047 + 2047 = 4094, inside
        // the 4096 floats of the line.
        line[(size_t) pos] = line[(size_t) (pos + taps)] = x[n & 4095];
        float acc = 0.0f;
        const float* l = line.data() + pos;
        for (int k = 0; k < taps; ++k)
            acc += h[(size_t) k] * l[k];
        benchmark::DoNotOptimize (acc);
        ++n;
    }
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()));
}
BENCHMARK (BM_DirectFormHeadBaselinePerSample);

// One block step's multiply-accumulates for both tail convolvers (848 spectrum pairs, 6.9 MB),
// PFFFT's own call against our bit-identical loop, interleaved in one run.
static void BM_MultiplyAccumulateVsPffft (benchmark::State& state)
{
    constexpr int pairs = 2 * 424;
    const size_t floats = static_cast<size_t> (pairs) * SpectrumAccumulator::spectrumSize;
    // PFFFT works on SIMD-aligned buffers, so these come from its own allocator and must go back
    // through pffft_aligned_free.
    auto* a = static_cast<float*> (pffft_aligned_malloc (floats * sizeof (float)));
    auto* b = static_cast<float*> (pffft_aligned_malloc (floats * sizeof (float)));
    auto* acc = static_cast<float*> (pffft_aligned_malloc (1024 * sizeof (float)));
    const auto x = noise (floats);
    std::copy (x.begin(), x.end(), a);
    std::copy (x.rbegin(), x.rend(), b);
    PFFFT_Setup* setup = pffft_new_setup (1024, PFFFT_REAL);

    const auto clock = [] { return std::chrono::steady_clock::now(); };
    std::chrono::duration<double> reference {}, ours {};
    const int half = pairs / 2;
    for (auto _ : state)
    {
        // Each iteration times the reference and then our loop, so a change in clock speed or
        // machine load touches both sums.
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto start = clock();
            // Clearing is inside the timed span of both passes, and it keeps the sums from growing
            // from one iteration to the next.
            std::fill_n (acc, 1024, 0.0f);
            const auto run = pass == 0 ? &SpectrumAccumulator::multiplyAccumulateReference
                                       : &SpectrumAccumulator::multiplyAccumulate;
            const int first = 0;
            // The two calls take 424 pairs each, the second from the middle of both arrays, and
            // add into the same acc. PFFFT's transforms are unscaled, so a forward and backward
            // pair of size 1024 needs the factor 1/1024.
            run (setup, a, half, &first, 1, b, half, &acc, 1.0f / 1024.0f);
            run (setup, a + floats / 2, half, &first, 1, b + floats / 2, half, &acc, 1.0f / 1024.0f);
            benchmark::DoNotOptimize (acc[3]);
            (pass == 0 ? reference : ours) += clock() - start;
        }
    }
    const auto steps = static_cast<double> (state.iterations());
    state.counters["pffft_us"] = reference.count() / steps * 1e6;
    state.counters["ours_us"] = ours.count() / steps * 1e6;
    state.counters["speedup"] = reference.count() / ours.count();
    // Counts the bytes of the two spectrum arrays only, not the traffic to acc.
    state.counters["ours_GBps"] = static_cast<double> (2 * floats * sizeof (float)) * steps / ours.count() / 1e9;
    state.SetLabel (SpectrumAccumulator::usesWideVectors() ? "AVX2" : "reference only");

    pffft_destroy_setup (setup);
    pffft_aligned_free (acc);
    pffft_aligned_free (b);
    pffft_aligned_free (a);
}
BENCHMARK (BM_MultiplyAccumulateVsPffft)->Unit (benchmark::kMicrosecond);

// The floor under any block step on this machine: both tails' spectra (6.9 MB) must be read
// once per 512 samples. Streams the same amount from two arrays, as the multiply-accumulate
// does, and turns the rate into the ceiling it sets: realtime factor at 44.1 kHz and the
// least share of a 64-frame deadline that a block-completing buffer can take.
static void BM_SpectrumStreamingBound (benchmark::State& state)
{
    constexpr size_t floatsPerStream = 2 * 424 * 1024;
    auto* a = static_cast<float*> (pffft_aligned_malloc (floatsPerStream * sizeof (float)));
    auto* b = static_cast<float*> (pffft_aligned_malloc (floatsPerStream * sizeof (float)));
    // Filling the arrays before the loop touches each page, so first-use page faults do not land
    // in the timing.
    std::fill_n (a, floatsPerStream, 1.0f);
    std::fill_n (b, floatsPerStream, 2.0f);

    const auto clock = [] { return std::chrono::steady_clock::now(); };
    std::chrono::duration<double> elapsed {};
    for (auto _ : state)
    {
        const auto start = clock();
       #if defined(__SSE2__) || defined(_M_X64)
        // Four separate sums keep the additions from waiting on one another. A step reads 8 floats
        // from each array, and 868352 is a multiple of 8, so nothing is left over. The aligned
        // loads rely on the PFFFT allocator.
        __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (size_t i = 0; i < floatsPerStream; i += 8)
        {
            s0 = _mm_add_ps (s0, _mm_load_ps (a + i));
            s1 = _mm_add_ps (s1, _mm_load_ps (a + i + 4));
            s2 = _mm_add_ps (s2, _mm_load_ps (b + i));
            s3 = _mm_add_ps (s3, _mm_load_ps (b + i + 4));
        }
        // Joining all four sums gives each load a use, so the compiler cannot drop any of them.
        benchmark::DoNotOptimize (_mm_add_ps (_mm_add_ps (s0, s1), _mm_add_ps (s2, s3)));
       #else
        float sum = 0.0f;
        for (size_t i = 0; i < floatsPerStream; ++i)
            sum += a[i] + b[i];
        benchmark::DoNotOptimize (sum);
       #endif
        elapsed += clock() - start;
    }

    const double secondsPerBlockStep = elapsed.count() / static_cast<double> (state.iterations());
    state.counters["GBps"] = 2.0 * floatsPerStream * sizeof (float) / secondsPerBlockStep / 1e9;
    state.counters["blockStep_us"] = secondsPerBlockStep * 1e6;
    // There are 44100 / 512 = 86.1 block steps in a second of audio, so a step of 1 ms would give
    // a ceiling of about 11.6 times realtime.
    state.counters["ceiling_xRealtime_44k"] = 1.0 / (secondsPerBlockStep * 44100.0 / 512.0);
    // 64 frames last 1.451 ms, so a step of 0.5 ms would take about 34 percent of the deadline.
    state.counters["floor_completing64Pct"] = 100.0 * secondsPerBlockStep / (64.0 / 44100.0);

    pffft_aligned_free (b);
    pffft_aligned_free (a);
}
BENCHMARK (BM_SpectrumStreamingBound)->Unit (benchmark::kMicrosecond);

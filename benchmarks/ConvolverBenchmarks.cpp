// Convolution engine cost. Per-sample figures are "ns per sample" (items = samples); the
// *CompletingSample benchmarks time only the one sample in 512 that does the block's work.
#include "convolution/PartitionedConvolver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <memory>
#include <random>
#include <vector>

namespace
{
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
            c->transformPartition (j);
        }
        return c;
    }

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
    const auto x = noise (4096);
    size_t n = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (conv->processSample (x[n & 4095]));
        ++n;
    }
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()));
}
BENCHMARK_TEMPLATE (BM_ConvolverPerSample, 424);

static void BM_FourConvolverSetPerSample (benchmark::State& state)
{
    auto hl = makeFilledConvolver<4>();
    auto hr = makeFilledConvolver<4>();
    auto tl = makeFilledConvolver<424>();
    auto tr = makeFilledConvolver<424>();
    const auto x = noise (4096);
    size_t n = 0;
    for (auto _ : state)
    {
        const float s = x[n & 4095];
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
    constexpr int taps = 2048;
    const auto h = noise (taps);
    std::vector<float> line (2 * taps, 0.0f); // doubled so the dot product never wraps
    const auto x = noise (4096);
    size_t n = 0;
    int pos = 0;
    for (auto _ : state)
    {
        pos = (pos == 0 ? taps : pos) - 1;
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
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto start = clock();
            std::fill_n (acc, 1024, 0.0f);
            const auto run = pass == 0 ? &SpectrumAccumulator::multiplyAccumulateReference
                                       : &SpectrumAccumulator::multiplyAccumulate;
            const int first = 0;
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
    state.counters["ours_GBps"] = static_cast<double> (2 * floats * sizeof (float)) * steps / ours.count() / 1e9;
    state.SetLabel (SpectrumAccumulator::usesWideVectors() ? "AVX2" : "reference only");

    pffft_destroy_setup (setup);
    pffft_aligned_free (acc);
    pffft_aligned_free (b);
    pffft_aligned_free (a);
}
BENCHMARK (BM_MultiplyAccumulateVsPffft)->Unit (benchmark::kMicrosecond);

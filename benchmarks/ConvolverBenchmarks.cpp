// Convolution engine cost. Per-sample figures are "ns per sample" (items = samples); the
// *CompletingSample benchmarks time only the one sample in 512 that does the block's work.
#include "convolution/PartitionedConvolver.h"

#include <benchmark/benchmark.h>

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

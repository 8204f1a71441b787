// Cost of switching responses (decode + resample + 856 partition transforms) and of the
// decay shaper's rebuilding per 128 host samples.
#include "processor/PluginProcessor.h"
#include "support/SyntheticResponse.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

static void BM_LoadImpulseResponse (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    // As long as the default entry, so the decode and resampling cost is realistic.
    const SyntheticResponse response (306592, SyntheticResponse::noise);
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    processor->setRateAndBufferSizeDetails (rate, 512);
    processor->prepareToPlay (rate, 512);

    for (auto _ : state)
        processor->loadImpulseResponse (response.entry());

    state.counters["ms_per_load"] = benchmark::Counter (static_cast<double> (state.iterations()) * 1e3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_LoadImpulseResponse)->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond);

// Arg 0: "Decay" moving, so every group is rebuilt; arg 1: standing still, groups skipped.
static void BM_DecayShaperAdvance128 (benchmark::State& state)
{
    auto headLeft = std::make_unique<HeadConvolver>();
    auto headRight = std::make_unique<HeadConvolver>();
    auto tailLeft = std::make_unique<TailConvolver>();
    auto tailRight = std::make_unique<TailConvolver>();
    std::vector<float> left (ResponseWindow::length, 0.1f), right (ResponseWindow::length, -0.1f);
    DecayShaper shaper;
    const bool moving = state.range (0) == 0;

    float decay = 0.5f;
    for (auto _ : state)
    {
        if (moving)
            decay = decay == 0.5f ? 0.6f : 0.5f;
        shaper.advance (128, decay, left.data(), right.data(), { *headLeft, *headRight, *tailLeft, *tailRight });
    }
    state.SetLabel (moving ? "decay moving" : "decay still");
}
BENCHMARK (BM_DecayShaperAdvance128)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

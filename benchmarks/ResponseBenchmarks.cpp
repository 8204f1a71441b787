// Cost of switching responses (decode + resample + 856 partition transforms), of generating a
// design, and of the decay shaper's rebuilding per 128 host samples.
#include "convolution/MemoryPages.h"
#include "processor/PluginProcessor.h"
#include "springgen/Design.h"
#include "springgen/Generator.h"
#include "support/SyntheticResponse.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

static void BM_LoadImpulseResponse (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    // As long as the default entry, so the decode and resampling cost is realistic.
    const SyntheticResponse responses[] { { 306592, SyntheticResponse::noise }, { 306591, SyntheticResponse::noise } };
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    processor->setRateAndBufferSizeDetails (rate, 512);
    processor->prepareToPlay (rate, 512);

    // Two in turn: the response already loaded is never loaded again.
    int next = 0;
    for (auto _ : state)
        processor->loadImpulseResponse (responses[next++ % 2].entry());

    state.counters["ms_per_load"] = benchmark::Counter (static_cast<double> (state.iterations()) * 1e3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_LoadImpulseResponse)->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond);

// A design's control turned while audio plays in 64-sample blocks at real-time pace: the time
// until the new response starts to fade in (generated, resampled and handed over) and until it
// plays alone, in milliseconds (medians).
static void BM_DesignChangeToPlaying (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    auto design = quillon::springgen::designOf (quillon::springgen::catalogue()[23]);
    processor->setDesign (design);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now();
    const auto block = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f, blockSize);
        processor->processBlock (buffer, midi);
        deadline += std::chrono::microseconds (static_cast<long long> (blockSize * 1.0e6 / rate));
        std::this_thread::sleep_until (deadline);
    };

    std::vector<double> toFade, toAlone;
    for (auto _ : state)
    {
        // Playing: a change is then handed over, not installed.
        for (int b = 0; b < 50; ++b)
            block();
        design.lengthMs = design.lengthMs < 40.0 ? design.lengthMs + 1.0 : 20.0;
        const auto turned = Clock::now();
        processor->setDesign (design);
        bool fading = false;
        while (processor->isChangingResponse())
        {
            block();
            if (! fading && processor->getEngine().convolvers().isFading())
            {
                fading = true;
                toFade.push_back (std::chrono::duration<double, std::milli> (Clock::now() - turned).count());
            }
        }
        toAlone.push_back (std::chrono::duration<double, std::milli> (Clock::now() - turned).count());
    }

    const auto median = [] (std::vector<double> v)
    {
        std::nth_element (v.begin(), v.begin() + static_cast<long> (v.size() / 2), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["ms_to_fade_in"] = median (toFade);
    state.counters["ms_to_play_alone"] = median (toAlone);
}
BENCHMARK (BM_DesignChangeToPlaying)->Iterations (7)->Unit (benchmark::kMillisecond);

// The spring generator alone, as a design's control moves: HR-12's own unit (two springs), and a
// design on it with four. Timed against its plain form (each spring alone in two lanes, no AVX2)
// in the same run; both give the same floats.
static void BM_GenerateSprings (benchmark::State& state)
{
    namespace sg = quillon::springgen;
    const auto& base = sg::catalogue()[23];
    auto design = sg::designOf (base);
    design.springs = 4;
    const sg::SpringUnit unit = state.range (0) == 0 ? base : sg::unitFor (*sg::validated (design));
    sg::Workspace workspace;
    sg::StereoResponse response;
    sg::render (unit, sg::kFileRate, workspace, response);

    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> plain {}, ours {};
    for (auto _ : state)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto start = Clock::now();
            if (pass == 0)
            {
                const sg::NarrowLanes narrow;
                sg::render (unit, sg::kFileRate, workspace, response);
            }
            else
            {
                sg::render (unit, sg::kFileRate, workspace, response);
            }
            benchmark::DoNotOptimize (response.left.data());
            (pass == 0 ? plain : ours) += Clock::now() - start;
        }
    }
    const auto renders = static_cast<double> (state.iterations());
    state.counters["plain_ms"] = plain.count() / renders * 1e3;
    state.counters["ours_ms"] = ours.count() / renders * 1e3;
    state.counters["speedup"] = plain.count() / ours.count();
    state.SetLabel (std::to_string (unit.numSprings) + " springs" + (sg::hasWideVectors() ? ", AVX2" : ""));
}
BENCHMARK (BM_GenerateSprings)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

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

// Where the time of a change goes before the audio thread can take the new set, stage by
// stage, each as a share of the whole (milliseconds too): generating a design, decoding and
// resampling with the 856 partition transforms, the decay shaper's pass that shapes it for the
// current Decay, and bringing its signal up to date from the feed history (the forward
// transforms of 850 blocks and the sums that are due). Arg: 0 an entry, 1 a design, 2 a design
// after a pause, its working memory handed back to the system as the loader does when idle.
static void BM_ChangeStages (benchmark::State& state)
{
    namespace sg = quillon::springgen;
    constexpr double rate = 48000.0;
    const bool design = state.range (0) != 0;
    const bool afterPause = state.range (0) == 2;
    const SyntheticResponse entry (306592, SyntheticResponse::noise);
    ResponseSource source { entry.entry(), std::nullopt };
    if (design)
        source.design = sg::designOf (sg::catalogue()[23]);

    ResponseDecoder::Scratch scratch;
    auto set = std::make_unique<ConvolverSet>();
    const std::vector<float> history (static_cast<size_t> (ConvolverSet::warmLength (511)), 0.1f);
    sg::Workspace workspace;
    sg::StereoResponse generated;

    using Clock = std::chrono::steady_clock;
    const auto ms = [] (Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli> (b - a).count(); };
    // A design decoded again is only resampled from the floats the decoder kept: its generation
    // is timed on its own.
    ResponseDecoder::decode (source, rate, *set, scratch);
    double generating = 0.0, decoding = 0.0, shaping = 0.0, warming = 0.0;
    for (auto _ : state)
    {
        if (afterPause)
        {
            workspace.forEachArray ([] (void* data, std::size_t bytes) { MemoryPages::release (data, bytes); });
            scratch.releasePages();
        }
        const auto t0 = Clock::now();
        if (design)
            sg::render (sg::unitFor (*source.design), sg::kFileRate, workspace, generated);
        const auto t1 = Clock::now();
        set->clearAll();
        ResponseDecoder::decode (source, rate, *set, scratch);
        const auto t2 = Clock::now();
        set->decayShaper.advance (static_cast<int> (DecayShaper::passLength), 0.5f, set->responseLeft, set->responseRight, set->window());
        const auto t3 = Clock::now();
        set->warm (history.data(), history.data(), 300);
        const auto t4 = Clock::now();
        generating += ms (t0, t1);
        decoding += ms (t1, t2);
        shaping += ms (t2, t3);
        warming += ms (t3, t4);
        benchmark::DoNotOptimize (set->tailLeft.partition (0));
    }

    const auto n = static_cast<double> (state.iterations());
    const double total = generating + decoding + shaping + warming;
    state.counters["generate_ms"] = generating / n;
    state.counters["decode_ms"] = decoding / n;
    state.counters["shape_ms"] = shaping / n;
    state.counters["warm_ms"] = warming / n;
    state.counters["generate_share"] = generating / total;
    state.counters["decode_share"] = decoding / total;
    state.counters["shape_share"] = shaping / total;
    state.counters["warm_share"] = warming / total;
}
BENCHMARK (BM_ChangeStages)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// Many instances on one audio thread, as a host runs one track's chain or many tracks on one
// core: every host callback processes one block in each instance, back to back. Instances
// prepared together complete their 512-sample partitions on the same callback, which is where a
// convolver that does a period's work at once drops out.
//
// Counters, over every callback of the run (medians of the repetitions): WorstPct and MedianPct,
// the dearest and the median callback as a percentage of its deadline (block / rate); WorstOverMedian;
// LateBlocks, the callbacks that took longer than their deadline; P99Pct, the callback that 99 %
// of them beat. With changes, one instance after another changes its response as soon as the
// last change is over: the callbacks run while new responses are built, caught up and faded in. CpuDearestPhasePct: the callbacks grouped by their place in the convolvers'
// 512-sample period, the dearest group's median CPU time: the period's spike, if there is one,
// without the noise of single callbacks. The same by the thread's own
// CPU time (Cpu...): what the code costs, without the time another process or the machine took
// the core away, which on a busy machine decides the wall-clock worst.
#include "../tests/support/ProcessorHarness.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace
{
    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
    }

    double quantile (std::vector<double> v, double q)
    {
        const auto k = static_cast<long> (q * static_cast<double> (v.size() - 1));
        std::nth_element (v.begin(), v.begin() + k, v.end());
        return v[static_cast<size_t> (k)];
    }

    double median (std::vector<double> v) { return quantile (std::move (v), 0.5); }

    /** Real-time priority where the system grants it, as a host's audio thread has; restored after. */
    struct RealtimePriority
    {
        int policy = SCHED_OTHER;
        sched_param previous {};
        bool raised = false;

        RealtimePriority()
        {
            pthread_getschedparam (pthread_self(), &policy, &previous);
            sched_param param {};
            param.sched_priority = sched_get_priority_min (SCHED_FIFO) + 10;
            raised = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
        }

        ~RealtimePriority()
        {
            if (raised)
                pthread_setschedparam (pthread_self(), policy, &previous);
        }
    };
}

static void BM_ManyInstances (benchmark::State& state)
{
    const auto instances = static_cast<int> (state.range (0));
    const auto rate = static_cast<double> (state.range (1));
    const auto blockSize = static_cast<int> (state.range (2));
    const auto seconds = static_cast<double> (state.range (3));
    const bool changing = state.range (4) != 0;
    const double deadline = blockSize / rate;
    const auto callbacks = static_cast<int> (seconds * rate / blockSize);

    // One response for all, as a user puts the same spring on several tracks: a decaying tail
    // over the whole window, Decay and Modulate as a user would leave them.
    const auto wav = testing_support::makeResponseWav (testing_support::decayingNoise (219136, 21, 40000.0),
                                                       testing_support::decayingNoise (219136, 22, 40000.0));
    // What the changes switch to and back from, one instance after another.
    const auto otherWav = testing_support::makeResponseWav (testing_support::decayingNoise (219136, 23, 40000.0),
                                                            testing_support::decayingNoise (219136, 24, 40000.0));
    const ImpulseResponseEntry entries[] { { wav.getData(), static_cast<int> (wav.getSize()) },
                                           { otherWav.getData(), static_cast<int> (otherWav.getSize()) } };
    int changes = 0;
    std::vector<std::unique_ptr<testing_support::Harness>> hosts;
    for (int i = 0; i < instances; ++i)
    {
        auto h = std::make_unique<testing_support::Harness>();
        h->prepare (rate, blockSize);
        h->load (wav);
        h->set (ParameterIDs::decay, 0.6f);
        h->set (ParameterIDs::modulate, 1.0f);
        hosts.push_back (std::move (h));
    }

    std::vector<juce::AudioBuffer<float>> buffers (static_cast<size_t> (instances), juce::AudioBuffer<float> (2, blockSize));
    const auto input = testing_support::noise (static_cast<size_t> (blockSize) * 64, 7, 0.3f);
    juce::MidiBuffer midi;

    struct Cost { double wall, cpu; };
    int callback = 0;
    const auto runCallback = [&]
    {
        const auto offset = static_cast<size_t> (callback++ % 64) * static_cast<size_t> (blockSize);
        for (auto& b : buffers)
            for (int ch = 0; ch < 2; ++ch)
                b.copyFrom (ch, 0, input.data() + offset, blockSize);

        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < instances; ++i)
            hosts[static_cast<size_t> (i)]->processor->processBlock (buffers[static_cast<size_t> (i)], midi);
        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        return Cost { wall, threadCpuSeconds() - cpuStart };
    };

    // A host has played for a while before the blocks that count: every page touched, the
    // reverb's tail full, a decay pass done.
    for (int c = 0; c < static_cast<int> (rate / blockSize); ++c)
        runCallback();

    struct Figures { std::vector<double> worstPct, p99Pct, medianPct, late; } wall, cpu;
    const auto record = [deadline] (Figures& figures, std::vector<double>& times)
    {
        figures.worstPct.push_back (100.0 * *std::max_element (times.begin(), times.end()) / deadline);
        figures.late.push_back (static_cast<double> (std::count_if (times.begin(), times.end(), [deadline] (double t) { return t > deadline; })));
        figures.medianPct.push_back (100.0 * median (times) / deadline);
        figures.p99Pct.push_back (100.0 * quantile (times, 0.99) / deadline);
    };

    // Callbacks per convolver period: from 80 kHz up the convolvers take one sample in two or four.
    const int period = 512 * (rate >= 160000.0 ? 4 : rate >= 80000.0 ? 2 : 1) / blockSize;
    std::vector<std::vector<double>> phaseCpu (static_cast<size_t> (std::max (1, period)));

    RealtimePriority priority;
    for (auto _ : state)
    {
        std::vector<double> wallTimes, cpuTimes;
        for (int c = 0; c < callbacks; ++c)
        {
            if (changing && ! hosts[static_cast<size_t> (changes % instances)]->processor->isChangingResponse())
            {
                ++changes;
                hosts[static_cast<size_t> (changes % instances)]->processor->loadImpulseResponse (entries[(changes / instances) % 2]);
            }
            const auto phase = static_cast<size_t> (callback) % phaseCpu.size();
            const auto cost = runCallback();
            wallTimes.push_back (cost.wall);
            cpuTimes.push_back (cost.cpu);
            phaseCpu[phase].push_back (cost.cpu);
        }
        record (wall, wallTimes);
        record (cpu, cpuTimes);
    }

    double dearestPhase = 0.0;
    for (const auto& times : phaseCpu)
        dearestPhase = std::max (dearestPhase, median (times));
    state.counters["CpuDearestPhasePct"] = 100.0 * dearestPhase / deadline;

    for (const auto& [prefix, figures] : { std::pair { "", &wall }, std::pair { "Cpu", &cpu } })
    {
        const std::string p (prefix);
        state.counters[p + "WorstPct"] = median (figures->worstPct);
        state.counters[p + "MedianPct"] = median (figures->medianPct);
        state.counters[p + "P99Pct"] = median (figures->p99Pct);
        state.counters[p + "WorstOverMedian"] = median (figures->worstPct) / median (figures->medianPct);
        state.counters[p + "LateBlocks"] = median (figures->late);
    }
    state.counters["Callbacks"] = callbacks;
    state.counters["Changes"] = changes;
    state.counters["Realtime"] = priority.raised ? 1 : 0;
}
BENCHMARK (BM_ManyInstances)
    ->ArgNames ({ "instances", "rate", "block", "seconds", "changes" })
    ->Args ({ 1, 48000, 64, 3, 0 })
    ->Args ({ 8, 48000, 64, 3, 0 })
    ->Args ({ 16, 48000, 64, 3, 0 })
    ->Args ({ 1, 192000, 32, 20, 0 })
    ->Args ({ 1, 48000, 64, 3, 1 })
    ->Args ({ 8, 48000, 64, 3, 1 })
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

// The machine's own share of the worst callback: constant work over as many megabytes as eight
// instances stream (a slice of 64 MB per callback, sized to about a fifth of the deadline), timed
// the same way. Its worst callback and late count are what this machine does to any audio
// thread, whatever the plug-in does (a virtual machine's memory housekeeping stalls a process
// whose pages it walks).
static void BM_ManyInstancesMachineFloor (benchmark::State& state)
{
    constexpr double deadline = 64.0 / 48000.0;
    constexpr size_t slice = 65536, slices = 256;
    std::vector<float> a (slice * slices, 1.0f), b (slice * slices, 0.5f);
    std::vector<double> worstPct, medianPct, late;
    float sink = 0.0f;
    RealtimePriority priority;
    for (auto _ : state)
    {
        std::vector<double> times;
        for (size_t c = 0; c < 2250; ++c)
        {
            const auto start = std::chrono::steady_clock::now();
            float acc = 0.0f;
            for (size_t i = (c % slices) * slice; i < (c % slices + 1) * slice; ++i)
                acc += a[i] * b[i];
            sink += acc;
            times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
        worstPct.push_back (100.0 * *std::max_element (times.begin(), times.end()) / deadline);
        medianPct.push_back (100.0 * median (times) / deadline);
        late.push_back (static_cast<double> (std::count_if (times.begin(), times.end(), [] (double t) { return t > deadline; })));
    }
    benchmark::DoNotOptimize (sink);
    state.counters["WorstPct"] = median (worstPct);
    state.counters["MedianPct"] = median (medianPct);
    state.counters["WorstOverMedian"] = median (worstPct) / median (medianPct);
    state.counters["LateBlocks"] = median (late);
}
BENCHMARK (BM_ManyInstancesMachineFloor)->Iterations (3)->Unit (benchmark::kMillisecond);

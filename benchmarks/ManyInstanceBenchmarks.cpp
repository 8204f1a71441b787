// Many instances on one audio thread, as a host runs one track's chain or many tracks on one
// core: every host callback processes one block in each instance, back to back. Instances
// prepared together complete their 512-sample partitions on the same callback, which is where a
// convolver that does a period's work at once drops out.
//
// Counters, over every callback of the run (medians of the repetitions): WorstPct and MedianPct,
// the dearest and the median callback as a percentage of its deadline (block / rate); WorstOverMedian;
// LateBlocks, the callbacks that took longer than their deadline.
#include "../tests/support/ProcessorHarness.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
    double median (std::vector<double> v)
    {
        std::nth_element (v.begin(), v.begin() + static_cast<long> (v.size() / 2), v.end());
        return v[v.size() / 2];
    }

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
    const double deadline = blockSize / rate;
    const auto callbacks = static_cast<int> (seconds * rate / blockSize);

    // One response for all, as a user puts the same spring on several tracks: a decaying tail
    // over the whole window, Decay and Modulate as a user would leave them.
    const auto wav = testing_support::makeResponseWav (testing_support::decayingNoise (219136, 21, 40000.0),
                                                       testing_support::decayingNoise (219136, 22, 40000.0));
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

    std::vector<double> worstPct, medianPct, late;
    RealtimePriority priority;
    for (auto _ : state)
    {
        std::vector<double> times (static_cast<size_t> (callbacks));
        int lateCount = 0;
        for (int c = 0; c < callbacks; ++c)
        {
            const auto offset = static_cast<size_t> (c % 64) * static_cast<size_t> (blockSize);
            for (auto& b : buffers)
                for (int ch = 0; ch < 2; ++ch)
                    b.copyFrom (ch, 0, input.data() + offset, blockSize);

            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < instances; ++i)
                hosts[static_cast<size_t> (i)]->processor->processBlock (buffers[static_cast<size_t> (i)], midi);
            const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            times[static_cast<size_t> (c)] = t;
            lateCount += t > deadline ? 1 : 0;
        }
        worstPct.push_back (100.0 * *std::max_element (times.begin(), times.end()) / deadline);
        medianPct.push_back (100.0 * median (times) / deadline);
        late.push_back (lateCount);
    }

    state.counters["WorstPct"] = median (worstPct);
    state.counters["MedianPct"] = median (medianPct);
    state.counters["WorstOverMedian"] = median (worstPct) / median (medianPct);
    state.counters["LateBlocks"] = median (late);
    state.counters["Callbacks"] = callbacks;
    state.counters["Realtime"] = priority.raised ? 1 : 0;
}
BENCHMARK (BM_ManyInstances)
    ->ArgNames ({ "instances", "rate", "block", "seconds" })
    ->Args ({ 1, 48000, 64, 3 })
    ->Args ({ 8, 48000, 64, 3 })
    ->Args ({ 16, 48000, 64, 3 })
    ->Args ({ 1, 192000, 32, 20 })
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

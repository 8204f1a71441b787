// A design dragged while playing: the message thread sends a change of Length every 10 ms for
// 1.5 s, as a slider does, while the audio thread plays 64-frame blocks at real-time pace. Only
// the newest change is built each time, so what a user hears is how often the sound follows.
//
// Counters: Updates, the changes that came to be heard during the drag; IntervalMs (median) and
// WorstIntervalMs, the time between two of them; HeardAfterMs (median) and WorstHeardAfterMs,
// from a change being sent to its response starting to fade in.
#include "../tests/support/ProcessorHarness.h"
#include "springgen/Catalogue.h"
#include "springgen/Design.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    double ms (Clock::duration d) { return std::chrono::duration<double, std::milli> (d).count(); }

    double medianOf (std::vector<double> v)
    {
        if (v.empty())
            return 0.0;
        std::nth_element (v.begin(), v.begin() + static_cast<long> (v.size() / 2), v.end());
        return v[v.size() / 2];
    }
}

static void BM_DesignDrag (benchmark::State& state)
{
    namespace sg = quillon::springgen;
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    constexpr int steps = 150;
    const auto stepTime = std::chrono::milliseconds (10);

    std::vector<double> intervals, heard;
    double updates = 0;
    for (auto _ : state)
    {
        testing_support::Harness host;
        host.prepare (rate, block);
        auto design = sg::designOf (sg::catalogue()[23]);
        host.processor->setDesign (design);

        std::atomic<bool> stop { false };
        std::vector<std::pair<Clock::time_point, std::uint64_t>> takes;
        takes.reserve (4096);
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            const auto input = testing_support::noise (static_cast<size_t> (block) * 64, 5, 0.3f);
            const auto period = std::chrono::microseconds (static_cast<long long> (block * 1.0e6 / rate));
            auto due = Clock::now();
            std::uint64_t playing = 0;
            for (int n = 0; ! stop; ++n)
            {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, input.data() + (n % 64) * block, block);
                host.processor->processBlock (buffer, midi);
                const auto ticket = host.processor->getEngine().convolvers().playingTicket();
                if (ticket != playing)
                    takes.emplace_back (Clock::now(), playing = ticket);
                due += period;
                std::this_thread::sleep_until (due);
            }
        });

        // Played in, then the drag.
        while (host.processor->isChangingResponse())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const auto before = host.processor->getEngine().convolvers().playingTicket();
        std::vector<Clock::time_point> sent;
        const auto start = Clock::now();
        for (int step = 1; step <= steps; ++step)
        {
            std::this_thread::sleep_until (start + step * stepTime);
            design.lengthMs = 28.0 + 0.1 * step;
            sent.push_back (Clock::now());
            host.processor->setDesign (design);
        }
        const auto dragEnded = Clock::now();
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        stop = true;
        audio.join();

        // Each change takes the next ticket after the one that played before the drag.
        Clock::time_point previous {};
        for (const auto& [at, ticket] : takes)
        {
            if (ticket <= before || ticket > before + steps || at > dragEnded)
                continue;
            heard.push_back (ms (at - sent[static_cast<size_t> (ticket - before - 1)]));
            if (previous != Clock::time_point {})
                intervals.push_back (ms (at - previous));
            previous = at;
            ++updates;
        }
    }
    const auto runs = static_cast<double> (state.iterations());
    state.counters["Updates"] = updates / runs;
    state.counters["IntervalMs"] = medianOf (intervals);
    state.counters["WorstIntervalMs"] = intervals.empty() ? 0.0 : *std::max_element (intervals.begin(), intervals.end());
    state.counters["HeardAfterMs"] = medianOf (heard);
    state.counters["WorstHeardAfterMs"] = heard.empty() ? 0.0 : *std::max_element (heard.begin(), heard.end());
}
BENCHMARK (BM_DesignDrag)->Iterations (3)->Unit (benchmark::kMillisecond);

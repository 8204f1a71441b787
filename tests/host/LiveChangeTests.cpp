// What users do while the music plays, through the built VST3: step through responses, load
// presets, let the host restore a state it already holds, switch Modulate. The sound must go on
// with no gap and no click, and end up as if the last choice had been made before playing.

#include "LiveChangeSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>
#include <vector>

using namespace juce;
using namespace host_support;
using namespace live_changes;

namespace
{
    int selectedResponse (AudioPluginInstance& instance)
    {
        MemoryBlock saved;
        instance.getStateInformation (saved);
        auto xml = pluginStateIn (saved);
        return xml != nullptr ? xml->getIntAttribute ("SelectedIR", -1) : -1;
    }

    double designLengthIn (AudioPluginInstance& instance)
    {
        MemoryBlock saved;
        instance.getStateInformation (saved);
        auto xml = pluginStateIn (saved);
        auto* design = xml != nullptr ? xml->getChildByName ("DESIGN") : nullptr;
        return design != nullptr ? design->getDoubleAttribute ("length", -1.0) : -1.0;
    }

    /** Peak second difference (the left channel) over [from, to). */
    float peakCurvature (const std::vector<float>& x, size_t from, size_t to)
    {
        float peak = 0.0f;
        for (size_t n = std::max<size_t> (from, 2); n < std::min (to, x.size()); ++n)
            peak = std::max (peak, std::abs (x[n] - 2.0f * x[n - 1] + x[n - 2]));
        return peak;
    }

    /** How a change at sample `at` clicks: the peak second difference in the half second after
        it, over the steadier of the half seconds before it and after the change has settled. */
    float clickMeasure (const std::vector<float>& x, size_t at)
    {
        const auto half = static_cast<size_t> (rate / 2);
        const float steady = std::max (peakCurvature (x, at - half, at), peakCurvature (x, at + 2 * half, at + 3 * half));
        return peakCurvature (x, at, at + half) / steady;
    }

    /** The longest run of exact zeros in x, after the dry delay's first samples. */
    size_t longestZeroRun (const std::vector<float>& x)
    {
        size_t longest = 0, run = 0;
        for (size_t n = static_cast<size_t> (rate * 0.0015) + 1; n < x.size(); ++n)
        {
            run = x[n] == 0.0f ? run + 1 : 0;
            longest = std::max (longest, run);
        }
        return longest;
    }

    /** Blocks of silence, then an impulse: the output's left channel. */
    std::vector<float> impulseAfterSilence (AudioPluginInstance& instance, double silenceSeconds, double seconds)
    {
        AudioBuffer<float> buffer (2, hostBlock);
        MidiBuffer midi;
        std::vector<float> out;
        const int silentBlocks = static_cast<int> (silenceSeconds * rate / hostBlock);
        const int blocks = static_cast<int> (seconds * rate / hostBlock);
        for (int b = 0; b < silentBlocks + blocks; ++b)
        {
            buffer.clear();
            if (b == silentBlocks)
                buffer.setSample (0, 0, 1.0f), buffer.setSample (1, 0, 1.0f);
            instance.processBlock (buffer, midi);
            if (b >= silentBlocks)
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
        }
        return out;
    }
}

namespace
{
    /** A host's audio thread: the sine through the instance in 64-sample blocks at real-time
        pace for the given time, the left output kept, while the test's thread acts. */
    class RealTimePlayback
    {
    public:
        RealTimePlayback (AudioPluginInstance& instanceToPlay, double seconds)
            : instance (instanceToPlay), output (static_cast<size_t> (seconds * rate)), thread ([this] { play(); })
        {
        }

        ~RealTimePlayback() { finish(); }

        /** Waits until `seconds` of audio have played; returns the samples played by then. */
        size_t waitUntil (double seconds) const
        {
            while (played < static_cast<size_t> (seconds * rate))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return played;
        }

        /** Waits for the end; the output. */
        const std::vector<float>& finish()
        {
            if (thread.joinable())
                thread.join();
            return output;
        }

    private:
        void play()
        {
            AudioBuffer<float> buffer (2, hostBlock);
            MidiBuffer midi;
            Sine sine;
            const auto start = std::chrono::steady_clock::now();
            for (size_t done = 0; done + hostBlock <= output.size(); done += hostBlock)
            {
                sine.fill (buffer);
                instance.processBlock (buffer, midi);
                std::copy_n (buffer.getReadPointer (0), hostBlock, output.begin() + static_cast<std::ptrdiff_t> (done));
                played = done + hostBlock;
                std::this_thread::sleep_until (start + std::chrono::microseconds (static_cast<long long> ((done + hostBlock) * 1.0e6 / rate)));
            }
        }

        AudioPluginInstance& instance;
        std::vector<float> output;
        std::atomic<size_t> played { 0 };
        std::thread thread;
    };

    /** Checks each change's click measure (and prints them all) and that nothing fell silent. */
    void expectNoGapAndNoClick (const std::vector<float>& output, const std::vector<size_t>& changedAt)
    {
        EXPECT_LT (longestZeroRun (output), 4u);
        std::cout << "  click measures:";
        for (const auto at : changedAt)
        {
            const float click = clickMeasure (output, at);
            std::cout << " " << click;
            EXPECT_LE (click, 3.0f) << "change at " << at / rate << " s";
        }
        std::cout << "\n";
    }
}

// An audio thread at real-time pace in 64-sample blocks while the message thread restores
// states naming other responses: single changes a second apart, then a burst of three.
TEST (LiveChanges, ResponsesChangeWhilePlayingWithNoGapAndNoClick)
{
    auto instance = prepared();
    ASSERT_NE (instance, nullptr);

    struct Change { double at; std::vector<int> responses; };
    const Change changes[] = { { 1.0, { 3 } }, { 2.5, { 30 } }, { 4.0, { 12, 0, 37 } }, { 5.5, { 8 } } };
    RealTimePlayback playback (*instance, 7.0);
    std::vector<size_t> changedAt;
    MemoryBlock last;
    for (const auto& change : changes)
    {
        changedAt.push_back (playback.waitUntil (change.at));
        for (const int response : change.responses)
        {
            last = stateSelecting (*instance, response);
            restore (*instance, last);
        }
    }
    expectNoGapAndNoClick (playback.finish(), changedAt);

    // The last choice won and plays as it does in an instance restored from that state.
    EXPECT_EQ (selectedResponse (*instance), 8);
    auto fresh = prepared();
    ASSERT_NE (fresh, nullptr);
    restore (*fresh, last);
    const auto tail = instance->getTailLengthSeconds() + 0.5;
    const auto changed = impulseAfterSilence (*instance, tail, 1.5);
    const auto reference = impulseAfterSilence (*fresh, tail, 1.5);
    float difference = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        difference = std::max (difference, std::abs (changed[i] - reference[i]));
        peak = std::max (peak, std::abs (reference[i]));
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LT (difference, 1.0e-5f) << "of a peak of " << peak;
    instance->releaseResources();
    fresh->releaseResources();
}

// A design edited while playing: a drag of its Length control (a change every 20 ms, as a
// slider sends them), later a turn of Decay. Each change is generated in the background; only
// the newest is built, and it fades in with no gap and no click.
TEST (LiveChanges, ADesignEditedWhilePlayingChangesWithNoGapAndNoClick)
{
    auto instance = prepared();
    ASSERT_NE (instance, nullptr);
    const auto first = designOn23 (28.0, 2.4);
    restore (*instance, stateSelecting (*instance, 23, false, &first));

    RealTimePlayback playback (*instance, 6.0);
    std::vector<size_t> changedAt;
    changedAt.push_back (playback.waitUntil (1.0));
    for (int step = 0; step <= 15; ++step)
    {
        playback.waitUntil (1.0 + 0.02 * step);
        const auto design = designOn23 (28.0 + step, 2.4);
        restore (*instance, stateSelecting (*instance, 23, false, &design));
    }
    changedAt.push_back (playback.waitUntil (3.5));
    const auto last = designOn23 (43.0, 4.0);
    restore (*instance, stateSelecting (*instance, 23, false, &last));
    expectNoGapAndNoClick (playback.finish(), changedAt);
    EXPECT_EQ (designLengthIn (*instance), 43.0);
    instance->releaseResources();
}

// Hosts re-send states they already hold (undo, compare, reopening a project) and users reload
// the preset they are on: between blocks or while one runs, the sound goes on untouched.
TEST (LiveChanges, RestoringTheStateThatPlaysChangesNothing)
{
    auto restored = prepared();
    auto untouched = prepared();
    ASSERT_NE (restored, nullptr);
    ASSERT_NE (untouched, nullptr);
    for (auto* instance : { restored.get(), untouched.get() })
        restore (*instance, stateSelecting (*instance, 30));

    MemoryBlock same;
    restored->getStateInformation (same);

    AudioBuffer<float> a (2, hostBlock), b (2, hostBlock);
    MidiBuffer midi;
    Sine sineA, sineB;
    for (int block = 0; block < 3000; ++block)
    {
        if (block % 30 == 7)
            restore (*restored, same);
        sineA.fill (a);
        sineB.fill (b);
        restored->processBlock (a, midi);
        untouched->processBlock (b, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < hostBlock; ++n)
                ASSERT_EQ (a.getSample (ch, n), b.getSample (ch, n)) << "block " << block;
    }
    restored->releaseResources();
    untouched->releaseResources();
}

// A host automating Modulate on a playing track, in the middle of the tail: the tail moves
// between its two alignments without a click, on and off, and back before a switch is over.
TEST (LiveChanges, ModulateSwitchedWhilePlayingDoesNotClick)
{
    auto instance = prepared();
    ASSERT_NE (instance, nullptr);
    auto* modulate = parameter (*instance, "Modulate");
    ASSERT_NE (modulate, nullptr);

    struct Switch { double at; float value; };
    const Switch switches[] = { { 1.0, 1.0f }, { 2.5, 0.0f }, { 4.0, 1.0f }, { 4.01, 0.0f }, { 5.5, 1.0f } };
    const auto total = static_cast<size_t> (7.0 * rate);

    std::vector<float> output;
    std::vector<size_t> switchedAt;
    AudioBuffer<float> buffer (2, hostBlock);
    MidiBuffer midi;
    Sine sine;
    size_t next = 0;
    for (size_t done = 0; done < total; done += hostBlock)
    {
        if (next < std::size (switches) && done >= static_cast<size_t> (switches[next].at * rate))
        {
            modulate->setValueNotifyingHost (switches[next].value);
            if (next == 0 || switches[next].at - switches[next - 1].at > 0.5)
                switchedAt.push_back (done);
            ++next;
        }
        sine.fill (buffer);
        instance->processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
    }

    expectNoGapAndNoClick (output, switchedAt);
    instance->releaseResources();
}

#if JUCE_LINUX
 #include <fstream>

 #include <unistd.h>

namespace
{
    /** This process's resident memory, in MB. */
    double residentMegabytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
    }
}

// Users audition springs in several instances at once, and each change builds a response of
// several megabytes off the audio thread. Once the changes are over, the host's memory comes
// back to about where it was instead of staying up by the sets and buffers the builds went
// through. The audio thread plays every instance in 64-sample blocks at real-time pace while
// the message thread restores states naming other responses, and now and then a design, in
// each instance every 50 ms.
TEST (HostMemory, ManyInstancesChangingFastGiveTheirMemoryBack)
{
   #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps what is freed";
   #endif
    const int count = SystemStats::getEnvironmentVariable ("QUILLON_MEMORY_INSTANCES", "8").getIntValue();
    std::vector<std::unique_ptr<AudioPluginInstance>> instances;
    for (int i = 0; i < count; ++i)
    {
        instances.push_back (prepared());
        ASSERT_NE (instances.back(), nullptr);
    }

    std::vector<MemoryBlock> responses, designs;
    for (int response = 0; response < 38; ++response)
        responses.push_back (stateSelecting (*instances[0], response));
    for (int d = 0; d < 4; ++d)
    {
        const auto design = designOn23 (24.0 + 6.0 * d, 1.5 + d);
        designs.push_back (stateSelecting (*instances[0], 23, false, &design));
    }

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        AudioBuffer<float> buffer (2, hostBlock);
        MidiBuffer midi;
        std::vector<Sine> sines (static_cast<size_t> (count));
        const auto period = std::chrono::microseconds (static_cast<long long> (hostBlock * 1.0e6 / rate));
        auto due = std::chrono::steady_clock::now();
        while (! stop)
        {
            for (size_t i = 0; i < instances.size(); ++i)
            {
                sines[i].fill (buffer);
                instances[i]->processBlock (buffer, midi);
            }
            // A busy machine may fall behind: the host then carries on rather than catching up.
            due += period;
            const auto now = std::chrono::steady_clock::now();
            if (now < due)
                std::this_thread::sleep_until (due);
            else if (now - due > std::chrono::milliseconds (100))
                due = now;
        }
    });

    // Played in, and what the first builds held given back (a loader keeps it for two seconds).
    std::this_thread::sleep_for (std::chrono::seconds (3));
    const double before = residentMegabytes();
    double peak = before;

    const auto start = std::chrono::steady_clock::now();
    for (int tick = 0; tick < 120; ++tick)
    {
        for (int i = 0; i < count; ++i)
        {
            std::this_thread::sleep_until (start + std::chrono::microseconds (50000 * tick + 50000 * i / count));
            const auto& state = tick % 8 == 7 ? designs[static_cast<size_t> ((tick / 8 + i) % 4)]
                                              : responses[static_cast<size_t> ((7 * tick + 5 * i) % 38)];
            restore (*instances[static_cast<size_t> (i)], state);
        }
        peak = std::max (peak, residentMegabytes());
    }

    // The last builds finish, fade in and give back what they held; a busy machine takes longer.
    const double bound = 1.2 * before + 50.0;
    const auto ended = std::chrono::steady_clock::now();
    double settled = residentMegabytes();
    std::cout << "  " << count << " instances, resident MB: before " << before << ", peak " << peak;
    for (int second = 1; second <= 10; ++second)
    {
        std::this_thread::sleep_until (ended + std::chrono::seconds (second));
        settled = residentMegabytes();
        peak = std::max (peak, settled);
        std::cout << ", " << second << " s after " << settled;
        if (second >= 2 && settled <= bound)
            break;
    }
    std::cout << "\n";
    stop = true;
    audio.join();

    EXPECT_LE (settled, bound) << "before " << before << " MB, peak " << peak << " MB";
    for (auto& instance : instances)
        instance->releaseResources();
}
#endif

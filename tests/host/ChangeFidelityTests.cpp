// A change made while playing, measured against instances that never changed: it is heard
// soon, the level holds through it, it comes in as if the new response had always played, a
// change called off leaves the sound untouched, and an offline bounce is the same every time.

#include "LiveChangeSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

using namespace juce;
using namespace host_support;
using namespace live_changes;

namespace
{
    /** Instances fed the same steady noise (-12 dBFS, its own on each channel, the same in every
        run) block by block, each output's left channel kept. At real-time pace the loop plays the
        host's audio thread; between blocks it acts as the user or the host would. */
    struct Lockstep
    {
        std::vector<AudioPluginInstance*> instances;
        bool realTime = false;
        std::vector<std::vector<float>> outputs = std::vector<std::vector<float>> (instances.size());

        void play (double seconds, const std::function<void (size_t played)>& beforeBlock = {})
        {
            AudioBuffer<float> input (2, hostBlock), buffer (2, hostBlock);
            MidiBuffer midi;
            const auto start = std::chrono::steady_clock::now();
            const auto total = static_cast<size_t> (seconds * rate);
            for (size_t done = 0; done + hostBlock <= total; done += hostBlock)
            {
                if (beforeBlock)
                    beforeBlock (played);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < hostBlock; ++i)
                        input.setSample (ch, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
                for (size_t k = 0; k < instances.size(); ++k)
                {
                    buffer.makeCopyOf (input, true);
                    instances[k]->processBlock (buffer, midi);
                    outputs[k].insert (outputs[k].end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
                }
                played += hostBlock;
                if (realTime)
                    std::this_thread::sleep_until (start + std::chrono::microseconds (static_cast<long long> ((done + hostBlock) * 1.0e6 / rate)));
            }
        }

        size_t played = 0;
        Random random { 20270104 };
    };

    /** The level of x over [from, to), in dB. */
    double levelDb (const std::vector<float>& x, size_t from, size_t to)
    {
        double energy = 0.0;
        for (auto n = from; n < std::min (to, x.size()); ++n)
            energy += static_cast<double> (x[n]) * x[n];
        return 10.0 * std::log10 (energy / static_cast<double> (to - from) + 1.0e-30);
    }

    constexpr auto window = static_cast<size_t> (rate * 0.02);

    void set (AudioPluginInstance& instance, const char* name, float value)
    {
        if (auto* p = parameter (instance, name))
            p->setValueNotifyingHost (value);
    }

    /** A playing response: a catalogue entry, or a design (on "HR-12") when design is set. */
    struct Choice
    {
        int entry = 30;
        const XmlElement* design = nullptr;
    };

    MemoryBlock stateChoosing (AudioPluginInstance& instance, const Choice& choice)
    {
        return stateSelecting (instance, choice.design != nullptr ? 23 : choice.entry, false, choice.design);
    }

    /** A prepared instance playing choice at the given Mix and Decay. */
    std::unique_ptr<AudioPluginInstance> playing (const Choice& choice, float mix, float decay)
    {
        auto instance = prepared();
        if (instance != nullptr)
        {
            set (*instance, "Mix", mix);
            set (*instance, "Decay", decay);
            restore (*instance, stateChoosing (*instance, choice));
        }
        return instance;
    }

    const XmlElement design28 = designOn23 (28.0, 2.4);
    const XmlElement design29 = designOn23 (29.0, 2.4);
}

// Three instances in step at real-time pace: one changes at 1 s, one plays the old response
// throughout, one the new. The change is heard (differs from the old) soon; through the change
// every 20 ms of it stays between the two others' levels; once the fade is over it plays as
// the instance that always had the new response.
TEST (ChangesWhilePlaying, ANewResponseComesInSoonAsIfItHadAlwaysPlayed)
{
    struct Case { const char* what; Choice from, to; float decay; double heardWithinMs; };
    const Case cases[] = {
        // Bounds for a busy machine or Wine; the figures printed are what to watch.
        { "another entry", { 30 }, { 3 }, 1.0f, 250.0 },
        { "another entry, Decay 0", { 30 }, { 3 }, 0.0f, 250.0 },
        { "another entry, Decay 0.5", { 30 }, { 12 }, 0.5f, 250.0 },
        { "a design one step longer", { 23, &design28 }, { 23, &design29 }, 1.0f, 2000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto changed = playing (c.from, 1.0f, c.decay);
        auto before = playing (c.from, 1.0f, c.decay);
        auto after = playing (c.to, 1.0f, c.decay);
        ASSERT_TRUE (changed != nullptr && before != nullptr && after != nullptr);

        const auto changeAt = static_cast<size_t> (rate);
        const auto newState = stateChoosing (*changed, c.to);
        Lockstep play { { changed.get(), before.get(), after.get() }, true };
        play.play (2.5, [&] (size_t played) { if (played == changeAt) restore (*changed, newState); });
        const auto& [out, old, fresh] = std::tie (play.outputs[0], play.outputs[1], play.outputs[2]);

        auto heard = changeAt;
        while (heard < out.size() && out[heard] == old[heard])
            ++heard;
        const double heardMs = 1000.0 * static_cast<double> (heard - changeAt) / rate;

        // From the change until the new response plays alone and has come through the tail's
        // alignment delay and the filters after it, window by window: against the two others in
        // the same window, and against the lower and higher of their levels over a second.
        double worstDip = 0.0, worstSwell = 0.0, dipBelowSettled = 0.0, swellOverSettled = 0.0;
        const auto landed = heard + static_cast<size_t> (0.2 * rate);
        const double settledOld = levelDb (old, changeAt - changeAt / 2, changeAt + changeAt / 2);
        const double settledNew = levelDb (fresh, changeAt - changeAt / 2, changeAt + changeAt / 2);
        for (auto from = changeAt; from + window <= landed; from += window)
        {
            const double level = levelDb (out, from, from + window);
            const double a = levelDb (old, from, from + window), b = levelDb (fresh, from, from + window);
            worstDip = std::min (worstDip, level - std::min (a, b));
            worstSwell = std::max (worstSwell, level - std::max (a, b));
            dipBelowSettled = std::min (dipBelowSettled, level - std::min (settledOld, settledNew));
            swellOverSettled = std::max (swellOverSettled, level - std::max (settledOld, settledNew));
        }

        float difference = 0.0f, peak = 0.0f;
        for (auto n = landed; n < out.size(); ++n)
        {
            difference = std::max (difference, std::abs (out[n] - fresh[n]));
            peak = std::max (peak, std::abs (fresh[n]));
        }

        std::cout << "  " << c.what << ": heard after " << heardMs << " ms; 20 ms windows through the change "
                  << worstDip << " / +" << worstSwell << " dB off the two others' in the same window, "
                  << dipBelowSettled << " / +" << swellOverSettled << " dB off their settled levels; then off the "
                  << "new response by " << difference << " (peak " << peak << ")\n";
       #if ! defined(__SANITIZE_THREAD__)
        EXPECT_LT (heardMs, c.heardWithinMs);
       #endif
        // One change's 20 ms window is a single draw of a noisy level (the references move by a
        // dB from window to window): these bounds catch a hole, the sum over many changes below
        // holds the fade to half a dB.
        EXPECT_GT (worstDip, -1.5);
        EXPECT_LT (worstSwell, 1.5);
        EXPECT_LT (difference, 1.0e-4f * peak);
    }
}

// A drag through a design's Length, a change every 10 ms for a second as a slider sends them:
// the sound follows while the drag lasts, not only once it is over, and then plays as an
// instance that always had the last step.
TEST (ChangesWhilePlaying, ADragThroughADesignIsHeardWhileItLasts)
{
    auto dragged = playing ({ 23, &design28 }, 1.0f, 1.0f);
    auto untouched = playing ({ 23, &design28 }, 1.0f, 1.0f);
    const auto lastStep = designOn23 (38.0, 2.4);
    auto after = playing ({ 23, &lastStep }, 1.0f, 1.0f);
    ASSERT_TRUE (dragged != nullptr && untouched != nullptr && after != nullptr);

    constexpr int steps = 100;
    std::vector<MemoryBlock> states;
    for (int k = 1; k <= steps; ++k)
    {
        const auto design = designOn23 (28.0 + 0.1 * k, 2.4);
        states.push_back (stateChoosing (*dragged, { 23, &design }));
    }
    const auto dragStart = static_cast<size_t> (rate), stepLength = static_cast<size_t> (rate / 100);
    const auto dragEnd = dragStart + steps * stepLength;
    size_t sent = 0;
    Lockstep play { { dragged.get(), untouched.get(), after.get() }, true };
    // Long enough after the drag for the last step to land where builds run slowly (sanitizers).
    play.play (4.0, [&] (size_t played)
    {
        while (played >= dragStart && sent < states.size() && played >= dragStart + sent * stepLength)
            restore (*dragged, states[sent++]);
    });
    const auto& [out, old, fresh] = std::tie (play.outputs[0], play.outputs[1], play.outputs[2]);

    auto heard = dragStart;
    while (heard < out.size() && out[heard] == old[heard])
        ++heard;
    float difference = 0.0f;
    for (auto n = out.size() - static_cast<size_t> (0.5 * rate); n < out.size(); ++n)
        difference = std::max (difference, std::abs (out[n] - fresh[n]));
    std::cout << "  drag of " << steps << " steps over " << 1000.0 * static_cast<double> (dragEnd - dragStart) / rate
              << " ms: first heard after " << 1000.0 * static_cast<double> (heard - dragStart) / rate
              << " ms; then off the last step by " << difference << "\n";
   #if ! defined(__SANITIZE_THREAD__)
    EXPECT_LT (heard, dragStart + (dragEnd - dragStart) / 2);
   #endif
    EXPECT_LT (difference, 1.0e-5f);
}

// Next, then Previous before the first has come in; a host sending the state it holds right
// after another: the sound goes on as if nothing had been asked.
TEST (ChangesWhilePlaying, AChangeCalledOffBeforeItLandsLeavesTheSoundUntouched)
{
    struct Case { const char* what; Choice playingChoice, other; float mix; };
    const Case cases[] = {
        { "entry, Mix 33 %", { 30 }, { 3 }, 0.33f },
        { "design, Mix 100 %", { 23, &design28 }, { 23, &design29 }, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto changed = playing (c.playingChoice, c.mix, 1.0f);
        auto untouched = playing (c.playingChoice, c.mix, 1.0f);
        ASSERT_TRUE (changed != nullptr && untouched != nullptr);
        const auto away = stateChoosing (*changed, c.other);
        const auto back = stateChoosing (*changed, c.playingChoice);

        Lockstep play { { changed.get(), untouched.get() }, true };
        play.play (1.5, [&] (size_t played)
        {
            if (played == static_cast<size_t> (rate / 2))
            {
                restore (*changed, away);
                restore (*changed, back);
            }
        });
        EXPECT_EQ (play.outputs[0], play.outputs[1]);
    }
}

// An offline bounce (the host renders faster than real time) with a change restored at 2 s:
// the change lands on the next block, however long it takes to build, so two bounces match.
TEST (ChangesWhilePlaying, OfflineBouncesWithAChangeGiveTheSameSamplesEveryTime)
{
    struct Case { const char* what; Choice to; };
    const Case cases[] = { { "entry", { 3 } }, { "design", { 23, &design29 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::vector<float>> bounces;
        for (int run = 0; run < 3; ++run)
        {
            auto instance = load (Format::vst3, rate, hostBlock);
            ASSERT_NE (instance, nullptr);
            instance->setNonRealtime (true);
            instance->prepareToPlay (rate, hostBlock);
            restore (*instance, stateChoosing (*instance, { 30 }));
            const auto state = stateChoosing (*instance, c.to);
            Lockstep play { { instance.get() } };
            const auto changeAt = static_cast<size_t> (2.0 * rate);
            play.play (2.5, [&] (size_t played) { if (run > 0 && played == changeAt) restore (*instance, state); });
            bounces.push_back (play.outputs[0]);
            instance->releaseResources();
        }

        // The second and third changed, the first did not: on the block after the change.
        EXPECT_EQ (bounces[1], bounces[2]);
        size_t firstDifference = 0;
        while (firstDifference < bounces[0].size() && bounces[0][firstDifference] == bounces[1][firstDifference])
            ++firstDifference;
        EXPECT_EQ (firstDifference / hostBlock, static_cast<size_t> (2.0 * rate) / hostBlock);
    }
}

// A host that stops and starts at the same rate (its transport, another block size): the
// reverb has its shape at once, as in an instance that was never stopped.
TEST (ChangesWhilePlaying, AStopAndStartAtTheSameRateKeepsTheReverbsShape)
{
    for (const float decay : { 0.0f, 0.5f })
    {
        SCOPED_TRACE ("Decay " + String (decay));
        auto restarted = playing ({ 30 }, 1.0f, decay);
        auto reference = playing ({ 30 }, 1.0f, decay);
        ASSERT_TRUE (restarted != nullptr && reference != nullptr);

        Lockstep noise { { restarted.get() } };
        noise.play (2.0);
        restarted->releaseResources();
        restarted->prepareToPlay (rate, hostBlock);

        // The reference meets the same noise from silence, its pass of the decay shaper long over.
        AudioBuffer<float> silence (2, hostBlock);
        MidiBuffer midi;
        for (int block = 0; block < static_cast<int> (rate / hostBlock); ++block)
        {
            silence.clear();
            reference->processBlock (silence, midi);
        }

        Lockstep after { { restarted.get(), reference.get() } };
        after.play (0.5);
        const auto half = static_cast<size_t> (rate / 2) / hostBlock * hostBlock;
        const double difference = levelDb (after.outputs[0], 0, half) - levelDb (after.outputs[1], 0, half);
        std::cout << "  Decay " << decay << ": the first half second after the restart is " << difference
                  << " dB off an instance that never stopped\n";
        EXPECT_NEAR (difference, 0.0, 0.2);
    }
}

// The level through a change, as a listener hears it over many: 24 changes at as many places in
// the noise, rendered offline so each lands on the block after it, the energy of each 20 ms
// window after the change summed over them. One change's window is a single draw of a noisy
// level, several tenths of a dB either way; the sum shows what the fade itself does.
TEST (ChangesWhilePlaying, OverManyChangesTheLevelStaysBetweenTheTwoResponses)
{
    struct Case { const char* what; Choice from, to; };
    const Case cases[] = { { "another entry", { 30 }, { 3 } }, { "a design one step longer", { 23, &design28 }, { 23, &design29 } } };
    constexpr int windows = 8, changes = 24;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto offline = [] (const Choice& choice)
        {
            auto instance = load (Format::vst3, rate, hostBlock);
            if (instance != nullptr)
            {
                instance->setNonRealtime (true);
                instance->prepareToPlay (rate, hostBlock);
                set (*instance, "Mix", 1.0f);
                restore (*instance, stateChoosing (*instance, choice));
            }
            return instance;
        };
        // Summed energies per window after the change: the changed instance, the old, the new.
        std::vector<std::array<double, 3>> energy (windows);
        for (int k = 0; k < changes; ++k)
        {
            auto changed = offline (c.from), before = offline (c.from), after = offline (c.to);
            ASSERT_TRUE (changed != nullptr && before != nullptr && after != nullptr);
            const auto changeAt = static_cast<size_t> (rate) + static_cast<size_t> (7 * k * hostBlock);
            const auto state = stateChoosing (*changed, c.to);
            Lockstep play { { changed.get(), before.get(), after.get() } };
            play.play (static_cast<double> (changeAt + windows * window + hostBlock) / rate,
                       [&] (size_t played) { if (played == changeAt) restore (*changed, state); });
            for (int w = 0; w < windows; ++w)
                for (size_t i = 0; i < 3; ++i)
                    for (auto n = changeAt + static_cast<size_t> (w) * window; n < changeAt + static_cast<size_t> (w + 1) * window; ++n)
                        energy[static_cast<size_t> (w)][i] += static_cast<double> (play.outputs[i][n]) * play.outputs[i][n];
        }

        double dip = 0.0, swell = 0.0;
        for (const auto& [out, old, fresh] : energy)
        {
            dip = std::min (dip, 10.0 * std::log10 (out / std::min (old, fresh)));
            swell = std::max (swell, 10.0 * std::log10 (out / std::max (old, fresh)));
        }
        std::cout << "  " << c.what << ", " << changes << " changes: " << dip << " dB under the lower, +" << swell
                  << " dB over the higher of the two in the same windows\n";
        EXPECT_GT (dip, -0.5);
        EXPECT_LT (swell, 0.5);
    }
}

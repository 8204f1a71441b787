#include "ConvolverCrossfade.h"

#include <algorithm>
#include <cmath>

ConvolverCrossfade::ConvolverCrossfade() : active (pool.acquire().release()) {}

ConvolverCrossfade::Handle ConvolverCrossfade::spare()
{
    collectRetired().reset();
    return pool.acquire();
}

ConvolverCrossfade::Handle ConvolverCrossfade::offer (Handle set) noexcept
{
    return pool.adopt (offered.exchange (set.release()));
}

ConvolverCrossfade::Handle ConvolverCrossfade::withdraw() noexcept
{
    return pool.adopt (offered.exchange (nullptr));
}

ConvolverCrossfade::Handle ConvolverCrossfade::collectRetired() noexcept
{
    return pool.adopt (retired.exchange (nullptr));
}

bool ConvolverCrossfade::isChanging() const noexcept
{
    // In this order, against beginBlock() and retire(): a set between two of the slots is
    // always seen in one of them.
    return offered.load() != nullptr || fading.load() || retired.load() != nullptr;
}

void ConvolverCrossfade::replace (Handle set)
{
    finishFade();
    pool.putBack (active);
    active = set.release();
    // A new set starts from silence at the start of a block.
    feeds.restart();
    takenTicket = active->ticket;
}

void ConvolverCrossfade::finishFade()
{
    pool.putBack (outgoing);
    outgoing = nullptr;
    fading = false;
}

void ConvolverCrossfade::retire (ConvolverSet* set) noexcept
{
    // A plain store loses no pointer: beginBlock() starts a change only with this slot empty, and
    // each change retires one set. Callers lower fading after this, so isChanging() has no gap.
    retired.store (set);
}

void ConvolverCrossfade::beginBlock (bool quiet) noexcept
{
    // One change at a time, and only with the slot for the old set free.
    if (outgoing != nullptr || offered.load() == nullptr || retired.load() != nullptr)
        return;

    fading.store (true);
    auto* next = offered.exchange (nullptr);
    if (next == nullptr)
    {
        fading.store (false);
        return;
    }

    // The decay pass goes on where it stands, as with one set throughout.
    next->decayShaper.rebuildCounter = active->decayShaper.rebuildCounter;
    next->decayShaper.envelopeGain = active->decayShaper.envelopeGain;
    takenTicket = next->ticket;

    constexpr int blockSize = TailConvolver::blockSize;
    const auto now = feeds.snapshot();
    fadePosition = 0;
    if (quiet)
    {
        // Nothing is heard from the convolvers: the new set takes over with an empty signal.
        next->clearSignalAt (now.phase (blockSize));
        incomingAt = now.written;
    }
    else if (next->warmed && next->warmedEpoch == now.epoch)
    {
        incomingAt = next->warmedTo;
    }
    else
    {
        // The history was cleared since the set was brought up to date (or it never was): it
        // starts where the silence ended.
        auto start = now;
        start.written = now.silentBefore;
        next->clearSignalAt (start.phase (blockSize));
        incomingAt = now.silentBefore;
    }

    if (now.written - incomingAt > static_cast<std::uint64_t> (maxLag))
    {
        next->clearSignalAt (now.phase (blockSize));
        incomingAt = now.written;
        fadePosition = -coldStartSamples;
    }

    if (quiet)
    {
        retire (active);
        active = next;
        fading.store (false);
        return;
    }

    outgoing = active;
    active = next;
    headLevels = tailLevels = {};
}

bool ConvolverCrossfade::catchUp (std::uint64_t until, int budget) noexcept
{
    const auto now = feeds.snapshot();
    while (incomingAt < until && budget > 0)
    {
        const int chunk = static_cast<int> (std::min<std::uint64_t> ({ until - incomingAt, static_cast<std::uint64_t> (budget),
                                                                       static_cast<std::uint64_t> (catchUpPerBlock) }));
        // On the audio thread the history is its own: the copy always holds.
        feeds.read (static_cast<std::int64_t> (incomingAt), incomingAt + static_cast<std::uint64_t> (chunk), now,
                    backlogLeft, backlogRight);
        active->process (backlogLeft, backlogRight, backlogLeft, backlogRight, unheard[0], unheard[1], unheard[2],
                         unheard[3], chunk);
        incomingAt += static_cast<std::uint64_t> (chunk);
        budget -= chunk;
    }
    return incomingAt == until;
}

void ConvolverCrossfade::mix (const float* oldLeft, const float* oldRight, float* outLeft, float* outRight, int count,
                              int position, PairLevels& levels) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        levels.oldEnergy += static_cast<double> (oldLeft[i]) * oldLeft[i] + static_cast<double> (oldRight[i]) * oldRight[i];
        levels.newEnergy += static_cast<double> (outLeft[i]) * outLeft[i] + static_cast<double> (outRight[i]) * outRight[i];
        levels.cross += static_cast<double> (oldLeft[i]) * outLeft[i] + static_cast<double> (oldRight[i]) * outRight[i];
    }

    // Gains (1 - t) c and t c, with c chosen from how alike the two outputs have been so far so
    // that the level goes from the old one's to the new one's without a dip or a swell: c is 1
    // for identical signals (a plain linear fade), about sqrt 2 midway for unrelated ones.
    for (int i = 0; i < count; ++i)
    {
        const int heard = position + i + 1;
        if (heard <= 0)
        {
            outLeft[i] = oldLeft[i];
            outRight[i] = oldRight[i];
            continue;
        }

        const double t = std::min (1.0, static_cast<double> (heard) / fadeSamples);
        const double u = 1.0 - t;
        const double wanted = u * levels.oldEnergy + t * levels.newEnergy;
        const double mixed = u * u * levels.oldEnergy + t * t * levels.newEnergy + 2.0 * t * u * levels.cross;
        const double c = mixed > 1.0e-30 && wanted > 0.0 ? std::clamp (std::sqrt (wanted / mixed), 1.0, 2.0) : 1.0;
        const auto oldGain = static_cast<float> (u * c);
        const auto newGain = static_cast<float> (t * c);
        outLeft[i] = oldLeft[i] * oldGain + outLeft[i] * newGain;
        outRight[i] = oldRight[i] * oldGain + outRight[i] * newGain;
    }
}

void ConvolverCrossfade::process (const float* headFeedLeft, const float* headFeedRight, const float* tailFeedLeft,
                                  const float* tailFeedRight, float* headOutLeft, float* headOutRight,
                                  float* tailOutLeft, float* tailOutRight, int count) noexcept
{
    // Before anything overwrites the feeds: head and tail take the same samples.
    const auto spanStart = feeds.written();
    feeds.push (tailFeedLeft, tailFeedRight, count);

    if (outgoing == nullptr)
    {
        active->process (headFeedLeft, headFeedRight, tailFeedLeft, tailFeedRight, headOutLeft, headOutRight,
                         tailOutLeft, tailOutRight, count);
        return;
    }

    // The old set first, into buffers of its own: the new one may overwrite the feeds.
    outgoing->process (headFeedLeft, headFeedRight, tailFeedLeft, tailFeedRight, oldHeadLeft, oldHeadRight,
                       oldTailLeft, oldTailRight, count);

    if (! catchUp (spanStart, std::max (count, static_cast<int> (catchUpPerBlock))))
    {
        // Still behind: this span waits in the history, and only the old set is heard.
        std::copy_n (oldHeadLeft, count, headOutLeft);
        std::copy_n (oldHeadRight, count, headOutRight);
        std::copy_n (oldTailLeft, count, tailOutLeft);
        std::copy_n (oldTailRight, count, tailOutRight);
        return;
    }

    active->process (headFeedLeft, headFeedRight, tailFeedLeft, tailFeedRight, headOutLeft, headOutRight,
                     tailOutLeft, tailOutRight, count);
    incomingAt += static_cast<std::uint64_t> (count);

    mix (oldHeadLeft, oldHeadRight, headOutLeft, headOutRight, count, fadePosition, headLevels);
    mix (oldTailLeft, oldTailRight, tailOutLeft, tailOutRight, count, fadePosition, tailLevels);

    fadePosition += count;
    if (fadePosition >= fadeSamples)
    {
        retire (outgoing);
        outgoing = nullptr;
        fading.store (false);
    }
}

void ConvolverCrossfade::advanceDecay (int count, float decay) noexcept
{
    // Both sets began with the same counter and gain, so equal counts and decay keep their
    // envelopes in step.
    active->advanceDecay (count, decay);
    if (outgoing != nullptr)
        outgoing->advanceDecay (count, decay);
}

void ConvolverCrossfade::clearSignal (bool keepingPhase) noexcept
{
    if (keepingPhase)
        feeds.silence();
    else
        feeds.restart();

    // Every set in the path, the incoming one too (caught up or not), now holds silence up to
    // the history's end, at the history's place in the block.
    const auto now = feeds.snapshot();
    for (auto* set : { active, outgoing })
        if (set != nullptr)
            set->clearSignalAt (now.phase (TailConvolver::blockSize));
    incomingAt = now.written;
}

void ConvolverCrossfade::skipSilence (int count) noexcept
{
    // Nothing is heard from either set in silence: a fade under way is simply over.
    if (outgoing != nullptr)
    {
        retire (outgoing);
        outgoing = nullptr;
        fading.store (false);
    }

    feeds.skipSilence (count);
    active->skipSilence (count);
    incomingAt = feeds.written();
}

#include "ConvolverCrossfade.h"

#include <algorithm>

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
}

void ConvolverCrossfade::finishFade()
{
    pool.putBack (outgoing);
    outgoing = nullptr;
    fading = false;
}

void ConvolverCrossfade::retire (ConvolverSet* set) noexcept
{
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

    if (quiet)
    {
        retire (active);
        active = next;
        fading.store (false);
        return;
    }

    outgoing = active;
    active = next;
    fadePosition = 0;
}

void ConvolverCrossfade::process (const float* headFeedLeft, const float* headFeedRight, const float* tailFeedLeft,
                                  const float* tailFeedRight, float* headOutLeft, float* headOutRight,
                                  float* tailOutLeft, float* tailOutRight, int count) noexcept
{
    if (outgoing == nullptr)
    {
        active->process (headFeedLeft, headFeedRight, tailFeedLeft, tailFeedRight, headOutLeft, headOutRight,
                         tailOutLeft, tailOutRight, count);
        return;
    }

    // The old set first, into buffers of its own: the new one may overwrite the feeds.
    outgoing->process (headFeedLeft, headFeedRight, tailFeedLeft, tailFeedRight, oldHeadLeft, oldHeadRight,
                       oldTailLeft, oldTailRight, count);
    active->process (headFeedLeft, headFeedRight, tailFeedLeft, tailFeedRight, headOutLeft, headOutRight,
                     tailOutLeft, tailOutRight, count);

    constexpr float step = 1.0f / static_cast<float> (fadeSamples);
    const std::pair<const float*, float*> outputs[] = { { oldHeadLeft, headOutLeft }, { oldHeadRight, headOutRight },
                                                        { oldTailLeft, tailOutLeft }, { oldTailRight, tailOutRight } };
    for (const auto& [old, out] : outputs)
    {
        for (int i = 0; i < count; ++i)
        {
            const int position = fadePosition + i - warmUpSamples;
            const float share = position < 0 ? 0.0f : std::min (1.0f, static_cast<float> (position + 1) * step);
            out[i] = old[i] + (out[i] - old[i]) * share;
        }
    }

    fadePosition += count;
    if (fadePosition >= warmUpSamples + fadeSamples)
    {
        retire (outgoing);
        outgoing = nullptr;
        fading.store (false);
    }
}

void ConvolverCrossfade::advanceDecay (int count, float decay) noexcept
{
    active->advanceDecay (count, decay);
    if (outgoing != nullptr)
        outgoing->advanceDecay (count, decay);
}

void ConvolverCrossfade::clearSignal (bool keepingPhase) noexcept
{
    for (auto* set : { active, outgoing })
    {
        if (set == nullptr)
            continue;
        if (keepingPhase)
            set->clearSignalKeepingPhase();
        else
            set->clearSignal();
    }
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

    active->skipSilence (count);
}

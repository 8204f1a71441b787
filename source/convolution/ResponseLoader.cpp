#include "ResponseLoader.h"

#include "MemoryPages.h"

namespace
{
    // While a change is under way the thread looks this often for the old set to collect: the
    // next change can be taken only once it is back.
    constexpr int collectIntervalMs = 5;

    // A set brought up to date is offered once it is at most this far behind the history; the
    // audio thread feeds it the rest.
    constexpr std::uint64_t closeEnough = 64;
    constexpr int catchUpChunk = 4096;
}

ResponseLoader::ResponseLoader (ConvolverCrossfade& convolversToFeed)
    : juce::Thread ("Quillon response loader"), convolvers (convolversToFeed)
{
    built.signal();
}

ResponseLoader::~ResponseLoader()
{
    // A design's build takes a good part of a second; nobody waits for it any more.
    cancel();
    signalThreadShouldExit();
    notify();
    stopThread (10000);
}

void ResponseLoader::request (const ResponseSource& source, double sampleRate, float decay, std::uint64_t ticket)
{
    {
        const juce::ScopedLock scope (lock);
        requestedSource = source;
        requestedRate = sampleRate;
        requestedDecay = decay;
        requestedTicket = ticket;
        requestWaiting = true;
        built.reset();
        // A drag through designs: the design under way lands and the newest is built next, so
        // the sound follows the drag rather than waiting for its end.
        if (! (building && buildingDesign && source.design.has_value()))
        {
            ++generation;
            abandonBuild = true;
            // The superseded set is back in the pool before anything newer can be built.
            convolvers.withdraw().reset();
        }
    }

    if (! isThreadRunning())
        startThread();
    notify();
}

ResponseLoader::Built ResponseLoader::build (const ResponseSource& source, double sampleRate, std::uint64_t ticket)
{
    Built result { std::unique_lock<std::mutex> (builder), convolvers.spare() };
    scratchReleased = false;
    if (result.set != nullptr && ! ResponseDecoder::decode (source, sampleRate, *result.set, scratch))
        result.set.reset();
    if (result.set != nullptr)
        result.set->ticket = ticket;
    return result;
}

void ResponseLoader::makeReady (ConvolverSet& set, float decay)
{
    // One whole pass of the decay shaper, as the audio thread would run it: the set comes in
    // shaped, and the pass that goes on after the hand-over finds nothing to rebuild.
    set.decayShaper.advance (static_cast<int> (DecayShaper::passLength), decay, set.responseLeft, set.responseRight,
                             set.window());

    const auto& history = convolvers.history();
    constexpr int blockSize = TailConvolver::blockSize;
    const auto longest = static_cast<size_t> (ConvolverSet::warmLength (blockSize - 1));
    historyLeft.resize (std::max (longest, static_cast<size_t> (catchUpChunk)));
    historyRight.resize (historyLeft.size());
    unheard.resize (4 * static_cast<size_t> (catchUpChunk));

    // A copy spoilt by the audio thread clearing or overtaking it is simply taken again.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto at = history.snapshot();
        const int phase = at.phase (blockSize);
        const int length = ConvolverSet::warmLength (phase);
        if (! history.read (static_cast<std::int64_t> (at.written) - length, at.written, at, historyLeft.data(), historyRight.data()))
            continue;

        set.warm (historyLeft.data(), historyRight.data(), phase);
        set.warmed = true;
        set.warmedTo = at.written;
        set.warmedEpoch = at.epoch;
        if (catchUp (set))
            return;
    }

    // The audio thread starts it from silence instead.
    set.warmed = false;
}

bool ResponseLoader::catchUp (ConvolverSet& set)
{
    const auto& history = convolvers.history();
    for (int round = 0; round < 8; ++round)
    {
        const auto at = history.snapshot();
        if (at.epoch != set.warmedEpoch)
            return false;
        if (at.written - set.warmedTo <= closeEnough)
            return true;

        while (set.warmedTo < at.written)
        {
            const auto chunk = static_cast<int> (std::min<std::uint64_t> (at.written - set.warmedTo, catchUpChunk));
            if (! history.read (static_cast<std::int64_t> (set.warmedTo), set.warmedTo + static_cast<std::uint64_t> (chunk), at,
                                historyLeft.data(), historyRight.data()))
                return false;
            float* out = unheard.data();
            set.process (historyLeft.data(), historyRight.data(), historyLeft.data(), historyRight.data(), out,
                         out + catchUpChunk, out + 2 * catchUpChunk, out + 3 * catchUpChunk, chunk);
            set.warmedTo += static_cast<std::uint64_t> (chunk);
        }
    }
    return true;
}

void ResponseLoader::offer (ConvolverCrossfade::Handle set)
{
    {
        const juce::ScopedLock scope (lock);
        requestWaiting = false;
        ++generation;
        abandonBuild = true;
        convolvers.offer (std::move (set)).reset();
        if (! building)
            built.signal();
    }

    // Someone must collect the old set once the audio thread lets it go.
    if (! isThreadRunning())
        startThread();
    notify();
}

void ResponseLoader::cancel()
{
    const juce::ScopedLock scope (lock);
    requestWaiting = false;
    ++generation;
    abandonBuild = true;
    convolvers.withdraw().reset();
    if (! building)
        built.signal();
}

bool ResponseLoader::isBuilding() const
{
    const juce::ScopedLock scope (lock);
    return requestWaiting || building;
}

void ResponseLoader::waitUntilBuilt (int timeoutMs) const
{
    built.wait (timeoutMs);
}

void ResponseLoader::releaseIdleMemory() noexcept
{
    const std::unique_lock<std::mutex> usingBuilder (builder, std::try_to_lock);
    if (! usingBuilder.owns_lock())
        return;

    if (! scratchReleased)
    {
        scratch.releasePages();
        for (auto* buffer : { &historyLeft, &historyRight, &unheard })
            MemoryPages::release (buffer->data(), buffer->capacity() * sizeof (float));
    }
    scratchReleased = true;
    convolvers.releaseSpares();
}

void ResponseLoader::releaseIdleMemorySoon()
{
    lastBuildEnded = juce::Time::getMillisecondCounter();
    if (! isThreadRunning())
        startThread();
    notify();
}

void ResponseLoader::run()
{
    while (! threadShouldExit())
    {
        convolvers.collectRetired().reset();

        ResponseSource source;
        double rate = 0.0;
        float decay = 1.0f;
        std::uint64_t ticket = 0;
        std::uint64_t job = 0;
        bool haveJob = false;
        {
            const juce::ScopedLock scope (lock);
            if (requestWaiting)
            {
                source = requestedSource;
                rate = requestedRate;
                decay = requestedDecay;
                ticket = requestedTicket;
                job = generation;
                requestWaiting = false;
                building = true;
                buildingDesign = source.design.has_value();
                haveJob = true;
                abandonBuild = false;
            }
        }

        if (haveJob)
        {
            bool retry = false;
            {
                const std::lock_guard<std::mutex> usingBuilder (builder);
                bool current;
                {
                    const juce::ScopedLock scope (lock);
                    current = job == generation;   // build() may have taken the builder meanwhile
                }

                auto set = current ? convolvers.spare() : ConvolverCrossfade::Handle();
                if (set != nullptr)
                    scratchReleased = false;
                const bool decoded = set != nullptr && ResponseDecoder::decode (source, rate, *set, scratch, &abandonBuild);
                if (decoded)
                {
                    set->ticket = ticket;
                    makeReady (*set, decay);
                }

                ConvolverCrossfade::Handle displaced;
                const juce::ScopedLock scope (lock);
                if (decoded && job == generation)
                {
                    displaced = convolvers.offer (std::move (set));
                }
                else if (current && set == nullptr && job == generation)
                {
                    // Every set is out, which the pool's bound should rule out: try again once
                    // the audio thread has let one go.
                    requestWaiting = true;
                    retry = true;
                }
                building = false;
                if (! requestWaiting)
                    built.signal();
            }

            lastBuildEnded = juce::Time::getMillisecondCounter();
            if (retry)
                wait (collectIntervalMs);
            continue;
        }

        if (! convolvers.isChanging())
        {
            // A drag through designs builds again within moments, and a user tries one design
            // after another: the generator's and the sets' pages stay until the changes pause,
            // instead of faulting in again at every step.
            const auto quietMs = juce::Time::getMillisecondCounter() - lastBuildEnded;
            if (quietMs < keepPagesMs)
            {
                wait (static_cast<int> (keepPagesMs - quietMs));
                continue;
            }
            releaseIdleMemory();
        }

        wait (convolvers.isChanging() ? collectIntervalMs : -1);
    }
}

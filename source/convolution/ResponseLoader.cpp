#include "ResponseLoader.h"

namespace
{
    // While a change is under way the thread looks this often for the old set to collect.
    constexpr int collectIntervalMs = 20;
}

ResponseLoader::ResponseLoader (ConvolverCrossfade& convolversToFeed)
    : juce::Thread ("Quillon response loader"), convolvers (convolversToFeed)
{
}

ResponseLoader::~ResponseLoader()
{
    // A design's build takes a good part of a second; nobody waits for it any more.
    cancel();
    signalThreadShouldExit();
    notify();
    stopThread (10000);
}

void ResponseLoader::request (const ResponseSource& source, double sampleRate)
{
    {
        // The superseded set is back in the pool before anything newer can be built.
        const juce::ScopedLock scope (lock);
        requestedSource = source;
        requestedRate = sampleRate;
        requestWaiting = true;
        ++generation;
        abandonBuild = true;
        convolvers.withdraw().reset();
    }

    if (! isThreadRunning())
        startThread();
    notify();
}

ResponseLoader::Built ResponseLoader::build (const ResponseSource& source, double sampleRate)
{
    Built built { std::unique_lock<std::mutex> (builder), convolvers.spare() };
    scratchReleased = false;
    if (built.set != nullptr && ! ResponseDecoder::decode (source, sampleRate, *built.set, scratch))
        built.set.reset();
    return built;
}

void ResponseLoader::offer (ConvolverCrossfade::Handle set)
{
    {
        const juce::ScopedLock scope (lock);
        requestWaiting = false;
        ++generation;
        abandonBuild = true;
        convolvers.offer (std::move (set)).reset();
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
}

bool ResponseLoader::isBuilding() const
{
    const juce::ScopedLock scope (lock);
    return requestWaiting || building;
}

void ResponseLoader::releaseIdleMemory() noexcept
{
    const std::unique_lock<std::mutex> usingBuilder (builder, std::try_to_lock);
    if (! usingBuilder.owns_lock())
        return;

    if (! scratchReleased)
        scratch.releasePages();
    scratchReleased = true;
    convolvers.releaseSpares();
}

void ResponseLoader::run()
{
    while (! threadShouldExit())
    {
        convolvers.collectRetired().reset();

        ResponseSource source;
        double rate = 0.0;
        std::uint64_t job = 0;
        bool haveJob = false;
        {
            const juce::ScopedLock scope (lock);
            if (requestWaiting)
            {
                source = requestedSource;
                rate = requestedRate;
                job = generation;
                requestWaiting = false;
                building = true;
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
                const bool built = set != nullptr && ResponseDecoder::decode (source, rate, *set, scratch, &abandonBuild);

                ConvolverCrossfade::Handle displaced;
                const juce::ScopedLock scope (lock);
                if (built && job == generation)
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
            }

            if (retry)
                wait (collectIntervalMs);
            continue;
        }

        if (! convolvers.isChanging())
            releaseIdleMemory();

        wait (convolvers.isChanging() ? collectIntervalMs : -1);
    }
}

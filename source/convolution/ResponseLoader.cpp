/*
 * Keeps the newest request, builds it on the loader thread and hands the finished set to the
 * crossfade. Callers and thread share the request and its flags under one lock, but decoding runs
 * outside it, so no caller waits for a build. Each request, offer or cancel moves the generation
 * on, and a result is offered only if the number copied at its start still holds. The same loop
 * frees retired sets.
 */
#include "ResponseLoader.h"

#include "ResponseDecoder.h"

namespace
{
    // While a change is under way the thread looks this often for the old set to free.
    constexpr int collectIntervalMs = 20;
}

ResponseLoader::ResponseLoader (ConvolverCrossfade& convolversToFeed)
    : juce::Thread ("Quillon response loader"), convolvers (convolversToFeed)
{
}

ResponseLoader::~ResponseLoader()
{
    // The thread may be asleep without a time limit, so it needs the notify to see the exit flag.
    // A build under way is not interrupted; the stop allows it ten seconds.
    signalThreadShouldExit();
    notify();
    stopThread (10000);
}

void ResponseLoader::request (const ResponseSource& source, double sampleRate)
{
    std::unique_ptr<ConvolverSet> superseded;
    {
        const juce::ScopedLock scope (lock);
        requestedSource = source;
        requestedRate = sampleRate;
        requestWaiting = true;
        ++generation;
        superseded = convolvers.withdraw();
    }

    if (! isThreadRunning())
        startThread();
    notify();
}

void ResponseLoader::offer (std::unique_ptr<ConvolverSet> set)
{
    std::unique_ptr<ConvolverSet> displaced;
    {
        const juce::ScopedLock scope (lock);
        requestWaiting = false;
        ++generation;
        displaced = convolvers.offer (std::move (set));
    }

    // Someone must free the old set once the audio thread lets it go.
    if (! isThreadRunning())
        startThread();
    notify();
}

void ResponseLoader::cancel()
{
    // Declared before the lock, so the withdrawn set is freed after the lock is released.
    std::unique_ptr<ConvolverSet> withdrawn;
    const juce::ScopedLock scope (lock);
    requestWaiting = false;
    ++generation;
    withdrawn = convolvers.withdraw();
}

bool ResponseLoader::isBuilding() const
{
    const juce::ScopedLock scope (lock);
    return requestWaiting || building;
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
            }
        }

        if (haveJob)
        {
            auto set = ResponseDecoder::decode (source, rate);
            std::unique_ptr<ConvolverSet> displaced;
            {
                const juce::ScopedLock scope (lock);
                // If A was taken as job 1 and B is requested meanwhile, generation is 2: A's set
                // is dropped and the next pass builds B.
                if (set != nullptr && job == generation)
                    displaced = convolvers.offer (std::move (set));
                building = false;
            }
            continue;
        }

        wait (convolvers.isChanging() ? collectIntervalMs : -1);
    }
}

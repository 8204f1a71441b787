#pragma once

#include "ConvolverCrossfade.h"

#include <juce_core/juce_core.h>

/** Builds responses on a thread of its own while the audio plays, and offers each to the
    convolvers when it is ready. Only the newest request matters: one asked for while another is
    being built replaces it, and a set built for a request that has since been replaced or
    cancelled is thrown away, never offered. The thread also frees the sets the audio thread has
    finished with, so that no set is ever freed there. */
class ResponseLoader : private juce::Thread
{
public:
    explicit ResponseLoader (ConvolverCrossfade& convolversToFeed);
    ~ResponseLoader() override;

    /** Builds source for sampleRate in the background, then offers it. Withdraws a set still
        waiting to be taken. Starts the thread on first use. */
    void request (const ResponseSource& source, double sampleRate);

    /** Offers a set built elsewhere, as a finished request would. */
    void offer (std::unique_ptr<ConvolverSet> set);

    /** Drops whatever was requested, is being built or waits to be taken: once this returns,
        nothing of it reaches the convolvers. */
    void cancel();

    /** True while a request waits or is being built. */
    bool isBuilding() const;

private:
    void run() override;

    ConvolverCrossfade& convolvers;

    // Guards the request and every offer against cancel(); the audio thread never takes it.
    mutable juce::CriticalSection lock;
    ResponseSource requestedSource;
    double requestedRate = 0.0;
    bool requestWaiting = false;
    bool building = false;
    std::uint64_t generation = 0;   // moves on with every request and cancel

    JUCE_DECLARE_NON_COPYABLE (ResponseLoader)
};

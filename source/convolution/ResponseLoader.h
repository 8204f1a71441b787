#pragma once

#include "ConvolverCrossfade.h"
#include "ResponseDecoder.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

/** Builds responses on a thread of its own while the audio plays, and offers each to the
    convolvers when it is ready. Only the newest request matters: one asked for while another is
    being built replaces it, and a set built for a request that has since been replaced or
    cancelled goes back to the pool, never offered. The thread also collects the sets the audio
    thread has finished with, so that nothing of a change is ever done there.

    Every set is built into a free set of the convolvers' pool, with decoding buffers kept here:
    once the first changes have sized them, a change allocates nothing large. While no change is
    under way their pages go back to the system. What keeps the pool within its bound: one set at
    a time is in the builder's hands (this thread's or build()'s caller's), and a request puts the
    set still waiting to be taken back in the pool before anything newer is built, so a set is
    never being built while another waits. */
class ResponseLoader : private juce::Thread
{
public:
    explicit ResponseLoader (ConvolverCrossfade& convolversToFeed);
    ~ResponseLoader() override;

    /** Builds source for sampleRate in the background, shaped for decay (the "Decay" value
        as the engine reads it) and brought up to date with the convolvers' input, then offers
        it: it comes in as if it had always been playing. Withdraws a set still waiting to be
        taken. Starts the thread on first use. The set carries ticket. */
    void request (const ResponseSource& source, double sampleRate, float decay, std::uint64_t ticket);

    /** A set built on the caller's thread, and the builder, held until this is gone: whatever
        becomes of the set (installed, offered) happens before the next build starts. */
    struct Built
    {
        std::unique_lock<std::mutex> builder;
        ConvolverCrossfade::Handle set;
    };
    /** Builds source for sampleRate at once (waiting for a build under way on the thread); the
        set is null when the source cannot be decoded. */
    Built build (const ResponseSource& source, double sampleRate, std::uint64_t ticket);

    /** Offers a set built elsewhere, as a finished request would. */
    void offer (ConvolverCrossfade::Handle set);

    /** Drops whatever was requested, is being built or waits to be taken: once this returns,
        nothing of it reaches the convolvers, and a build under way on the thread stops soon. */
    void cancel();

    /** True while a request waits or is being built. */
    bool isBuilding() const;
    /** Waits until no request waits or is being built, for at most timeoutMs: for a render
        that is not in real time, where a change must land on the same block every time. */
    void waitUntilBuilt (int timeoutMs) const;

    /** Hands back the pages of the pool's free sets and of the decoding buffers, unless a build
        is under way (its thread does it once the change is over). Not with a Built held. */
    void releaseIdleMemory() noexcept;
    /** The same, once changes have paused: the thread does it keepPagesMs from now, unless
        another change comes first (a user trying one design after another). */
    void releaseIdleMemorySoon();

private:
    void run() override;
    /** Shapes a built set for decay and brings its signal up to date with the feed history. */
    void makeReady (ConvolverSet& set, float decay);
    /** Feeds the set what has come into the history since it was last brought up to date;
        false when the history was cleared meanwhile or has moved on too far. */
    bool catchUp (ConvolverSet& set);

    ConvolverCrossfade& convolvers;

    // Guards the request and every offer against cancel(); the audio thread never takes it.
    mutable juce::CriticalSection lock;
    ResponseSource requestedSource;
    double requestedRate = 0.0;
    float requestedDecay = 1.0f;
    std::uint64_t requestedTicket = 0;
    bool requestWaiting = false;
    bool building = false;
    bool buildingDesign = false;
    std::uint64_t generation = 0;   // moves on with every request and cancel
    juce::WaitableEvent built { true };   // signalled while nothing waits or is being built
    // Set with the generation when the thread's build is no longer wanted; cleared as it takes
    // the next request, both under lock.
    std::atomic<bool> abandonBuild { false };

    // Held by whoever builds (and only they take sets from the pool); taken before lock, never
    // inside it.
    std::mutex builder;
    ResponseDecoder::Scratch scratch;
    // The feed history as copied for warming a set, and what catching up gives back
    std::vector<float> historyLeft, historyRight, unheard;
    bool scratchReleased = true;
    static constexpr juce::uint32 keepPagesMs = 2000;
    std::atomic<juce::uint32> lastBuildEnded { 0 };   // the millisecond counter, for keepPagesMs

    JUCE_DECLARE_NON_COPYABLE (ResponseLoader)
};

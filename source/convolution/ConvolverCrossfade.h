#pragma once

#include "ConvolverPool.h"

#include <atomic>
#include <memory>

/** The convolver sets the audio thread plays, and the wait-free hand-over of new ones.

    A new set is offered from another thread; the audio thread takes it at the start of a block,
    runs it beside the old one while the new response fills in behind the old sound, then fades
    from the old set's output to the new one's and hands the old set back for another thread to
    return to the pool. Two sets at most are ever in the audio path. The audio thread only swaps
    pointers and mixes: it never allocates, frees or waits.

    Every set comes from the pool kept here (see ConvolverPool for how many there can be). */
class ConvolverCrossfade
{
public:
    using Handle = ConvolverPool::Handle;

    /** Starts with an empty set: silence until a response is installed. */
    ConvolverCrossfade();

    /** Samples (at the convolvers' own spacing) the new set runs unheard, so that its head and
        the start of its tail are in place before it is heard: the head's four partitions, the
        convolvers' latency and room for the tail's first block. */
    static constexpr int warmUpSamples = 3072;
    /** Samples of the fade itself, at the convolvers' own spacing. */
    static constexpr int fadeSamples = 1536;
    static constexpr int maxSpan = 2048;

    //==============================================================================
    // Any thread but the audio thread

    /** A free set of the pool to build a response into, made new; first collects a set the
        audio thread has finished with. Null only when every set is out (see ConvolverPool). */
    Handle spare();
    /** Offers a set (from spare()) to the audio thread. Returns the set it displaces, if one was
        still waiting: the newest always wins. */
    Handle offer (Handle set) noexcept;
    /** Takes back a set offered and not taken yet. */
    Handle withdraw() noexcept;
    /** A set the audio thread has finished with, if any. */
    Handle collectRetired() noexcept;
    /** Hands back the pages of the sets nobody plays (see ConvolverPool::releaseSpares()). */
    void releaseSpares() noexcept { pool.releaseSpares(); }
    const ConvolverPool& getPool() const noexcept { return pool; }
    /** True from an offer until the audio thread has finished the change and its old set has
        been collected. */
    bool isChanging() const noexcept;

    //==============================================================================
    // Only while the audio thread is not in process() (prepare, release, or a load that holds
    // the host's audio callback lock)

    /** Plays set (from spare()) from now on, with no fade; the sets it replaces go back to the
        pool. */
    void replace (Handle set);
    /** Ends a fade under way at its end; the old set goes back to the pool. */
    void finishFade();

    //==============================================================================
    // The audio thread

    /** Takes an offered set, if any, at a block's start. When quiet (nothing is heard from the
        convolvers), it plays at once; otherwise it fades in. */
    void beginBlock (bool quiet) noexcept;

    /** Runs count samples (at most maxSpan) through the set or sets, as ConvolverSet::process
        does; outputs may be the inputs. */
    void process (const float* headFeedLeft, const float* headFeedRight, const float* tailFeedLeft,
                  const float* tailFeedRight, float* headOutLeft, float* headOutRight, float* tailOutLeft,
                  float* tailOutRight, int count) noexcept;

    /** The decay shaper's share of count samples, for each set playing. */
    void advanceDecay (int count, float decay) noexcept;
    /** What silence does to the sets playing (see ConvolverSet). */
    void clearSignal (bool keepingPhase) noexcept;
    void skipSilence (int count) noexcept;

    /** The newest set in the audio path: what plays once a fade is over. */
    ConvolverSet& current() noexcept { return *active; }
    const ConvolverSet& current() const noexcept { return *active; }
    bool isFading() const noexcept { return outgoing != nullptr; }

private:
    void retire (ConvolverSet* set) noexcept;

    // First, so that it outlives every pointer below.
    ConvolverPool pool;

    ConvolverSet* active = nullptr;
    ConvolverSet* outgoing = nullptr;
    int fadePosition = 0;   // samples the new set has run since it was taken

    std::atomic<ConvolverSet*> offered { nullptr };
    std::atomic<ConvolverSet*> retired { nullptr };
    std::atomic<bool> fading { false };   // written by the audio thread: a taken set is not settled yet

    // The old set's output while both run
    float oldHeadLeft[maxSpan], oldHeadRight[maxSpan], oldTailLeft[maxSpan], oldTailRight[maxSpan];

    JUCE_DECLARE_NON_COPYABLE (ConvolverCrossfade)
};

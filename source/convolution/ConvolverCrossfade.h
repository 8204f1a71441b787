#pragma once

#include "ConvolverPool.h"
#include "FeedHistory.h"

#include <atomic>
#include <memory>

/** The convolver sets the audio thread plays, and the wait-free hand-over of new ones.

    A new set is offered from another thread, its signal brought up to date from the feed
    history kept here, so that it sounds as if it had always been playing. The audio thread
    takes it at the start of a block, feeds it what came in since (a bounded amount a block,
    unheard until it has caught up), then fades from the old set's output to the new one's and
    hands the old set back for another thread to return to the pool. Two sets at most are ever
    in the audio path. The audio thread only swaps pointers, copies and mixes: it never
    allocates, frees or waits.

    Every set comes from the pool kept here (see ConvolverPool for how many there can be). */
class ConvolverCrossfade
{
public:
    using Handle = ConvolverPool::Handle;

    /** Starts with an empty set: silence until a response is installed. */
    ConvolverCrossfade();

    /** Samples (at the convolvers' own spacing) of the fade. */
    static constexpr int fadeSamples = 1024;
    /** A set that could not be brought up to date (the history did not reach back far enough)
        starts from silence and runs unheard this long, its head, the convolvers' latency and
        the tail's first block filling in, before it fades in. */
    static constexpr int coldStartSamples = 3072;
    /** How far behind the history a set may be taken, and how much of its backlog a block
        feeds it on top of the block's own samples. */
    static constexpr int maxLag = 16384;
    static constexpr int catchUpPerBlock = 128;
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
    /** The ticket of the newest set the audio thread has taken (or that was installed). */
    std::uint64_t playingTicket() const noexcept { return takenTicket.load(); }

    /** The convolvers' input as the audio thread feeds it, for bringing new sets up to date. */
    const FeedHistory& history() const noexcept { return feeds; }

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
    /** Feeds the incoming set from the history until it reaches sample `until` or budget runs
        out; true once it has. */
    bool catchUp (std::uint64_t until, int budget) noexcept;
    /** Mixes a pair of outputs (new in out, old in old) count samples into the fade. */
    struct PairLevels
    {
        double oldEnergy = 0.0, newEnergy = 0.0, cross = 0.0;
    };
    static void mix (const float* oldLeft, const float* oldRight, float* outLeft, float* outRight, int count,
                     int position, PairLevels& levels) noexcept;

    // First, so that it outlives every pointer below.
    ConvolverPool pool;

    FeedHistory feeds;

    ConvolverSet* active = nullptr;
    ConvolverSet* outgoing = nullptr;
    int fadePosition = 0;          // samples of the fade heard so far (negative: unheard)
    std::uint64_t incomingAt = 0;  // the history's sample the incoming set takes next
    PairLevels headLevels, tailLevels;   // of both sets' outputs since the fade began
    std::atomic<std::uint64_t> takenTicket { 0 };

    std::atomic<ConvolverSet*> offered { nullptr };
    std::atomic<ConvolverSet*> retired { nullptr };
    std::atomic<bool> fading { false };   // written by the audio thread: a taken set is not settled yet

    // The old set's output while both run; the backlog fed to the incoming set, and what it
    // gives back, which nobody hears
    float oldHeadLeft[maxSpan], oldHeadRight[maxSpan], oldTailLeft[maxSpan], oldTailRight[maxSpan];
    float backlogLeft[catchUpPerBlock], backlogRight[catchUpPerBlock];
    float unheard[4][catchUpPerBlock];

    JUCE_DECLARE_NON_COPYABLE (ConvolverCrossfade)
};

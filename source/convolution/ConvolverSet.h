#pragma once

#include "DecayShaper.h"
#include "ImpulseResponseCatalogue.h"
#include "PartitionedConvolver.h"

#include <springgen/Design.h>

#include <cstdint>
#include <optional>

/** What a set plays: an embedded response, or a user's design built on one (then entry is the
    design's base). */
struct ResponseSource
{
    ImpulseResponseEntry entry;
    std::optional<quillon::springgen::Design> design;

    bool operator== (const ResponseSource& other) const noexcept
    {
        return entry.data == other.entry.data && entry.size == other.entry.size && design == other.design;
    }
    bool operator!= (const ResponseSource& other) const noexcept { return ! (*this == other); }
};

/** One response ready to play: the four convolvers that hold it, its stored time-domain copy
    and the decay shaper that rebuilds the partitions from that copy.

    A change of response builds a whole new set elsewhere and hands it to the audio thread, which
    cross-fades from the old set to the new one: the unit of that hand-over. About 9 MB: keep it
    on the heap, and make few (see ConvolverPool). Construction allocates; nothing else does. */
class ConvolverSet
{
public:
    static constexpr int responseLength = ResponseWindow::length;

    ConvolverSet() = default;

    /** What the set was built from and the host rate it was resampled for. An empty entry means
        the set holds nothing (all zeros). */
    ResponseSource source;
    double sampleRate = 0.0;
    /** The head-feed factor that goes with sampleRate (see ResponseDecoder::rateFactorFor). */
    double rateFactor = 0.0;
    /** Who asked for it: a number that moves on with every request (0: nobody in particular). */
    std::uint64_t ticket = 0;
    /** When warm: the feed history's sample count and clear count its signal is up to date with. */
    bool warmed = false;
    std::uint64_t warmedTo = 0;
    std::uint64_t warmedEpoch = 0;

    /** Clears the signal and every partition: the set then plays nothing until the shaper or a
        load writes the partitions again. */
    void reset() noexcept;
    /** Makes the set what a new one is: no source, all zeros, the decay shaper at its start. */
    void clearAll() noexcept;
    /** Hands the pages of the large arrays back to the system (see MemoryPages), for a set that
        nobody plays: what it holds is undefined until clearAll(). Not for the audio thread. */
    void releasePages() noexcept;
    /** Clears what the audio has left in the convolvers; the partitions stay. */
    void clearSignal() noexcept;
    /** clearSignal(), each convolver keeping its place in the block. */
    void clearSignalKeepingPhase() noexcept;
    /** clearSignal(), the convolvers' next sample taking place phase in its block. */
    void clearSignalAt (int phase) noexcept;

    /** How many samples of the convolvers' input warm() takes for a given phase. */
    static constexpr int warmLength (int phase) noexcept { return TailConvolver::primeLength (phase); }
    /** Takes the signal state that the input would have left in the convolvers had they played
        it from its first sample on (see PartitionedConvolver::prime()): the last warmLength
        (phase) samples, the last phase of them in the block being filled. Not for the audio
        thread: it costs about as much as a few hundred blocks, shared by two threads where there
        are two cores. */
    void warm (const float* left, const float* right, int phase);
    /** Moves the convolvers' place on by count samples of silence (after clearSignal only). */
    void skipSilence (int count) noexcept;

    /** The decay shaper's share of count samples the convolvers will take. */
    void advanceDecay (int count, float decay) noexcept;

    /** Runs count samples: the heads take headFeed, the tails tailFeed; outputs may be the
        inputs. */
    void process (const float* headFeedLeft, const float* headFeedRight, const float* tailFeedLeft,
                  const float* tailFeedRight, float* headOutLeft, float* headOutRight, float* tailOutLeft,
                  float* tailOutRight, int count) noexcept;

    ResponseWindow window() noexcept { return { headLeft, headRight, tailLeft, tailRight }; }

    HeadConvolver headLeft;
    HeadConvolver headRight;
    TailConvolver tailLeft;
    TailConvolver tailRight;

    DecayShaper decayShaper;

    float responseLeft[responseLength] {};
    float responseRight[responseLength] {};

private:
    JUCE_DECLARE_NON_COPYABLE (ConvolverSet)
};

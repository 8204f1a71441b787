/*
 * Runs two head and two tail convolvers as one stereo unit: each reset, clear or skip reaches all
 * four with the same arguments, so that they stay in step. The stored response is kept beside
 * them, and advanceDecay() has the shaper write the partitions from it, while process() only
 * convolves with what they hold. A set is reused by clearing it, which must follow releasePages()
 * before anything reads it again.
 */
#include "ConvolverSet.h"

#include "springgen/SecondThread.h"

#include "MemoryPages.h"

#include <algorithm>
#include <iterator>

void ConvolverSet::reset() noexcept
{
    headLeft.reset();
    headRight.reset();
    tailLeft.reset();
    tailRight.reset();
}

void ConvolverSet::clearAll() noexcept
{
    source = {};
    sampleRate = 0.0;
    rateFactor = 0.0;
    ticket = 0;
    warmed = false;
    warmedTo = warmedEpoch = 0;
    reset();
    std::fill (std::begin (responseLeft), std::end (responseLeft), 0.0f);
    std::fill (std::begin (responseRight), std::end (responseRight), 0.0f);
    // A new shaper has no valid records, so its first pass rewrites every group, from position 0
    // at gain 1.
    decayShaper = DecayShaper {};
}

void ConvolverSet::releasePages() noexcept
{
    // Only the tails' large blocks and the stored responses go back; the heads, the shaper and the
    // plain fields keep their memory.
    const auto release = [] (void* data, std::size_t bytes) { MemoryPages::release (data, bytes); };
    tailLeft.forEachLargeBlock (release);
    tailRight.forEachLargeBlock (release);
    MemoryPages::release (responseLeft, sizeof (responseLeft));
    MemoryPages::release (responseRight, sizeof (responseRight));
}

void ConvolverSet::clearSignal() noexcept
{
    headLeft.clearSignal();
    headRight.clearSignal();
    tailLeft.clearSignal();
    tailRight.clearSignal();
}

void ConvolverSet::clearSignalKeepingPhase() noexcept
{
    headLeft.clearSignalKeepingPhase();
    headRight.clearSignalKeepingPhase();
    tailLeft.clearSignalKeepingPhase();
    tailRight.clearSignalKeepingPhase();
}

void ConvolverSet::clearSignalAt (int phase) noexcept
{
    headLeft.clearSignalAt (phase);
    headRight.clearSignalAt (phase);
    tailLeft.clearSignalAt (phase);
    tailRight.clearSignalAt (phase);
}

void ConvolverSet::warm (const float* left, const float* right, int phase)
{
    // The heads take the end of what the tails take. The right channel's convolvers share
    // nothing with the left's: they are primed beside them where there is a second core.
    const auto headStart = warmLength (phase) - HeadConvolver::primeLength (phase);
    quillon::springgen::SecondThread beside (true);
    beside.run ([&]
    {
        tailRight.prime (right, phase);
        headRight.prime (right + headStart, phase);
    });
    tailLeft.prime (left, phase);
    headLeft.prime (left + headStart, phase);
    // The other thread's work refers to right, phase and headStart in this frame, so it must be
    // over before they go out of scope.
    beside.finish();
}

void ConvolverSet::skipSilence (int count) noexcept
{
    headLeft.skipSilence (count);
    headRight.skipSilence (count);
    tailLeft.skipSilence (count);
    tailRight.skipSilence (count);
}

void ConvolverSet::advanceDecay (int count, float decay) noexcept
{
    // The window is a bundle of references, so the shaper writes straight into this set's own
    // partitions.
    decayShaper.advance (count, decay, responseLeft, responseRight, window());
}

void ConvolverSet::process (const float* headFeedLeft, const float* headFeedRight, const float* tailFeedLeft,
                            const float* tailFeedRight, float* headOutLeft, float* headOutRight, float* tailOutLeft,
                            float* tailOutRight, int count) noexcept
{
    // The tails first: when decimated the heads share their feed and overwrite it.
    tailLeft.process (tailFeedLeft, tailOutLeft, count);
    tailRight.process (tailFeedRight, tailOutRight, count);
    headLeft.process (headFeedLeft, headOutLeft, count);
    headRight.process (headFeedRight, headOutRight, count);
}

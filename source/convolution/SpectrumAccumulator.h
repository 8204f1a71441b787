#pragma once

#include <pffft.h>

/** Sums complex products of spectra into accumulators, with results bit-identical to

        for b = 0 .. batch - 1:
            for j = 0 .. count - 1:
                pffft_zconvolve_accumulate (setup, slot (firstSlots[b] + j), partitions + 1024 j,
                                            accumulators[b], scale)

    where slot (s) is spectrum s mod ringSize of the ring. All spectra are 1024-point real
    transforms in PFFFT's unordered layout. Every bin sees the same single-precision
    operations in the same order as in that loop. What changes: a CPU with AVX2 does eight
    bins per instruction and fetches spectra ahead, and a batch of block steps reads each
    partition once for all of them, because streaming the spectra, not arithmetic, sets the
    speed of a long convolution. */
namespace SpectrumAccumulator
{
    constexpr int spectrumSize = 1024;
    constexpr int maxBatch = 4;

    void multiplyAccumulate (PFFFT_Setup* setup, const float* ring, int ringSize, const int* firstSlots, int batch,
                             const float* partitions, int count, float* const* accumulators, float scale) noexcept;

    /** One accumulator built up over many calls. Between calls it stays in the layout the path
        taken works in, so a sum taken in slices pays for converting once, not once a slice. */
    struct alignas (64) RunningSum
    {
        float values[spectrumSize];
        bool wide = false;   // values are in the AVX2 path's layout, not PFFFT's
    };

    void clear (RunningSum& sum) noexcept;

    /** The same as the call above with a batch of one, into sum. */
    void multiplyAccumulateInto (PFFFT_Setup* setup, const float* ring, int ringSize, int firstSlot,
                                 const float* partitions, int count, RunningSum& sum, float scale) noexcept;

    /** The sum in PFFFT's layout, brought back in place; the next multiplyAccumulateInto() may
        change it again. */
    float* spectrum (RunningSum& sum) noexcept;

    /** The plain loop of PFFFT calls that the fast path must match; used where AVX2 is missing. */
    void multiplyAccumulateReference (PFFFT_Setup* setup, const float* ring, int ringSize, const int* firstSlots, int batch,
                                      const float* partitions, int count, float* const* accumulators, float scale) noexcept;

    /** Whether multiplyAccumulate() takes the AVX2 path on this machine. */
    bool usesWideVectors() noexcept;

    /** Lets tests run the plain path on a machine that has AVX2. Not for the audio thread. */
    void allowWideVectors (bool allowed) noexcept;
}

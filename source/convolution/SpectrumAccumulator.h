#pragma once

#include <pffft.h>

/** Sums complex products of consecutive spectrum pairs into an accumulator:

        for j = 0 .. count - 1:  pffft_zconvolve_accumulate (setup, a + 1024 j, b + 1024 j, acc, scale)

    with bit-identical results, for 1024-point real transforms in PFFFT's unordered layout.
    Every bin sees the same single-precision operations in the same order as in that loop;
    what changes is that a CPU with AVX2 does eight bins per instruction and fetches the
    next spectra ahead, because streaming the spectra, not arithmetic, sets the speed. */
namespace SpectrumAccumulator
{
    constexpr int spectrumSize = 1024;

    void multiplyAccumulate (PFFFT_Setup* setup, const float* a, const float* b, int count,
                             float* accumulator, float scale) noexcept;

    /** The plain loop of PFFFT calls that the fast path must match; used where AVX2 is missing. */
    void multiplyAccumulateReference (PFFFT_Setup* setup, const float* a, const float* b, int count,
                                      float* accumulator, float scale) noexcept;

    /** Whether multiplyAccumulate() takes the AVX2 path on this machine. */
    bool usesWideVectors() noexcept;
}

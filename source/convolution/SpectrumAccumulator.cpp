// Built with -ffp-contract=off: a fused multiply-add would round differently from PFFFT.
#include "SpectrumAccumulator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 // GCC and Clang on x86 can compile single functions for AVX2, so the rest of the file still runs
 // on a CPU without it; hasAvx2 chooses at run time.
 #define QUILLON_SPECTRUM_AVX2 1
 #include <immintrin.h>
#else
 #define QUILLON_SPECTRUM_AVX2 0
#endif

namespace SpectrumAccumulator
{
    namespace
    {
        // Wraps a running index into the ring: with 6 slots, index 7 gives spectrum 1. The index
        // must not be negative, because % keeps the sign and the result would lie before the ring.
        const float* slot (const float* ring, int ringSize, int index) noexcept
        {
            return ring + static_cast<std::ptrdiff_t> (index % ringSize) * spectrumSize;
        }
    }

    void multiplyAccumulateReference (PFFFT_Setup* setup, const float* ring, int ringSize, const int* firstSlots, int batch,
                                      const float* partitions, int count, float* const* accumulators, float scale) noexcept
    {
        for (int b = 0; b < batch; ++b)
            for (int j = 0; j < count; ++j)
                pffft_zconvolve_accumulate (setup, slot (ring, ringSize, firstSlots[b] + j),
                                            partitions + static_cast<std::ptrdiff_t> (j) * spectrumSize,
                                            accumulators[b], scale);
    }

#if QUILLON_SPECTRUM_AVX2
    namespace
    {
        /* PFFFT's unordered real spectrum comes in groups of eight floats: four real parts, then
           their four imaginary parts. This path swaps the middle quarters of every sixteen floats,
           giving eight real parts, then their eight imaginary parts, so the complex product needs
           no shuffles. The swap is its own inverse. Lane 0 of the first group holds DC and lane 4
           the Nyquist bin (floats 0 and 8 once swapped), both purely real; PFFFT multiplies them
           as real numbers, and so do we. */
        __attribute__ ((target ("avx2")))
        void swapMiddleQuarters (const float* from, float* to) noexcept
        {
            for (int k = 0; k < spectrumSize; k += 16)
            {
                const __m256 lo = _mm256_loadu_ps (from + k), hi = _mm256_loadu_ps (from + k + 8);
                _mm256_storeu_ps (to + k, _mm256_permute2f128_ps (lo, hi, 0x20));
                _mm256_storeu_ps (to + k + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
            }
        }

        __attribute__ ((target ("avx2")))
        inline void split (const float* p, __m256& re, __m256& im) noexcept
        {
            const __m256 lo = _mm256_loadu_ps (p), hi = _mm256_loadu_ps (p + 8);
            re = _mm256_permute2f128_ps (lo, hi, 0x20);
            im = _mm256_permute2f128_ps (lo, hi, 0x31);
        }

        // When many instances' spectra outgrow the caches they come from memory, and a kilobyte
        // ahead left the loads waiting. A whole spectrum ahead suits the slices of one sum; a
        // batch keeps more slots in L1, which that distance would push out. Past the last
        // spectrum it only touches an address; a prefetch never faults.
        template <int batch>
        inline const char* ahead (const float* p) noexcept
        {
            constexpr std::uintptr_t distance = batch == 1 ? 4096 : 2048;
            return reinterpret_cast<const char*> (reinterpret_cast<std::uintptr_t> (p) + distance);
        }

        // The sums are in the swapped layout.
        template <int batch>
        __attribute__ ((target ("avx2")))
        void multiplyAccumulateSwapped (const float* ring, int ringSize, const int* firstSlots, const float* partitions,
                                        int count, float* const* sumsGiven, float scale) noexcept
        {
            // A vector store may alias anything the caller holds: local pointers need no reload after each.
            float* sums[static_cast<std::size_t> (batch)];
            float dc[static_cast<std::size_t> (batch)], nyquist[static_cast<std::size_t> (batch)];
            int slots[static_cast<std::size_t> (batch)];
            for (int b = 0; b < batch; ++b)
            {
                sums[b] = sumsGiven[b];
                dc[b] = sums[b][0];
                nyquist[b] = sums[b][8];
                slots[b] = firstSlots[b] % ringSize;
            }

            const __m256 vscale = _mm256_set1_ps (scale);
            for (int j = 0; j < count; ++j)
            {
                const float* p = partitions + static_cast<std::ptrdiff_t> (j) * spectrumSize;
                const float* a[static_cast<std::size_t> (batch)];
                for (int b = 0; b < batch; ++b)
                {
                    a[b] = ring + static_cast<std::ptrdiff_t> (slots[b]) * spectrumSize;
                    slots[b] = slots[b] + 1 == ringSize ? 0 : slots[b] + 1;
                    dc[b] = dc[b] + a[b][0] * p[0] * scale;
                    nyquist[b] = nyquist[b] + a[b][4] * p[4] * scale;
                }

                for (int k = 0; k < spectrumSize; k += 16)
                {
                    _mm_prefetch (ahead<batch> (p + k), _MM_HINT_T0);
                    _mm_prefetch (ahead<batch> (a[0] + k), _MM_HINT_T0);   // the other slots follow it
                    __m256 br, bi;
                    split (p + k, br, bi);

                    for (int b = 0; b < batch; ++b)
                    {
                        __m256 ar, ai;
                        split (a[b] + k, ar, ai);
                        // PFFFT's order: re = ar·br − ai·bi, im = ai·br + ar·bi, acc = product·scale + acc
                        const __m256 productRe = _mm256_sub_ps (_mm256_mul_ps (ar, br), _mm256_mul_ps (ai, bi));
                        const __m256 productIm = _mm256_add_ps (_mm256_mul_ps (ai, br), _mm256_mul_ps (ar, bi));
                        float* re = sums[b] + k;
                        float* im = re + 8;
                        _mm256_storeu_ps (re, _mm256_add_ps (_mm256_mul_ps (productRe, vscale), _mm256_loadu_ps (re)));
                        _mm256_storeu_ps (im, _mm256_add_ps (_mm256_mul_ps (productIm, vscale), _mm256_loadu_ps (im)));
                    }
                }
            }

            // The vector lanes of DC and Nyquist hold a complex product that means nothing.
            for (int b = 0; b < batch; ++b)
            {
                sums[b][0] = dc[b];
                sums[b][8] = nyquist[b];
            }
        }

        template <int batch>
        __attribute__ ((target ("avx2")))
        void multiplyAccumulateAvx2 (const float* ring, int ringSize, const int* firstSlots, const float* partitions,
                                     int count, float* const* accumulators, float scale) noexcept
        {
            // Padded copies: accumulators 4 KB apart, like the spectra, would crowd a batch's
            // streams into the same L1 sets.
            struct alignas (64) Copy { float values[spectrumSize + 16]; };
            Copy copies[static_cast<std::size_t> (batch)];
            float* sums[static_cast<std::size_t> (batch)];
            for (int b = 0; b < batch; ++b)
            {
                sums[b] = copies[b].values;
                swapMiddleQuarters (accumulators[b], sums[b]);
            }
            multiplyAccumulateSwapped<batch> (ring, ringSize, firstSlots, partitions, count, sums, scale);
            for (int b = 0; b < batch; ++b)
                swapMiddleQuarters (sums[b], accumulators[b]);
        }

        bool hasAvx2 = []
        {
            __builtin_cpu_init();   // may run before libgcc's own initialiser
            return __builtin_cpu_supports ("avx2") != 0 && pffft_simd_size() == 4;
        }();
    }
#endif

    bool usesWideVectors() noexcept
    {
       #if QUILLON_SPECTRUM_AVX2
        return hasAvx2;
       #else
        return false;
       #endif
    }

    void allowWideVectors (bool allowed) noexcept
    {
       #if QUILLON_SPECTRUM_AVX2
        // Permission alone does not turn the fast path on: the CPU and PFFFT's width are checked
        // again. The flag is a plain bool, so change it only while no other thread is
        // accumulating.
        hasAvx2 = allowed && __builtin_cpu_supports ("avx2") != 0 && pffft_simd_size() == 4;
       #else
        (void) allowed;
       #endif
    }

    void multiplyAccumulate (PFFFT_Setup* setup, const float* ring, int ringSize, const int* firstSlots, int batch,
                             const float* partitions, int count, float* const* accumulators, float scale) noexcept
    {
       #if QUILLON_SPECTRUM_AVX2
        if (hasAvx2)
        {
            // Turns the run-time batch into a template argument. A size outside 1 to 4 falls
            // through to the reference loop, which takes any count.
            switch (batch)
            {
                case 1: return multiplyAccumulateAvx2<1> (ring, ringSize, firstSlots, partitions, count, accumulators, scale);
                case 2: return multiplyAccumulateAvx2<2> (ring, ringSize, firstSlots, partitions, count, accumulators, scale);
                case 3: return multiplyAccumulateAvx2<3> (ring, ringSize, firstSlots, partitions, count, accumulators, scale);
                case 4: return multiplyAccumulateAvx2<4> (ring, ringSize, firstSlots, partitions, count, accumulators, scale);
                default: break;
            }
        }
       #endif
        multiplyAccumulateReference (setup, ring, ringSize, firstSlots, batch, partitions, count, accumulators, scale);
    }

    void clear (RunningSum& sum) noexcept
    {
        std::fill (std::begin (sum.values), std::end (sum.values), 0.0f);
        sum.wide = false;
    }

    float* spectrum (RunningSum& sum) noexcept
    {
       #if QUILLON_SPECTRUM_AVX2
        if (sum.wide)
            swapMiddleQuarters (sum.values, sum.values);
       #endif
        sum.wide = false;
        return sum.values;
    }

    void multiplyAccumulateInto (PFFFT_Setup* setup, const float* ring, int ringSize, int firstSlot,
                                 const float* partitions, int count, RunningSum& sum, float scale) noexcept
    {
       #if QUILLON_SPECTRUM_AVX2
        if (hasAvx2)
        {
            if (! sum.wide)
                swapMiddleQuarters (sum.values, sum.values);
            sum.wide = true;
            float* values = sum.values;
            return multiplyAccumulateSwapped<1> (ring, ringSize, &firstSlot, partitions, count, &values, scale);
        }
       #endif
        // Also where a test has just turned the wide path off under a sum it had begun.
        float* values = spectrum (sum);
        multiplyAccumulateReference (setup, ring, ringSize, &firstSlot, 1, partitions, count, &values, scale);
    }
}

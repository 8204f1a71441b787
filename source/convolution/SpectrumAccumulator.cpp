// Built with -ffp-contract=off: a fused multiply-add would round differently from PFFFT.
#include "SpectrumAccumulator.h"

#include <cstddef>
#include <cstdint>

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
        constexpr int half = spectrumSize / 2;

        /* PFFFT's unordered real spectrum comes in groups of eight floats: four real parts, then
           their four imaginary parts. Two groups are split into one vector of eight real and one
           of eight imaginary parts, so the complex product needs no shuffles beyond the split.
           The first group's lane 0 holds DC and lane 4 the Nyquist bin, both purely real; PFFFT
           multiplies them as real numbers, and so do we. */
        struct alignas (32) SplitAccumulator
        {
            // 512 floats are 2048 bytes, so in a struct aligned to 32 both arrays start on a
            // 32-byte boundary, as the aligned loads and stores below require.
            float re[half];
            float im[half];
            float dc, nyquist;
        };

        // Takes 16 floats: p[0..3] and p[8..11] become re, p[4..7] and p[12..15] become im. It
        // carries the same target as its caller so that it can be inlined there.
        __attribute__ ((target ("avx2")))
        inline void split (const float* p, __m256& re, __m256& im) noexcept
        {
            const __m256 lo = _mm256_loadu_ps (p), hi = _mm256_loadu_ps (p + 8);
            re = _mm256_permute2f128_ps (lo, hi, 0x20);
            im = _mm256_permute2f128_ps (lo, hi, 0x31);
        }

        // A kilobyte ahead hides the cache misses and still lands in L1. Past the last spectrum
        // it only touches an address; a prefetch never faults.
        inline const char* ahead (const float* p) noexcept
        {
            // The sum is done on an integer because pointer arithmetic past the end of an array is
            // undefined, even if the result is never read.
            return reinterpret_cast<const char*> (reinterpret_cast<std::uintptr_t> (p) + 1024);
        }

        // Works on split copies of the accumulators, adds all count products to them and joins
        // them again at the end. The batch size is a template argument, so the local arrays have a
        // fixed size and the inner loops a constant length. With count 0 the accumulators come
        // back unchanged.
        template <int batch>
        __attribute__ ((target ("avx2")))
        void multiplyAccumulateAvx2 (const float* ring, int ringSize, const int* firstSlots, const float* partitions,
                                     int count, float* const* accumulators, float scale) noexcept
        {
            SplitAccumulator acc[static_cast<std::size_t> (batch)];
            int slots[static_cast<std::size_t> (batch)];
            for (int b = 0; b < batch; ++b)
            {
                for (int k = 0; k < spectrumSize; k += 16)
                {
                    __m256 re, im;
                    split (accumulators[b] + k, re, im);
                    _mm256_store_ps (acc[b].re + k / 2, re);
                    _mm256_store_ps (acc[b].im + k / 2, im);
                }
                acc[b].dc = accumulators[b][0];
                acc[b].nyquist = accumulators[b][4];
                // The division is done once here; after that a comparison is enough to wrap the
                // slot.
                slots[b] = firstSlots[b] % ringSize;
            }

            const __m256 vscale = _mm256_set1_ps (scale);
            // Partitions are the outer loop here, unlike in the reference, so each is read once
            // for the whole batch. Each accumulator still receives its products in ascending j,
            // which keeps the rounding the same.
            for (int j = 0; j < count; ++j)
            {
                const float* p = partitions + static_cast<std::ptrdiff_t> (j) * spectrumSize;
                const float* a[static_cast<std::size_t> (batch)];
                for (int b = 0; b < batch; ++b)
                {
                    a[b] = ring + static_cast<std::ptrdiff_t> (slots[b]) * spectrumSize;
                    slots[b] = slots[b] + 1 == ringSize ? 0 : slots[b] + 1;
                    // Multiplies before scaling and adds last, in the same order as the vector
                    // code. These two sums are kept apart because the loop below treats lane 0 as
                    // a complex number and would mix DC with Nyquist.
                    acc[b].dc = acc[b].dc + a[b][0] * p[0] * scale;
                    acc[b].nyquist = acc[b].nyquist + a[b][4] * p[4] * scale;
                }

                for (int k = 0; k < spectrumSize; k += 16)
                {
                    // A step of 16 floats is 64 bytes, one x86 cache line, so each line is fetched
                    // once.
                    _mm_prefetch (ahead (p + k), _MM_HINT_T0);
                    _mm_prefetch (ahead (a[0] + k), _MM_HINT_T0);   // the other slots follow it
                    __m256 br, bi;
                    split (p + k, br, bi);

                    for (int b = 0; b < batch; ++b)
                    {
                        __m256 ar, ai;
                        split (a[b] + k, ar, ai);
                        // PFFFT's order: re = ar·br − ai·bi, im = ai·br + ar·bi, acc = product·scale + acc
                        const __m256 productRe = _mm256_sub_ps (_mm256_mul_ps (ar, br), _mm256_mul_ps (ai, bi));
                        const __m256 productIm = _mm256_add_ps (_mm256_mul_ps (ai, br), _mm256_mul_ps (ar, bi));
                        float* re = acc[b].re + k / 2;
                        float* im = acc[b].im + k / 2;
                        _mm256_store_ps (re, _mm256_add_ps (_mm256_mul_ps (productRe, vscale), _mm256_load_ps (re)));
                        _mm256_store_ps (im, _mm256_add_ps (_mm256_mul_ps (productIm, vscale), _mm256_load_ps (im)));
                    }
                }
            }

            // The accumulators are written only now, from copies taken at the start. Those of one
            // batch must therefore not overlap, or the last one stored would overwrite the sums of
            // the others.
            for (int b = 0; b < batch; ++b)
            {
                for (int k = 0; k < spectrumSize; k += 16)
                {
                    const __m256 re = _mm256_load_ps (acc[b].re + k / 2), im = _mm256_load_ps (acc[b].im + k / 2);
                    // The permutation that split the groups also joins them: the low halves give
                    // four real then four imaginary parts, the high halves the next eight floats.
                    _mm256_storeu_ps (accumulators[b] + k, _mm256_permute2f128_ps (re, im, 0x20));
                    _mm256_storeu_ps (accumulators[b] + k + 8, _mm256_permute2f128_ps (re, im, 0x31));
                }
                // Replaces the meaningless lane 0 results, re[0] and im[0], which the joining has
                // just written to floats 0 and 4.
                accumulators[b][0] = acc[b].dc;
                accumulators[b][4] = acc[b].nyquist;
            }
        }

        bool hasAvx2 = []
        {
            __builtin_cpu_init();   // may run before libgcc's own initialiser
            // The split relies on groups of four, so a PFFFT built with another vector width must
            // take the plain path even on a CPU with AVX2.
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
}

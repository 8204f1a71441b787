// Built with -ffp-contract=off: a fused multiply-add would round differently from PFFFT.
#include "SpectrumAccumulator.h"

#include <cstdint>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define QUILLON_SPECTRUM_AVX2 1
 #include <immintrin.h>
#else
 #define QUILLON_SPECTRUM_AVX2 0
#endif

namespace SpectrumAccumulator
{
    void multiplyAccumulateReference (PFFFT_Setup* setup, const float* a, const float* b, int count,
                                      float* accumulator, float scale) noexcept
    {
        for (int j = 0; j < count; ++j)
            pffft_zconvolve_accumulate (setup, a + j * spectrumSize, b + j * spectrumSize, accumulator, scale);
    }

#if QUILLON_SPECTRUM_AVX2
    namespace
    {
        /* PFFFT's unordered real spectrum comes in groups of eight floats: four real parts, then
           their four imaginary parts. Two groups are split into one vector of eight real and one
           of eight imaginary parts, so the complex product needs no shuffles inside the loop.
           The first group's lane 0 holds DC and lane 4 the Nyquist bin, both purely real; PFFFT
           multiplies them as real numbers, and so do we. */
        __attribute__ ((target ("avx2")))
        void multiplyAccumulateAvx2 (const float* a, const float* b, int count, float* accumulator, float scale) noexcept
        {
            constexpr int half = spectrumSize / 2;
            // A kilobyte ahead hides the cache misses and still lands in L1. Past the last
            // spectrum it only touches an address; a prefetch never faults.
            const auto ahead = [] (const float* p)
            {
                return reinterpret_cast<const char*> (reinterpret_cast<std::uintptr_t> (p) + 1024);
            };

            alignas (32) float re[half];
            alignas (32) float im[half];
            for (int k = 0; k < spectrumSize; k += 16)
            {
                const __m256 lo = _mm256_loadu_ps (accumulator + k), hi = _mm256_loadu_ps (accumulator + k + 8);
                _mm256_store_ps (re + k / 2, _mm256_permute2f128_ps (lo, hi, 0x20));
                _mm256_store_ps (im + k / 2, _mm256_permute2f128_ps (lo, hi, 0x31));
            }
            float dc = accumulator[0], nyquist = accumulator[4];

            const __m256 vscale = _mm256_set1_ps (scale);
            for (int j = 0; j < count; ++j, a += spectrumSize, b += spectrumSize)
            {
                dc = dc + a[0] * b[0] * scale;
                nyquist = nyquist + a[4] * b[4] * scale;

                for (int k = 0; k < spectrumSize; k += 16)
                {
                    _mm_prefetch (ahead (a + k), _MM_HINT_T0);
                    _mm_prefetch (ahead (b + k), _MM_HINT_T0);

                    const __m256 a0 = _mm256_loadu_ps (a + k), a1 = _mm256_loadu_ps (a + k + 8);
                    const __m256 b0 = _mm256_loadu_ps (b + k), b1 = _mm256_loadu_ps (b + k + 8);
                    const __m256 ar = _mm256_permute2f128_ps (a0, a1, 0x20), ai = _mm256_permute2f128_ps (a0, a1, 0x31);
                    const __m256 br = _mm256_permute2f128_ps (b0, b1, 0x20), bi = _mm256_permute2f128_ps (b0, b1, 0x31);

                    // PFFFT's order: re = ar·br − ai·bi, im = ai·br + ar·bi, acc = product·scale + acc
                    const __m256 productRe = _mm256_sub_ps (_mm256_mul_ps (ar, br), _mm256_mul_ps (ai, bi));
                    const __m256 productIm = _mm256_add_ps (_mm256_mul_ps (ai, br), _mm256_mul_ps (ar, bi));
                    _mm256_store_ps (re + k / 2, _mm256_add_ps (_mm256_mul_ps (productRe, vscale), _mm256_load_ps (re + k / 2)));
                    _mm256_store_ps (im + k / 2, _mm256_add_ps (_mm256_mul_ps (productIm, vscale), _mm256_load_ps (im + k / 2)));
                }
            }

            for (int k = 0; k < spectrumSize; k += 16)
            {
                const __m256 r = _mm256_load_ps (re + k / 2), i = _mm256_load_ps (im + k / 2);
                _mm256_storeu_ps (accumulator + k, _mm256_permute2f128_ps (r, i, 0x20));
                _mm256_storeu_ps (accumulator + k + 8, _mm256_permute2f128_ps (r, i, 0x31));
            }
            accumulator[0] = dc;
            accumulator[4] = nyquist;
        }

        const bool hasAvx2 = []
        {
            __builtin_cpu_init();   // may run before libgcc's own initialiser
            return __builtin_cpu_supports ("avx2") != 0;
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

    void multiplyAccumulate (PFFFT_Setup* setup, const float* a, const float* b, int count,
                             float* accumulator, float scale) noexcept
    {
       #if QUILLON_SPECTRUM_AVX2
        if (hasAvx2 && pffft_simd_size() == 4)
        {
            multiplyAccumulateAvx2 (a, b, count, accumulator, scale);
            return;
        }
       #endif
        multiplyAccumulateReference (setup, a, b, count, accumulator, scale);
    }
}

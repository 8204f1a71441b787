#pragma once

#include "SpectrumAccumulator.h"

#include <pffft.h>

#if defined(__linux__)
 #include <sys/mman.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <iterator>

/** Uniformly partitioned overlap-add FFT convolver: 512-sample partitions, 1024-point real
    transforms, N partitions, driven one sample at a time with a fixed latency of 511 samples.

    All spectra stay in PFFFT's unordered layout. All the work of a block happens at the one
    sample that completes it, so processSample() is cheap 511 times and expensive once.

    Partition j may be written directly (first 512 values in the time domain, second half zero)
    and then transformed in place with transformPartition(). Construction allocates; nothing
    else does. The object is large (N x 4 KiB inline): keep it on the heap. */
template <int N>
class PartitionedConvolver
{
public:
    static constexpr int numPartitions = N;
    static constexpr int blockSize = 512;
    static constexpr int fftSize = 2 * blockSize;
    static_assert (fftSize == SpectrumAccumulator::spectrumSize);

    PartitionedConvolver()
        : setup (pffft_new_setup (fftSize, PFFFT_REAL)),
          history (allocateSpectra (static_cast<std::size_t> (fftSize * N)))
    {
        reset();
    }

    ~PartitionedConvolver()
    {
        freeSpectra (history);
        pffft_destroy_setup (setup);
    }

    PartitionedConvolver (const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator= (const PartitionedConvolver&) = delete;

    /** Clears history, pending output and every partition. */
    void reset() noexcept
    {
        std::fill (history, history + static_cast<std::ptrdiff_t> (fftSize) * N, 0.0f);
        newest = 0;
        std::fill (std::begin (work), std::end (work), 0.0f);
        std::fill (std::begin (output), std::end (output), 0.0f);
        std::fill (std::begin (overlap), std::end (overlap), 0.0f);
        std::fill (std::begin (partitions), std::end (partitions), 0.0f);
        position = 0;
    }

    float processSample (float x) noexcept
    {
        work[position] = x;

        if (position == blockSize - 1)
        {
            processBlockStep();
            position = 0;
        }
        else
        {
            ++position;
        }

        return output[position];
    }

    /** Partition j: 1024 floats, time domain before transformPartition(), spectrum after. */
    float* partition (int j) noexcept             { return partitions + static_cast<std::ptrdiff_t> (j) * fftSize; }
    const float* partition (int j) const noexcept { return partitions + static_cast<std::ptrdiff_t> (j) * fftSize; }

    void transformPartition (int j) noexcept
    {
        pffft_transform (setup, partition (j), partition (j), nullptr, PFFFT_FORWARD);
    }

private:
    /** The history is streamed once per block: a long one goes on huge pages where the
        system allows, so walking it costs a handful of TLB entries instead of one per entry. */
    static float* allocateSpectra (std::size_t count)
    {
       #if ! defined(__linux__)
        if (auto* memory = pffft_aligned_malloc (sizeof (float) * count))
            return static_cast<float*> (memory);
        throw std::bad_alloc();
       #else
        constexpr std::size_t hugePage = std::size_t { 2 } << 20;
        std::size_t bytes = sizeof (float) * count;
        std::size_t alignment = 64;
        if (bytes >= hugePage / 2)
        {
            bytes = (bytes + hugePage - 1) / hugePage * hugePage;
            alignment = hugePage;
        }
        void* memory = nullptr;
        if (posix_memalign (&memory, alignment, bytes) != 0)
            throw std::bad_alloc();
        if (alignment == hugePage)
            madvise (memory, bytes, MADV_HUGEPAGE);
        return static_cast<float*> (memory);
       #endif
    }

    static void freeSpectra (float* memory) noexcept
    {
       #if ! defined(__linux__)
        pffft_aligned_free (memory);
       #else
        std::free (memory);
       #endif
    }

    /** Entry j of the history: the spectrum of the block completed j blocks ago. */
    float* historyEntry (int j) noexcept
    {
        const int slot = (newest + j) % N;
        return history + static_cast<std::ptrdiff_t> (slot) * fftSize;
    }

    void processBlockStep() noexcept
    {
        pffft_transform (setup, work, work, nullptr, PFFFT_FORWARD);

        // The oldest slot becomes the newest: a ring keeps the history without allocation.
        newest = (newest + N - 1) % N;
        std::memcpy (historyEntry (0), work, sizeof (work));

        std::fill (std::begin (work), std::end (work), 0.0f);

        // Undo PFFFT's unnormalised forward/backward pair here, inside the accumulation.
        // Entries 0 .. N-1 in order: the ring from the newest slot to its end, then from its start.
        constexpr float scale = 1.0f / static_cast<float> (fftSize);
        const int untilWrap = N - newest;
        SpectrumAccumulator::multiplyAccumulate (setup, historyEntry (0), partition (0), untilWrap, work, scale);
        if (newest > 0)
            SpectrumAccumulator::multiplyAccumulate (setup, history, partition (untilWrap), newest, work, scale);

        pffft_transform (setup, work, work, nullptr, PFFFT_BACKWARD);

        for (int i = 0; i < blockSize; ++i)
        {
            output[i] = work[i] + overlap[i];
            overlap[i] = work[blockSize + i];
            work[blockSize + i] = 0.0f;
        }
    }

    std::uint64_t position = 0;
    PFFFT_Setup* setup;
    alignas (64) float output[blockSize];
    alignas (64) float overlap[blockSize];
    alignas (64) float work[fftSize];
    float* history;    // N slots of fftSize floats, 64-byte aligned
    int newest = 0;    // slot of history entry 0
    alignas (64) float partitions[static_cast<std::size_t> (N * fftSize)];
};

using HeadConvolver = PartitionedConvolver<4>;
using TailConvolver = PartitionedConvolver<424>;

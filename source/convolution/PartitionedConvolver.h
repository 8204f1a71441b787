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

    All spectra stay in PFFFT's unordered layout. processSample() does all the work of a block
    at the one sample that completes it, so it is cheap 511 times and expensive once; process()
    gives the same samples for a whole span, doing the work of every block that completes in
    it as the span is taken in.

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
          history (allocateSpectra (static_cast<std::size_t> (fftSize * ringSize)))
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
        clearSignal();
        std::fill (std::begin (partitions), std::end (partitions), 0.0f);
        ++resets;
    }

    /** Clears history, pending input and pending output, but keeps the partitions: the
        response stays loaded and the next sample starts a fresh block. */
    void clearSignal() noexcept
    {
        std::fill (history, history + static_cast<std::ptrdiff_t> (fftSize) * ringSize, 0.0f);
        newest = 0;
        std::fill (std::begin (work), std::end (work), 0.0f);
        std::fill (std::begin (output), std::end (output), 0.0f);
        std::fill (std::begin (overlap), std::end (overlap), 0.0f);
        position = 0;
    }

    /** clearSignal(), but the next sample keeps its place in the current block. */
    void clearSignalKeepingPhase() noexcept
    {
        const auto phase = position;
        clearSignal();
        position = phase;
    }

    /** What count samples of silence do to a convolver whose signal is all zeros (after
        clearSignal()): its blocks compute nothing but zeros, so only its place in the block
        moves on, and no work is done. */
    void skipSilence (int count) noexcept
    {
        position = (position + static_cast<std::uint64_t> (count)) % blockSize;
    }

    /** Changes whenever reset() has cleared the partitions, so that whoever keeps track of
        what the partitions hold can tell. */
    std::uint64_t getResetCount() const noexcept { return resets; }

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

    /** The same as calling processSample() for each of count samples, bit for bit; input and
        out may be the same array. When several blocks complete within the span, their
        multiply-accumulates run as one batch that reads every partition once, which is what
        makes long host blocks cheaper. */
    void process (const float* input, float* out, int count) noexcept
    {
        int done = 0;
        while (done < count)
        {
            // Take input until the span ends or a full batch of blocks has completed.
            const auto startPosition = position;
            int end = done;
            int completed = 0;
            while (end < count && completed < SpectrumAccumulator::maxBatch)
            {
                const int take = std::min (count - end, blockSize - static_cast<int> (position));
                std::copy_n (input + end, take, work + position);
                position += static_cast<std::uint64_t> (take);
                end += take;
                if (position == blockSize)
                {
                    pushSpectrumOfWork();
                    position = 0;
                    ++completed;
                }
            }

            float* accumulators[SpectrumAccumulator::maxBatch];
            int firstSlots[SpectrumAccumulator::maxBatch];
            for (int b = 0; b < completed; ++b)
            {
                accumulators[b] = batchAccumulators[b];
                std::fill_n (accumulators[b], fftSize, 0.0f);
                firstSlots[b] = newest + completed - 1 - b;   // the earliest block's spectrum is the oldest new one
            }
            if (completed > 0)
                SpectrumAccumulator::multiplyAccumulate (setup, history, ringSize, firstSlots, completed,
                                                         partitions, N, accumulators, scale);

            // Emit in sample order; each completing sample brings its block's output in.
            auto p = startPosition;
            int batchIndex = 0;
            for (int n = done; n < end; ++n)
            {
                if (p == blockSize - 1)
                {
                    finishBlock (accumulators[batchIndex++]);
                    p = 0;
                }
                else
                {
                    ++p;
                }
                out[n] = output[p];
            }
            done = end;
        }
    }

    /** Partition j: 1024 floats, time domain before transformPartition(), spectrum after. */
    float* partition (int j) noexcept             { return partitions + static_cast<std::ptrdiff_t> (j) * fftSize; }
    const float* partition (int j) const noexcept { return partitions + static_cast<std::ptrdiff_t> (j) * fftSize; }

    void transformPartition (int j) noexcept
    {
        pffft_transform (setup, partition (j), partition (j), nullptr, PFFFT_FORWARD);
    }

    /** Calls use (data, bytes) for each large block the convolver keeps (the partitions and the
        history), so that one nobody plays can hand their pages back until its next reset(). */
    template <typename Use>
    void forEachLargeBlock (Use&& use) noexcept
    {
        use (static_cast<void*> (partitions), sizeof (partitions));
        use (static_cast<void*> (history), sizeof (float) * static_cast<std::size_t> (fftSize) * ringSize);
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
        const int slot = (newest + j) % ringSize;
        return history + static_cast<std::ptrdiff_t> (slot) * fftSize;
    }

    /** The completed block in work becomes the newest history entry. Transforming the copy
        in its slot gives the same values as transforming work in place and copying it. */
    void pushSpectrumOfWork() noexcept
    {
        newest = (newest + ringSize - 1) % ringSize;
        float* entry = historyEntry (0);
        std::memcpy (entry, work, sizeof (work));
        pffft_transform (setup, entry, entry, nullptr, PFFFT_FORWARD);
    }

    /** Backward transform of a block's accumulated spectrum, then overlap-add. */
    void finishBlock (float* accumulated) noexcept
    {
        pffft_transform (setup, accumulated, accumulated, nullptr, PFFFT_BACKWARD);
        for (int i = 0; i < blockSize; ++i)
        {
            output[i] = accumulated[i] + overlap[i];
            overlap[i] = accumulated[blockSize + i];
        }
    }

    void processBlockStep() noexcept
    {
        pushSpectrumOfWork();

        float* accumulator = batchAccumulators[0];
        std::fill_n (accumulator, fftSize, 0.0f);
        SpectrumAccumulator::multiplyAccumulate (setup, history, ringSize, &newest, 1, partitions, N, &accumulator, scale);
        finishBlock (accumulator);
    }

    // Undoes PFFFT's unnormalised forward/backward pair, inside the accumulation.
    static constexpr float scale = 1.0f / static_cast<float> (fftSize);
    // Entries 0 .. N-1 plus room for a batch's newer blocks, which must not overwrite
    // entries that the batch's earlier blocks still need.
    static constexpr int ringSize = N + SpectrumAccumulator::maxBatch - 1;

    std::uint64_t position = 0;
    PFFFT_Setup* setup;
    alignas (64) float output[blockSize];
    alignas (64) float overlap[blockSize];
    alignas (64) float work[fftSize];   // the block being filled; its second half stays zero
    float* history;    // ringSize slots of fftSize floats, 64-byte aligned
    int newest = 0;    // slot of history entry 0
    std::uint64_t resets = 0;
    alignas (64) float partitions[static_cast<std::size_t> (N * fftSize)];
    alignas (64) float batchAccumulators[SpectrumAccumulator::maxBatch][fftSize];
};

using HeadConvolver = PartitionedConvolver<4>;
using TailConvolver = PartitionedConvolver<424>;

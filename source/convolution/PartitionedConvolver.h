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

    All spectra stay in PFFFT's unordered layout. The products of partitions 1 .. N-1 with the
    older input spectra do not depend on the block being filled, so they are summed a slice at a
    time while it fills; the sample that completes it is left with its forward transform, its
    product with partition 0 and the inverse transform. Many instances that complete together
    then cost about as much in that host block as in any other. Each block sums partitions
    1 .. N-1 in order, then partition 0, whatever the spans it arrives in: process() and
    processSample() give the same samples for the same input.

    Partition j may be written directly (first 512 values in the time domain, second half zero)
    and then transformed in place with transformPartition() before the convolver plays; while
    it plays, rewrite it through beginPartitionRewrite(). Construction allocates; nothing else
    does. The object is large (N x 4 KiB inline): keep it on the heap. */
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
        startPendingSum();
    }

    /** clearSignal(), but the next sample keeps its place in the current block. */
    void clearSignalKeepingPhase() noexcept { clearSignalAt (static_cast<int> (position)); }

    /** clearSignal(), the next sample then taking place phase (0 to 511) in its block. */
    void clearSignalAt (int phase) noexcept
    {
        clearSignal();
        position = static_cast<std::uint64_t> (phase);
        summed = dueBy (position);   // products of an all-zero history: nothing to add
    }

    /** How many input samples prime() takes for a given phase. */
    static constexpr int primeLength (int phase) noexcept { return (N + 1) * blockSize + phase; }

    /** Takes the signal state that playing input from its first sample on would have left,
        with the partitions as they stand, bit for bit: input holds N + 1 whole blocks, then
        phase (0 to 511) samples of the block being filled. Everything before it counts as
        silence. For a convolver nobody plays (a new response being made ready); costs about
        as much as N blocks of playing. */
    void prime (const float* input, int phase) noexcept
    {
        std::fill (history, history + static_cast<std::ptrdiff_t> (fftSize) * ringSize, 0.0f);
        newest = 0;
        for (int j = 0; j <= N; ++j)
        {
            float* entry = historyEntry (j);
            std::copy_n (input + static_cast<std::ptrdiff_t> (N - j) * blockSize, blockSize, entry);
            pffft_transform (setup, entry, entry, nullptr, PFFFT_FORWARD);
        }

        // The last two blocks' sums, in the order every block is summed: partitions 1 .. N-1,
        // then 0. The newer one is the output now due; the older one left its overlap.
        float* sums[2] = { batchAccumulators[0], batchAccumulators[1] };
        for (auto* sum : sums)
            std::fill_n (sum, fftSize, 0.0f);
        int slots[2] = { newest + 1, newest + 2 };
        SpectrumAccumulator::multiplyAccumulate (setup, history, ringSize, slots, 2, partition (1), N - 1, sums, scale);
        slots[0] = newest;
        slots[1] = newest + 1;
        SpectrumAccumulator::multiplyAccumulate (setup, history, ringSize, slots, 2, partition (0), 1, sums, scale);
        pffft_transform (setup, sums[1], sums[1], nullptr, PFFFT_BACKWARD);
        std::copy_n (sums[1] + blockSize, blockSize, overlap);
        finishBlock (sums[0]);

        // The block being filled, with all its older products summed already.
        std::fill (std::begin (work), std::end (work), 0.0f);
        std::copy_n (input + static_cast<std::ptrdiff_t> (N + 1) * blockSize, phase, work);
        position = static_cast<std::uint64_t> (phase);
        SpectrumAccumulator::clear (pending);
        SpectrumAccumulator::multiplyAccumulateInto (setup, history, ringSize, newest, partition (1), N - 1, pending, scale);
        summed = N;
        rewriting = -1;
    }

    /** What count samples of silence do to a convolver whose signal is all zeros (after
        clearSignal()): its blocks compute nothing but zeros, so only its place in the block
        moves on, and no work is done. */
    void skipSilence (int count) noexcept
    {
        position = (position + static_cast<std::uint64_t> (count)) % blockSize;
        summed = dueBy (position);
    }

    /** Changes whenever reset() has cleared the partitions, so that whoever keeps track of
        what the partitions hold can tell. */
    std::uint64_t getResetCount() const noexcept { return resets; }

    float processSample (float x) noexcept
    {
        work[position] = x;

        if (position == blockSize - 1)
        {
            pushSpectrumOfWork();
            float* accumulator = nullptr;
            accumulateCompleted (1, &accumulator);
            finishBlock (accumulator);
            position = 0;
            startPendingSum();
        }
        else
        {
            ++position;
            sumDueProducts();
        }

        return output[position];
    }

    /** The same as calling processSample() for each of count samples, bit for bit; input and
        out may be the same array. When several blocks complete within the span, the products of
        those that arrive whole run as one batch that reads every partition once, which is what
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

            float* accumulators[SpectrumAccumulator::maxBatch] {};
            if (completed > 0)
                accumulateCompleted (completed, accumulators);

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

            if (completed > 0)
                startPendingSum();
            sumDueProducts();
            done = end;
        }
    }

    /** Partition j: 1024 floats, time domain before transformPartition(), spectrum after. */
    float* partition (int j) noexcept             { return partitions + static_cast<std::ptrdiff_t> (j) * fftSize; }
    const float* partition (int j) const noexcept { return partitions + static_cast<std::ptrdiff_t> (j) * fftSize; }

    /** Transforms partition j in place. After beginPartitionRewrite (j), also brings the new
        partition into the sum under way, where the old one had been. */
    void transformPartition (int j) noexcept
    {
        pffft_transform (setup, partition (j), partition (j), nullptr, PFFFT_FORWARD);
        if (j == rewriting)
        {
            rewriting = -1;
            if (isSummed (j))
                accumulateInPending (j, scale);
        }
    }

    /** Partition j to be written while the convolver plays. The sum under way for the block
        being filled may already hold the old partition's product: it is taken out here, and
        transformPartition (j) adds the new one, so that every block is summed from the
        partitions as they stand when it completes, as if it were summed all at once. */
    float* beginPartitionRewrite (int j) noexcept
    {
        if (isSummed (j))
            accumulateInPending (j, -scale);
        rewriting = j;
        return partition (j);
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

    /** How many of partitions 1 .. N-1 the sum for the block being filled should hold once
        filled samples of it are in: a share in proportion, in steps that keep each call's fixed
        cost small next to its products, all of them by the last eighth of the block, which is
        left to the completing sample's own transforms. */
    static constexpr int spreadStep = N > 64 ? 8 : 1;
    static constexpr std::uint64_t spreadEnd = blockSize - blockSize / 8;
    static int dueBy (std::uint64_t filled) noexcept
    {
        if (filled >= spreadEnd)
            return N;
        const auto share = static_cast<int> (static_cast<std::uint64_t> (N - 1) * filled / spreadEnd);
        return 1 + share / spreadStep * spreadStep;
    }

    bool isSummed (int j) const noexcept { return j >= 1 && j < summed; }

    void startPendingSum() noexcept
    {
        SpectrumAccumulator::clear (pending);
        summed = 1;
    }

    /** While a block fills, entry 0 of the history is the block before it, so partition j
        meets entry j - 1. */
    void accumulateInPending (int j, float gain) noexcept
    {
        SpectrumAccumulator::multiplyAccumulateInto (setup, history, ringSize, newest + j - 1, partition (j), 1, pending,
                                                     gain);
    }

    void sumDueProducts() noexcept
    {
        const int due = dueBy (position);
        if (due <= summed)
            return;
        SpectrumAccumulator::multiplyAccumulateInto (setup, history, ringSize, newest + summed - 1, partition (summed),
                                                     due - summed, pending, scale);
        summed = due;
    }

    /** The sums of the blocks just completed, the newest one's spectrum being history entry 0.
        The first may have had its sum begun while it filled: it finishes alone. The others, and
        the first when nothing of it was summed yet, arrived whole within the span and run as one
        batch. Each block's own spectrum meets partition 0 last. */
    void accumulateCompleted (int completed, float** accumulators) noexcept
    {
        const int first = newest + completed - 1;   // the slot of the first block's own spectrum

        int wholeFrom = 0;
        if (summed > 1)
        {
            if (summed < N)
                SpectrumAccumulator::multiplyAccumulateInto (setup, history, ringSize, first + summed, partition (summed),
                                                             N - summed, pending, scale);
            SpectrumAccumulator::multiplyAccumulateInto (setup, history, ringSize, first, partition (0), 1, pending, scale);
            wholeFrom = 1;
        }
        accumulators[0] = SpectrumAccumulator::spectrum (pending);

        int slots[SpectrumAccumulator::maxBatch];
        for (int b = wholeFrom; b < completed; ++b)
        {
            if (b > 0)
            {
                accumulators[b] = batchAccumulators[b];
                std::fill_n (accumulators[b], fftSize, 0.0f);
            }
            slots[b - wholeFrom] = first - b + 1;
        }
        if (completed == wholeFrom)
            return;
        SpectrumAccumulator::multiplyAccumulate (setup, history, ringSize, slots, completed - wholeFrom, partition (1),
                                                 N - 1, accumulators + wholeFrom, scale);
        for (int b = wholeFrom; b < completed; ++b)
            slots[b - wholeFrom] = first - b;
        SpectrumAccumulator::multiplyAccumulate (setup, history, ringSize, slots, completed - wholeFrom, partition (0), 1,
                                                 accumulators + wholeFrom, scale);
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
    SpectrumAccumulator::RunningSum pending;   // the sum begun for the block being filled
    int summed = 1;                            // it holds partitions 1 .. summed - 1
    int rewriting = -1;                        // the partition between beginPartitionRewrite() and its transform
    alignas (64) float batchAccumulators[SpectrumAccumulator::maxBatch][fftSize];
};

using HeadConvolver = PartitionedConvolver<4>;
using TailConvolver = PartitionedConvolver<424>;

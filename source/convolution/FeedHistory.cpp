/*
 * Keeps a ring of stereo samples that one thread writes and others copy without locks. The writer
 * announces its new end in reserved, stores the samples, then publishes count. A reader takes a
 * snapshot(), copies with read(), and learns from the result whether the copy holds. Counts run on
 * without wrapping at the ring's size; silence only moves silentBefore.
 */
#include "FeedHistory.h"

#include <algorithm>

namespace
{
    // Masking stands in for a modulo only when capacity is a power of two: sample 262149 lands in
    // slot 5.
    constexpr std::uint64_t mask = FeedHistory::capacity - 1;
    static_assert ((FeedHistory::capacity & mask) == 0);
}

FeedHistory::FeedHistory()
    : leftSamples (new std::atomic<float>[capacity]), rightSamples (new std::atomic<float>[capacity])
{
    for (std::size_t i = 0; i < static_cast<std::size_t> (capacity); ++i)
    {
        leftSamples[i].store (0.0f, std::memory_order_relaxed);
        rightSamples[i].store (0.0f, std::memory_order_relaxed);
    }
}

void FeedHistory::push (const float* left, const float* right, int numSamples) noexcept
{
    // Relaxed stores are plain ones. The end is announced before them, so that a reader who
    // saw any of them also sees that its copy may be overwritten (as a sequence lock does).
    const auto start = count.load (std::memory_order_relaxed);
    reserved.store (start + static_cast<std::uint64_t> (numSamples), std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto slot = (start + static_cast<std::uint64_t> (i)) & mask;
        leftSamples[slot].store (left[i], std::memory_order_relaxed);
        rightSamples[slot].store (right[i], std::memory_order_relaxed);
    }
    // Published last, with release, so a reader that acquires this count also sees the samples
    // below it.
    count.store (start + static_cast<std::uint64_t> (numSamples), std::memory_order_release);
}

void FeedHistory::skipSilence (int numSamples) noexcept
{
    // Nothing is stored: what lies before silentBefore reads as zeros anyway.
    const auto end = count.load (std::memory_order_relaxed) + static_cast<std::uint64_t> (numSamples);
    reserved.store (end, std::memory_order_relaxed);
    silentBefore.store (end, std::memory_order_relaxed);
    count.store (end, std::memory_order_release);
}

void FeedHistory::silence() noexcept
{
    silentBefore.store (count.load (std::memory_order_relaxed), std::memory_order_relaxed);
    clears.fetch_add (1, std::memory_order_release);
}

void FeedHistory::restart() noexcept
{
    const auto now = count.load (std::memory_order_relaxed);
    silentBefore.store (now, std::memory_order_relaxed);
    // Puts the phase back to 0. With an origin of 1000, 1600 samples written and blocks of 512, it
    // would have been 88.
    blockOrigin.store (now, std::memory_order_relaxed);
    clears.fetch_add (1, std::memory_order_release);
}

FeedHistory::Snapshot FeedHistory::snapshot() const noexcept
{
    Snapshot s;
    // Loaded before the fields a clear changes, so a snapshot that mixes old and new values
    // carries the old epoch for read() to compare.
    s.epoch = clears.load (std::memory_order_acquire);
    s.written = count.load (std::memory_order_acquire);
    s.silentBefore = silentBefore.load (std::memory_order_relaxed);
    s.blockOrigin = blockOrigin.load (std::memory_order_relaxed);
    return s;
}

bool FeedHistory::read (std::int64_t from, std::uint64_t to, const Snapshot& at, float* left, float* right) const noexcept
{
    // Signed, because from may be negative; such samples lie before silentBefore and read as
    // zeros.
    const auto firstReal = static_cast<std::int64_t> (at.silentBefore);
    std::size_t n = 0;
    for (auto i = from; i < static_cast<std::int64_t> (to); ++i, ++n)
    {
        if (i < firstReal)
        {
            left[n] = right[n] = 0.0f;
            continue;
        }
        const auto slot = static_cast<std::uint64_t> (i) & mask;
        left[n] = leftSamples[slot].load (std::memory_order_relaxed);
        right[n] = rightSamples[slot].load (std::memory_order_relaxed);
    }

    // Overwritten while copying, or cleared: the copy is of no use.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto now = reserved.load (std::memory_order_relaxed);
    // Zeros made up for silence cannot be overwritten, so only the oldest real sample counts.
    // Sample 100 shares its slot with sample 262244; storing that one takes reserved to at least
    // 262245, a distance of 262145, just over capacity.
    const auto oldest = std::max<std::int64_t> (from, firstReal);
    if (oldest < static_cast<std::int64_t> (to) && now - static_cast<std::uint64_t> (oldest) > static_cast<std::uint64_t> (capacity))
        return false;
    return clears.load (std::memory_order_acquire) == at.epoch;
}

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

/** The convolvers' recent input, kept so that a new response can come in as if it had always
    been playing: another thread copies the last few seconds from here and brings a new set's
    signal up to date with it (see ConvolverSet::warm()).

    One writer, the audio thread, which only stores samples and moves counters on; readers on
    other threads copy what they need and find out afterwards whether any of it changed under
    them. Samples are counted from the start at the convolvers' own spacing, and the counts also
    say where the convolvers' blocks begin. */
class FeedHistory
{
public:
    /** Samples kept: the response window and about a second's slack at the convolvers' spacing. */
    static constexpr int capacity = 1 << 18;

    FeedHistory();

    //==============================================================================
    // The audio thread (or while it does not run)

    /** Appends count samples, as the convolvers take them. */
    void push (const float* left, const float* right, int count) noexcept;
    /** Moves on by count samples of silence that the convolvers skip (their signal is all zeros). */
    void skipSilence (int count) noexcept;
    /** Everything so far reads as silence from now on: the convolvers were cleared, each keeping
        its place in the block. */
    void silence() noexcept;
    /** As silence(), and the convolvers' next block starts now. */
    void restart() noexcept;

    //==============================================================================
    // Any thread

    /** Where the history stood at one moment. On the audio thread it is exact; elsewhere
        read() tells whether it still holds. */
    struct Snapshot
    {
        std::uint64_t written = 0;        // samples appended so far
        std::uint64_t silentBefore = 0;   // samples before this one are silence
        std::uint64_t blockOrigin = 0;    // a block of the convolvers starts here (and every 512 after)
        std::uint64_t epoch = 0;          // moves on with every silence() and restart()

        /** How far into its block the convolvers are after `written` samples. */
        int phase (int blockSize) const noexcept
        {
            return written >= blockOrigin ? static_cast<int> ((written - blockOrigin) % static_cast<std::uint64_t> (blockSize)) : 0;
        }
    };
    Snapshot snapshot() const noexcept;

    /** Copies samples [from, to) of what the snapshot saw (from may lie before the first sample),
        with zeros for silence. False when any of it had been overwritten, or the history was
        cleared since the snapshot: take a new one. */
    bool read (std::int64_t from, std::uint64_t to, const Snapshot& at, float* left, float* right) const noexcept;

    /** The number of samples appended so far. */
    std::uint64_t written() const noexcept { return count.load (std::memory_order_acquire); }
    std::uint64_t epoch() const noexcept { return clears.load (std::memory_order_acquire); }

private:
    std::unique_ptr<std::atomic<float>[]> leftSamples, rightSamples;
    std::atomic<std::uint64_t> count { 0 };
    std::atomic<std::uint64_t> reserved { 0 };   // count once the samples being stored are in
    std::atomic<std::uint64_t> silentBefore { 0 };
    std::atomic<std::uint64_t> blockOrigin { 0 };
    std::atomic<std::uint64_t> clears { 0 };
};

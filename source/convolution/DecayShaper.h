#pragma once

#include "PartitionedConvolver.h"

#include <cstdint>

/** The response window as the shaper and the loader see it: 428 partitions of 512 samples,
    the first four in the head convolvers, the rest in the tail convolvers. */
struct ResponseWindow
{
    static constexpr int numHeadPartitions = HeadConvolver::numPartitions;
    static constexpr int numPositions = HeadConvolver::numPartitions + TailConvolver::numPartitions;
    static constexpr int length = numPositions * HeadConvolver::blockSize; // 219136 samples

    HeadConvolver& headLeft;
    HeadConvolver& headRight;
    TailConvolver& tailLeft;
    TailConvolver& tailRight;

    float* leftPartition (int position) noexcept
    {
        return position < numHeadPartitions ? headLeft.partition (position)
                                            : tailLeft.partition (position - numHeadPartitions);
    }

    float* rightPartition (int position) noexcept
    {
        return position < numHeadPartitions ? headRight.partition (position)
                                            : tailRight.partition (position - numHeadPartitions);
    }

    /** The partitions at position, to be written while the convolvers play (see
        PartitionedConvolver::beginPartitionRewrite); transformLeft/Right finish each. */
    float* rewriteLeft (int position) noexcept
    {
        return position < numHeadPartitions ? headLeft.beginPartitionRewrite (position)
                                            : tailLeft.beginPartitionRewrite (position - numHeadPartitions);
    }

    float* rewriteRight (int position) noexcept
    {
        return position < numHeadPartitions ? headRight.beginPartitionRewrite (position)
                                            : tailRight.beginPartitionRewrite (position - numHeadPartitions);
    }

    void transformLeft (int position) noexcept
    {
        if (position < numHeadPartitions) headLeft.transformPartition (position);
        else                              tailLeft.transformPartition (position - numHeadPartitions);
    }

    /** Changes whenever any of the four convolvers has been reset. */
    std::uint64_t resetCount() const noexcept
    {
        return headLeft.getResetCount() + headRight.getResetCount() + tailLeft.getResetCount() + tailRight.getResetCount();
    }

    void transformRight (int position) noexcept
    {
        if (position < numHeadPartitions) headRight.transformPartition (position);
        else                              tailRight.transformPartition (position - numHeadPartitions);
    }
};

/** Applies "Decay" by rebuilding the convolver partitions from the stored response under a
    falling exponential envelope, four partitions every 128 samples: one pass over the window
    takes 13696 samples, then the envelope starts again at 1. The same pass restores the
    partitions after a convolver reset. Runs on the audio thread; never allocates. */
class DecayShaper
{
public:
    static constexpr int groupSize = 4;
    static constexpr int samplesPerGroup = 128;
    static constexpr int numGroups = ResponseWindow::numPositions / groupSize; // 107
    static constexpr std::uint64_t passLength = static_cast<std::uint64_t> (numGroups) * samplesPerGroup; // 13696

    /** Does the rebuilding that falls due within the next numSamples host samples, up front. */
    void advance (int numSamples, float decay, const float* responseLeft, const float* responseRight,
                  ResponseWindow window) noexcept;

    std::uint64_t rebuildCounter = 0;
    float envelopeGain = 1.0f;

private:
    void rebuildGroup (int group, float factor, const float* responseLeft, const float* responseRight,
                       ResponseWindow& window) noexcept;

    /* What a group's partitions hold since its last rebuild. A rebuild with the same factor
       from the same starting gain, with no convolver reset in between (a reset clears the
       partitions; a new response always comes with one), would write the same bits again,
       so it is skipped: with "Decay" standing still the pass costs next to nothing. */
    struct GroupRecord
    {
        std::uint64_t resetCount = 0;
        float factor = 0.0f;
        float startGain = 0.0f;
        float endGain = 0.0f;
        bool valid = false;
    };
    GroupRecord records[numGroups];
};

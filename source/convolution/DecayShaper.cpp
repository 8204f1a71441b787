/*
 * Rewrites the partitions group by group from the stored response under a falling gain. The gain
 * carries over from one group to the next, so groups are taken in order, and a skipped group must
 * still hand on its end gain.
 */
#include "DecayShaper.h"

#include <cmath>

// A decay of 1 gives a factor of 1, which leaves the response as stored; at 0 the gain falls to
// about 0.37 over 8000 response samples.
void DecayShaper::advance (int numSamples, float decay, const float* responseLeft, const float* responseRight,
                           ResponseWindow window) noexcept
{
    // Single precision on purpose: the envelope must match sample for sample elsewhere.
    const float factor = std::exp ((decay - 1.0f) / 8000.0f);

    const auto resetCount = window.resetCount();
    for (int n = 0; n < numSamples; ++n)
    {
        // The counter lasts between calls: from 100, a 64-sample call rebuilds group 1 at n = 28.
        if (rebuildCounter % samplesPerGroup == 0)
        {
            auto& record = records[rebuildCounter / samplesPerGroup];
            if (record.valid && record.resetCount == resetCount && record.factor == factor && record.startGain == envelopeGain)
            {
                envelopeGain = record.endGain;
            }
            else
            {
                const float startGain = envelopeGain;
                rebuildGroup (static_cast<int> (rebuildCounter / samplesPerGroup), factor, responseLeft, responseRight, window);
                record = { resetCount, factor, startGain, envelopeGain, true };
            }
        }

        if (++rebuildCounter == passLength)
        {
            rebuildCounter = 0;
            envelopeGain = 1.0f;
        }
    }
}

void DecayShaper::rebuildGroup (int group, float factor, const float* responseLeft, const float* responseRight,
                                ResponseWindow& window) noexcept
{
    constexpr int half = HeadConvolver::blockSize;

    for (int i = 0; i < groupSize; ++i)
    {
        const int position = groupSize * group + i;
        float* left = window.rewriteLeft (position);
        float* right = window.rewriteRight (position);

        // The second half is zero padding, which keeps the block products from wrapping round into
        // the output.
        std::fill (left + half, left + 2 * half, 0.0f);
        std::fill (right + half, right + 2 * half, 0.0f);

        const float* sourceLeft = responseLeft + half * position;
        const float* sourceRight = responseRight + half * position;

        // Both channels of one response sample share one gain.
        for (int n = 0; n < half; ++n)
        {
            left[n] = sourceLeft[n] * envelopeGain;
            right[n] = sourceRight[n] * envelopeGain;
            envelopeGain = factor * envelopeGain;
        }

        window.transformRight (position);
        window.transformLeft (position);
    }
}

#pragma once

#include "TptCoefficient.h"

/** First-order trapezoidal high shelf: unity below the cutoff, 1 + gain above it. */
class StereoShelf
{
public:
    void prepare (float rate, float newCutoff, float newGain) noexcept
    {
        sampleRate = rate;
        cutoff = newCutoff;
        g = tpt::coefficient (cutoff, sampleRate);
        gain = newGain;
    }

    void reset() noexcept { s[0] = s[1] = 0.0f; }

    float process (int channel, float x) noexcept
    {
        const float lp = (g * x + s[channel]) / static_cast<float> (static_cast<double> (g) + 1.0);
        s[channel] = 2.0f * lp - s[channel];
        return x + (x - lp) * gain;
    }

    float sampleRate = 0.0f;
    float g = 0.0f;
    float cutoff = 0.0f;
    float gain = 0.0f;
    float s[2] {};
};

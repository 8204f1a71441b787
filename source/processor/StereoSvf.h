#pragma once

#include "TptCoefficient.h"

/** Trapezoidal state-variable filter, two channels sharing one set of coefficients.
    Low-pass, high-pass and bell outputs come from the same step. */
class StereoSvf
{
public:
    void prepare (float rate, float newCutoff) noexcept
    {
        sampleRate = rate;
        setCutoff (newCutoff);
    }

    void setCutoff (float newCutoff) noexcept
    {
        cutoff = newCutoff;
        g = tpt::coefficient (cutoff, sampleRate);
    }

    void reset() noexcept
    {
        s1[0] = s1[1] = 0.0f;
        s2[0] = s2[1] = 0.0f;
    }

    float lowpass (int channel, float x) noexcept  { return step (channel, x).lp; }
    float highpass (int channel, float x) noexcept { return step (channel, x).hp; }
    float bell (int channel, float x) noexcept     { return x + k * gain * step (channel, x).bp; }

    float sampleRate = 0.0f;
    float g = 0.0f;
    float cutoff = 0.0f;
    float k = tpt::sqrt2;
    float gain = 0.0f;   // bell only: 1 + gain at the cutoff
    float s1[2] {};
    float s2[2] {};

private:
    struct Outputs { float hp, bp, lp; };

    Outputs step (int channel, float x) noexcept
    {
        float& z1 = s1[channel];
        float& z2 = s2[channel];
        const float hp = (x - (g + k) * z1 - z2) / (1.0f + g * (g + k));
        const float bp = g * hp + z1;
        z1 = bp + g * hp;
        const float lp = g * bp + z2;
        z2 = lp + g * bp;
        return { hp, bp, lp };
    }
};

#pragma once

#include "FloatLanes.h"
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

    /** Both channels of a StereoSvf in vector lanes, for a loop over many samples: holds the
        states in registers and gives each channel the bits of the scalar step. Write them
        back with store() when the loop is done. */
    class Lanes
    {
    public:
        explicit Lanes (const StereoSvf& f) noexcept
            : g (lanes::broadcast (f.g)),
              gk (lanes::broadcast (f.g + f.k)),
              denominator (lanes::broadcast (1.0f + f.g * (f.g + f.k))),
              kGain (lanes::broadcast (f.k * f.gain)),
              z1 (lanes::stereo (f.s1[0], f.s1[1])),
              z2 (lanes::stereo (f.s2[0], f.s2[1]))
        {}

        void store (StereoSvf& f) const noexcept
        {
            f.s1[0] = z1[0];
            f.s1[1] = z1[1];
            f.s2[0] = z2[0];
            f.s2[1] = z2[1];
        }

        FloatLanes lowpass (FloatLanes x) noexcept  { return step (x).lp; }
        FloatLanes highpass (FloatLanes x) noexcept { return step (x).hp; }
        FloatLanes bell (FloatLanes x) noexcept     { return x + kGain * step (x).bp; }

    private:
        struct Outputs { FloatLanes hp, bp, lp; };

        // The scalar step's operations in its order, lane by lane.
        Outputs step (FloatLanes x) noexcept
        {
            const FloatLanes hp = (x - gk * z1 - z2) / denominator;
            const FloatLanes bp = g * hp + z1;
            z1 = bp + g * hp;
            const FloatLanes lp = g * bp + z2;
            z2 = lp + g * bp;
            return { hp, bp, lp };
        }

        FloatLanes g, gk, denominator, kGain, z1, z2;
    };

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

/*
 * Splits each sample into a one-pole low-pass part and a remainder, then adds the remainder back
 * scaled by gain. prepare() sets the coefficients but keeps the state, which reset() clears. Lanes
 * works on a copy of both, so the advanced state returns only through store().
 */
#pragma once

#include "FloatLanes.h"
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
        /* At a constant input lp settles at x and the output is x; where lp nears 0 the output
           nears x * (1 + gain). */
        return x + (x - lp) * gain;
    }

    /** Both channels in vector lanes, as StereoSvf::Lanes: the scalar step's bits per lane. */
    class Lanes
    {
    public:
        /* The denominator is summed in double and then rounded, as in the scalar process(), or the
           last bits could differ. */
        explicit Lanes (const StereoShelf& f) noexcept
            : g (lanes::broadcast (f.g)),
              denominator (lanes::broadcast (static_cast<float> (static_cast<double> (f.g) + 1.0))),
              gain (lanes::broadcast (f.gain)),
              two (lanes::broadcast (2.0f)),
              s (lanes::stereo (f.s[0], f.s[1]))
        {}

        void store (StereoShelf& f) const noexcept
        {
            f.s[0] = s[0];
            f.s[1] = s[1];
        }

        FloatLanes process (FloatLanes x) noexcept
        {
            const FloatLanes lp = (g * x + s) / denominator;
            s = two * lp - s;
            return x + (x - lp) * gain;
        }

    private:
        FloatLanes g, denominator, gain, two, s;
    };

    float sampleRate = 0.0f;
    float g = 0.0f;
    float cutoff = 0.0f;
    float gain = 0.0f;
    float s[2] {};
};

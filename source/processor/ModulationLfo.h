#pragma once

#include "SmoothedValue.h"

#include <cmath>

/** Sine oscillator for the tail's pitch wobble; the phase runs from -0.5 to 0.5 cycles. */
class ModulationLfo
{
public:
    double next() noexcept
    {
        shape.next();
        const auto output = static_cast<float> (std::sin (6.28318530718 * phase));
        phase = phase + rate / sampleRate;
        if (phase > 0.5f)
            phase -= 1.0f;
        return output;
    }

    /** count steps of next() without their output: the phase moves on as it would. */
    void skip (int count) noexcept
    {
        shape.skip (count);
        const float step = rate / sampleRate;
        float p = phase;
        for (int i = 0; i < count; ++i)
        {
            p = p + step;
            if (p > 0.5f)
                p -= 1.0f;
        }
        phase = p;
    }

    void reset() noexcept { phase = 0.0f; }

    float sampleRate = 0.0f;
    float rate = 0.0f;
    float phase = 0.0f;
    SmoothedValue shape;
};

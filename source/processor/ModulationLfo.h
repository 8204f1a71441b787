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

    void reset() noexcept { phase = 0.0f; }

    float sampleRate = 0.0f;
    float rate = 0.0f;
    float phase = 0.0f;
    SmoothedValue shape;
};

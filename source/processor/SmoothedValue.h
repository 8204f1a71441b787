#pragma once

/** One-pole smoother: each step moves current 1 % of the way to target (time constant about
    100 samples). The step is formed in double precision and stored in single precision. */
struct SmoothedValue
{
    float current = 0.0f;
    float target = 0.0f;

    float next() noexcept
    {
        current = static_cast<float> (current + (target - current) * 0.01);
        return current;
    }
};

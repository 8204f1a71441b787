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

    /** count steps of next() with nothing to keep: where the smoother would be after them. */
    void skip (int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const float before = current;
            if (next() == before)
                return;
        }
    }

    /** next() for each of count samples. A step that leaves current where it was leaves it
        there at every later step too, so a settled smoother fills the rest without stepping. */
    void next (float* values, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const float before = current;
            values[i] = next();
            if (values[i] == before)
            {
                for (int j = i + 1; j < count; ++j)
                    values[j] = current;
                return;
            }
        }
    }
};

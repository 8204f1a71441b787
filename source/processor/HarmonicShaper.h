#pragma once

/** Adds low-level harmonics 2 to 25 through Chebyshev polynomials: h[j] is the amplitude of
    harmonic j + 1, weighted separately for even and odd harmonics. Stateless per sample. */
class HarmonicShaper
{
public:
    static constexpr int numHarmonics = 25;
    /** Samples processSpan() carries through the recurrence together: enough independent
        chains to keep the multipliers busy through the multiply-subtract latency. 32 ran
        about twice as fast as 16; 48 and 64 spill and are slower again. */
    static constexpr int group = 32;

    /** The harmonic profile of the drive stage (harmonic 1 to 25). */
    static constexpr float amplitudes[numHarmonics] = {
        1.0f,            0.0441570431f,   0.0363078043f,   0.0142889395f,   0.00226464425f,
        0.000595662161f, 0.000342767773f, 8.70963559e-05f, 5.6885292e-05f,  4.89778831e-05f,
        2.51188649e-05f, 5.24807474e-05f, 3.31131123e-05f, 5.06990727e-06f, 2.6001595e-05f,
        2.85101833e-05f, 3.50751884e-06f, 1.99526239e-05f, 1.58489311e-05f, 2.88403157e-06f,
        8.31763737e-06f, 2.78612106e-06f, 3.16227755e-07f, 1.54881661e-06f, 9.99999997e-07f
    };

    void loadAmplitudes() noexcept
    {
        for (int j = 0; j < numHarmonics; ++j)
            h[j] = amplitudes[j];
    }

    float process (float x) const noexcept
    {
        const auto even = static_cast<float> (evenWeight);
        const auto odd = static_cast<float> (oddWeight);

        float y = h[0] * x;
        float previous = 1.0f;   // T(n - 1)
        float current = x;       // T(n)

        for (int j = 1; j < numHarmonics; ++j)
        {
            const float next = 2.0f * x * current - previous;   // T(j + 1)
            previous = current;
            current = next;
            const float weight = (j + 1) % 2 == 0 ? even : odd;
            y += h[j] * weight * next;
        }

        return y;
    }

    /** process() on each of count samples in place, bit for bit. Samples are independent, so
        a group of them runs through the recurrence side by side, one vector lane per sample:
        every lane does the scalar operations in the scalar order, and nothing is fused. */
    void processSpan (float* samples, int count) const noexcept
    {
        // h(j) x weight(j) is the same single-precision product the scalar loop forms first.
        float weighted[numHarmonics];
        weighted[0] = h[0];
        for (int j = 1; j < numHarmonics; ++j)
            weighted[j] = h[j] * ((j + 1) % 2 == 0 ? static_cast<float> (evenWeight) : static_cast<float> (oddWeight));

        int start = 0;
        for (; start + group <= count; start += group)
        {
            float* x = samples + start;
            float twoX[group], previous[group], current[group], y[group];
            for (int k = 0; k < group; ++k)
            {
                twoX[k] = 2.0f * x[k];
                previous[k] = 1.0f;
                current[k] = x[k];
                y[k] = weighted[0] * x[k];
            }
            for (int j = 1; j < numHarmonics; ++j)
            {
                const float w = weighted[j];
                for (int k = 0; k < group; ++k)
                {
                    const float next = twoX[k] * current[k] - previous[k];
                    previous[k] = current[k];
                    current[k] = next;
                    y[k] += w * next;
                }
            }
            for (int k = 0; k < group; ++k)
                x[k] = y[k];
        }

        for (; start < count; ++start)
            samples[start] = process (samples[start]);
    }

    float h[numHarmonics] {};
    double evenWeight = 0.0;
    double oddWeight = 0.0;
};

#pragma once

#include <algorithm>
#include <cmath>

namespace tpt
{
    inline constexpr double pi = 3.141592653589793;

    /** g = tan(pi * f / rate) in double precision, stored in single precision.
        A cutoff at or above Nyquist would make g infinite or negative and the filter unstable
        (the 20 kHz filters at rates of 40 kHz and below, the HiFi voicing at 8 kHz); such a
        cutoff is designed at 0.49 x rate instead. From 40.82 kHz up no fixed or parameter
        cutoff reaches that limit, so the usual rates are untouched. */
    inline float coefficient (float cutoff, float sampleRate) noexcept
    {
        const double w = pi * cutoff / sampleRate;
        return static_cast<float> (std::tan (std::min (w, 0.49 * pi)));
    }

    inline const float sqrt2 = static_cast<float> (std::sqrt (2.0));
}

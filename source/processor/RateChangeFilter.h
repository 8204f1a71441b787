#pragma once

#include "StereoSvf.h"

/** Eight cascaded 20 kHz low-pass sections: keeps the images of the sparse head feed and
    of the fast-played response out of the output at high host rates. */
class RateChangeFilter
{
public:
    static constexpr int numSections = 8;
    static constexpr float cutoffHz = 20000.0f;

    void prepare (float rate) noexcept
    {
        sampleRate = rate;
        cutoff = cutoffHz;
        g = tpt::coefficient (cutoff, sampleRate);
        for (auto& section : sections)
        {
            section.sampleRate = sampleRate;
            section.cutoff = cutoff;
            section.g = g;
            section.k = k;
        }
    }

    void reset() noexcept
    {
        for (auto& section : sections)
            section.reset();
    }

    void process (float& left, float& right) noexcept
    {
        for (auto& section : sections)
        {
            left = section.lowpass (0, left);
            right = section.lowpass (1, right);
        }
    }

    float sampleRate = 0.0f;
    float g = 0.0f;
    float cutoff = 0.0f;
    float k = tpt::sqrt2;
    StereoSvf sections[numSections];
};

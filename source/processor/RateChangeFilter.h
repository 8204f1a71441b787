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

    /** Both channels in vector lanes over a run of samples, each with the bits of process();
        store() writes the states back. */
    class Lanes
    {
    public:
        explicit Lanes (const RateChangeFilter& f) noexcept
            : sections { StereoSvf::Lanes (f.sections[0]), StereoSvf::Lanes (f.sections[1]),
                         StereoSvf::Lanes (f.sections[2]), StereoSvf::Lanes (f.sections[3]),
                         StereoSvf::Lanes (f.sections[4]), StereoSvf::Lanes (f.sections[5]),
                         StereoSvf::Lanes (f.sections[6]), StereoSvf::Lanes (f.sections[7]) }
        {
            static_assert (numSections == 8);
        }

        FloatLanes process (FloatLanes x) noexcept
        {
            for (auto& section : sections)
                x = section.lowpass (x);
            return x;
        }

        void store (RateChangeFilter& f) const noexcept
        {
            for (int i = 0; i < numSections; ++i)
                sections[i].store (f.sections[i]);
        }

    private:
        StereoSvf::Lanes sections[numSections];
    };

    /** A run of stereo samples through the lanes; the input may be the output. The right
        channel is written last, so a mono buffer (outLeft == outRight) keeps the right result. */
    void processRun (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept
    {
        Lanes run (*this);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto y = run.process (lanes::stereo (inLeft[i], inRight[i]));
            outLeft[i] = y[0];
            outRight[i] = y[1];
        }
        run.store (*this);
    }

    float sampleRate = 0.0f;
    float g = 0.0f;
    float cutoff = 0.0f;
    float k = tpt::sqrt2;
    StereoSvf sections[numSections];
};

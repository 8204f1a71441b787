#pragma once

#include "DelayLineSpan.h"
#include "TptCoefficient.h"

#include <juce_dsp/juce_dsp.h>

/** One channel of the HiFi widening: the input plus a copy about 10 ms later, the copy at
    full level below 5 kHz and at half level above. */
class HiFiComb
{
public:
    /** Allocates the delay buffer: message thread only. */
    void prepare (double fs, int maximumDelaySamples)
    {
        delayLine.prepare ({ fs, 441, 1 });
        delayLine.setMaximumDelayInSamples (maximumDelaySamples);
        if (delay >= 0.0f)
            delayLine.setDelay (delay);   // process() sets it only when it changes
        sampleRate = static_cast<float> (fs);
        cutoff = 5000.0f;
        g = tpt::coefficient (cutoff, sampleRate);
        shelfGain = -0.5f;
    }

    void reset() noexcept
    {
        delayLine.reset();
        s = 0.0f;
    }

    float process (float x) noexcept
    {
        followSize();
        delayLine.pushSample (0, x);
        return shape (x, delayLine.popSample (0), s);
    }

    /** process() over a run of samples in which size and amount hold, bit for bit: the delay
        line is read inline and the state stays in a register. store() writes it back. */
    class Span
    {
    public:
        // The delay follows size before the line is taken over.
        explicit Span (HiFiComb& c) noexcept : comb ((c.followSize(), c)), line (c.delayLine), s (c.s) {}

        float process (float x) noexcept
        {
            line.push (0, x);
            return comb.shape (x, line.pop (0), s);
        }

        void store() noexcept
        {
            line.store();
            comb.s = s;
        }

    private:
        HiFiComb& comb;
        DelayLineSpan<juce::dsp::DelayLineInterpolationTypes::None> line;
        float s;
    };

    /** Longest delay process() can ask for (size 100). */
    static constexpr int longestDelay = 445;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> delayLine;
    float delay = 0.0f;
    float size = 0.0f;
    float amount = 0.0f;
    float sampleRate = 0.0f;
    float g = 0.0f;
    float cutoff = 0.0f;
    float shelfGain = 0.0f;
    float s = 0.0f;

private:
    // The delay only changes with size: the line keeps it between calls, as popSample would
    // set it for any delay that is not negative.
    void followSize() noexcept
    {
        const float wanted = tpt::sqrt2 * 3.1415f * size;
        if (wanted != delay)
        {
            delay = wanted;
            if (delay >= 0.0f)
                delayLine.setDelay (delay);
        }
    }

    float shape (float x, float delayed, float& state) const noexcept
    {
        const float b = delayed * amount;
        const double lp = (static_cast<double> (g) * b + state) / (static_cast<double> (g) + 1.0);
        state = static_cast<float> (2.0 * lp - state);
        return static_cast<float> (static_cast<double> (x) + b + (b - lp) * shelfGain);
    }
};

#include "TailAlignment.h"

#include <algorithm>
#include <cmath>


float TailAlignment::tailDelayFor (double rate, bool modulate, float responseSpacing) noexcept
{
    const double modulationOffset = modulate ? static_cast<double> (static_cast<float> (rate) * 20.45f) * 0.001 : 0.0;
    const auto fourMilliseconds = static_cast<float> (rate * 0.001 * 4.0);
    const float early = 2048.0f * responseSpacing - fourMilliseconds;
    return static_cast<float> (static_cast<double> (early) - modulationOffset);
}

void TailAlignment::prepare (double sampleRate, int longestTailDelay)
{
    const juce::dsp::ProcessSpec spec { sampleRate, 441, 2 };
    // The modulation line's longest delay: the base delay and the depth, with room for the
    // Lagrange taps.
    const int longestModulation = static_cast<int> (std::ceil (sampleRate * (0.02045 + 0.000409))) + 8;

    for (auto [line, maximumDelay] : { std::pair { &modulationDelayLine, longestModulation },
                                       std::pair { &tailDelayLine, longestTailDelay } })
    {
        line->prepare (spec);
        line->setMaximumDelayInSamples (maximumDelay);
    }

    lfo.sampleRate = static_cast<float> (sampleRate);
    primed = false;
    fadeStep = static_cast<float> (1.0 / std::ceil (fadeSeconds * sampleRate));
    endSwitch();
}

void TailAlignment::endSwitch() noexcept
{
    switching = false;
    modulatedShare = modulateOn ? 1.0f : 0.0f;
    filledSamples = 0;
}

void TailAlignment::reset() noexcept
{
    lfo.reset();
    modulationDelayLine.reset();
    tailDelayLine.reset();
    primed = false;
    endSwitch();

    // A smoother that has taken in a non-finite target would never leave it.
    for (auto* smoother : { &depth, &lfo.shape })
        if (! std::isfinite (smoother->current))
            smoother->current = smoother->target;
}

void TailAlignment::setBlock (double rate, bool on, float responseSpacing) noexcept
{
    const auto rateSingle = static_cast<float> (rate);

    // Should the delay go negative with Modulate on, the tail line stays at 0 and the
    // modulation delay carries the whole alignment instead, so the tail still enters where it
    // does with Modulate off.
    const float plainFormula = tailDelayFor (rate, false, responseSpacing);
    const float modulatedFormula = tailDelayFor (rate, true, responseSpacing);
    const double modulationBase = static_cast<double> (rateSingle * 20.45f) * 0.001;
    const float plain = std::max (0.0f, plainFormula);
    const float modulated = std::max (0.0f, modulatedFormula);
    tailDelay = on ? modulated : plain;
    otherTailDelay = on ? plain : modulated;

    lfo.rate = 0.635f;
    modulationBaseDelay = modulatedFormula < 0.0f ? plainFormula : static_cast<float> (modulationBase);
    modulationDelay = modulationBaseDelay;
    lfo.shape.target = 0.0f;
    depth.target = rateSingle * 10.225f * 0.001f * 0.04f;

    if (! primed)
    {
        // Nothing has gone through the lines since they were cleared: no tail to carry over.
        primed = true;
        modulateOn = on;
        endSwitch();
    }
    else if (on != modulateOn)
    {
        modulateOn = on;
        switching = true;
        // The oscillator reads up to base plus depth behind, and the interpolator three more.
        samplesToFill = static_cast<int> (std::ceil (modulationBaseDelay + depth.target)) + 4;
    }
}

void TailAlignment::wobble (int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float d = depth.next();
        const double o = lfo.next();
        modulationDelay = static_cast<float> (o * d) + modulationBaseDelay;
        modulationDelays[i] = modulationDelay;
    }
}

void TailAlignment::process (float* left, float* right, int count) noexcept
{
    if (switching)
    {
        processSwitching (left, right, count);
        return;
    }

    // The oscillator first: its library calls would otherwise spill the delay lines'
    // registers at every sample.
    if (modulateOn)
        wobble (count);

    tailDelayLine.setDelay (tailDelay);
    LagrangeSpan tail (tailDelayLine), modulation (modulationDelayLine);

    for (int i = 0; i < count; ++i)
    {
        tail.push (0, left[i]);
        tail.push (1, right[i]);
        float mL = tail.pop (0);
        float mR = tail.pop (1);

        if (modulateOn)
        {
            modulation.push (0, mL);
            modulation.push (1, mR);
            // One setDelay for both channels, as popSample would do for each when the delay
            // is not negative
            if (const float delay = modulationDelays[i]; delay >= 0.0f)
                modulation.setDelay (delay);
            mL = modulation.pop (0);
            mR = modulation.pop (1);
        }

        left[i] = mL;
        right[i] = mR;
    }

    tail.store();
    modulation.store();
}

void TailAlignment::processSwitching (float* left, float* right, int count) noexcept
{
    // Both paths run: the oscillator moves and the modulation line fills from the first sample.
    wobble (count);

    tailDelayLine.setDelay (tailDelay);
    LagrangeSpan tail (tailDelayLine), modulation (modulationDelayLine);
    const auto other = tail.tapAt (otherTailDelay);
    const float target = modulateOn ? 1.0f : 0.0f;

    for (int i = 0; i < count; ++i)
    {
        tail.push (0, left[i]);
        tail.push (1, right[i]);
        const float otherL = tail.read (0, other);
        const float otherR = tail.read (1, other);
        const float ownL = tail.pop (0);
        const float ownR = tail.pop (1);
        const float plainL = modulateOn ? otherL : ownL;
        const float plainR = modulateOn ? otherR : ownR;

        modulation.push (0, modulateOn ? ownL : otherL);
        modulation.push (1, modulateOn ? ownR : otherR);
        if (const float delay = modulationDelays[i]; delay >= 0.0f)
            modulation.setDelay (delay);
        const float modulatedL = modulation.pop (0);
        const float modulatedR = modulation.pop (1);

        // Fading in waits until the modulation line holds what it is to play.
        filledSamples = std::min (filledSamples + 1, samplesToFill);
        if (! modulateOn || filledSamples >= samplesToFill)
            modulatedShare = modulateOn ? std::min (1.0f, modulatedShare + fadeStep)
                                        : std::max (0.0f, modulatedShare - fadeStep);

        left[i] = plainL + (modulatedL - plainL) * modulatedShare;
        right[i] = plainR + (modulatedR - plainR) * modulatedShare;
    }

    tail.store();
    modulation.store();

    if (modulatedShare == target)
    {
        switching = false;
        // Off, the modulation line stands still from here: it must fill again before it plays.
        if (! modulateOn)
            filledSamples = 0;
    }
}

void TailAlignment::skipSilence (int count) noexcept
{
    // Nothing is heard after the tail: a switch under way is simply over.
    if (switching)
        endSwitch();

    if (modulateOn)
    {
        depth.skip (count);
        lfo.skip (count);
    }
}

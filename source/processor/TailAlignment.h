#pragma once

#include "DelayLineSpan.h"
#include "ModulationLfo.h"
#include "SmoothedValue.h"

#include <juce_dsp/juce_dsp.h>

/** Lines the tail convolvers' output up behind the head and, with "Modulate" on, wobbles its
    delay around the modulation's base delay, which the tail line then gives up.

    The two settings put the tail through different delays: a switch would jump from one to the
    other mid-tail. So a switch cross-fades between the two paths instead, both read from the one
    tail line; switching on first fills the modulation line, which stands still while Modulate is
    off, so that nothing stale is heard. Settled, each path is exactly the plain one. */
class TailAlignment
{
public:
    /** Sizes both lines for a rate; the tail line takes delays up to longestTailDelay. */
    void prepare (double sampleRate, int longestTailDelay);
    /** Clears both lines and the oscillator's phase; a switch under way ends at once. */
    void reset() noexcept;

    /** The block's delays for the switch; starts a cross-fade when it has moved. */
    void setBlock (double rate, bool modulateOn, float responseSpacing) noexcept;
    /** Aligns count samples of both tail channels in place. */
    void process (float* left, float* right, int count) noexcept;
    /** What count samples of silence would have done to the oscillator and the depth. */
    void skipSilence (int count) noexcept;

    /** Tail-alignment delay, in host samples: the head's 2048 response samples (each lasting
        responseSpacing host samples) less 4 ms, less the modulation's base delay when on. */
    static float tailDelayFor (double sampleRate, bool modulate, float responseSpacing = 1.0f) noexcept;

    float getTailDelay() const noexcept { return tailDelay; }
    float getModulationBaseDelay() const noexcept { return modulationBaseDelay; }
    float getDepthTarget() const noexcept { return depth.target; }

    static constexpr double fadeSeconds = 0.03;
    static constexpr int maxSpan = 2048;

private:
    using LagrangeDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;
    using LagrangeSpan = DelayLineSpan<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

    /** The oscillator's delays for count samples into modulationDelays. */
    void wobble (int count) noexcept;
    void processSwitching (float* left, float* right, int count) noexcept;
    /** The switch's cross-fade, if any, jumps to its end. */
    void endSwitch() noexcept;

    LagrangeDelay tailDelayLine;
    LagrangeDelay modulationDelayLine;
    float tailDelay = 0.0f;            // the tail line's delay for the switch as it stands
    float otherTailDelay = 0.0f;       // and for the other setting, read while switching
    float modulationDelay = 0.0f;
    float modulationBaseDelay = 0.0f;
    ModulationLfo lfo;
    SmoothedValue depth;
    bool modulateOn = false;
    bool primed = false;      // a block has set the switch since the lines were last cleared

    // The cross-fade between the paths: 0 is the plain tail, 1 the modulated one.
    bool switching = false;
    float modulatedShare = 0.0f;
    float fadeStep = 0.0f;
    int filledSamples = 0;    // samples the modulation line has taken since it last stood still
    int samplesToFill = 0;    // what it needs before its output means anything

    float modulationDelays[maxSpan] {};
};

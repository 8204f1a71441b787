#pragma once

#include "HarmonicShaper.h"
#include "HiFiComb.h"
#include "DelayLineSpan.h"
#include "RateChangeFilter.h"
#include "SmoothedValue.h"
#include "StereoShelf.h"
#include "StereoSvf.h"
#include "TailAlignment.h"
#include "convolution/ConvolverCrossfade.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <limits>

/** What the engine reads once per block: the parameters' values in their own units. */
struct ReverbSettings
{
    bool hifi = false, modulate = false;
    bool hostBypassed = false;   // the host's bypass: the same crossfade as our own
    float bypass = 0.0f;         // 1 bypassed
    float inputGain = 0.0f, outputGain = 0.0f;   // dB
    float decay = 1.0f, mix = 0.33f, preDelay = 0.0f;   // preDelay in ms
    float lowpass = 20000.0f, highpass = 20.0f;   // Hz
    float drive = 1.0f;
};

/** The spring reverb's signal chain, from a block of stereo (or mono) samples to the processed
    block: input gain, the convolution, tail alignment and modulation, HiFi, drive, tone
    filters, pre-delay, the mix against the delayed dry signal, output gain and bypass.

    Knows nothing of hosts, parameters or editors: prepare() for a rate, then process() blocks.
    The response it plays arrives through convolvers(): installed there before playing, or
    offered to it while it plays. Several megabytes: keep it on the heap. */
class ReverbEngine
{
public:
    ReverbEngine();

    /** Sizes the delay lines and filters for a rate and clears the lines and the convolvers'
        signal. Allocates: never call while process() may run. */
    void prepare (double sampleRate);
    /** Clears everything the audio has passed through; the response stays as it plays. Not
        while process() may run. */
    void reset();

    /** Processes a block in place; right may be left (a mono block, which then holds the
        right-hand computation). No allocation, no lock, no system call. */
    void process (float* left, float* right, int numSamples, const ReverbSettings& settings) noexcept;

    /** The sets of convolvers that play and the hand-over of new ones. */
    ConvolverCrossfade& convolvers() noexcept { return crossfade; }
    const ConvolverCrossfade& convolvers() const noexcept { return crossfade; }

    /** True once a block has been processed since the last prepare() or reset(): a response
        change must then be handed over, not installed. */
    bool isPlaying() const noexcept { return playing.load(); }

    /** The tail hosts are told of at a given rate: an impulse rings that long at most. */
    static double tailSecondsAt (double rate) noexcept;

    double getSampleRate() const noexcept { return preparedRate; }
    double getRateFactor() const noexcept { return crossfade.current().rateFactor; }
    const ConvolverSet& getConvolverSet() const noexcept { return crossfade.current(); }
    const TailAlignment& getTailAlignment() const noexcept { return tailAlignment; }
    float getDryDelay() const noexcept { return dryDelay; }
    const StereoSvf& getDriveDcBlocker() const noexcept { return driveDcBlocker; }
    const StereoSvf& getHiFiHighpass() const noexcept { return hifiHighpass; }
    const RateChangeFilter& getInputRateFilter() const noexcept { return inputRateFilter; }

private:
    /** Clears what the audio has passed through. */
    void clearSignalState() noexcept;
    /** The drive DC blocker as a long silence leaves it: holding the harmonic shaper's offset. */
    void restDriveDcBlocker() noexcept;

    using LagrangeDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;
    using LagrangeSpan = DelayLineSpan<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

    ConvolverCrossfade crossfade;
    TailAlignment tailAlignment;

    StereoSvf lowpassFilter;
    StereoSvf highpassFilter;
    SmoothedValue inputGain { 1.0f, 1.0f };
    SmoothedValue outputGain { 1.0f, 1.0f };
    LagrangeDelay dryDelayLine;
    float dryDelay = 0.0f;
    LagrangeDelay preDelayLine;
    SmoothedValue preDelay;
    SmoothedValue mix;
    float mixCurve = 0.0f;
    HarmonicShaper shaper;
    StereoSvf driveDcBlocker;
    double drive = 0.0;
    HiFiComb hifiCombLeft;
    HiFiComb hifiCombRight;
    StereoSvf hifiHighpass;
    StereoSvf hifiLowBell;
    StereoSvf hifiMidBell;
    StereoShelf hifiShelf;
    SmoothedValue bypass;

    std::uint64_t headFeedCounter = 0;
    double preparedRate = 0.0;
    std::atomic<bool> playing { false };

    RateChangeFilter inputRateFilter;
    RateChangeFilter outputRateFilter;
    // At rateFactor 2 and more the convolvers run at the response's own spacing (the host rate
    // over rateFactor); this one smooths their zero-stuffed output back to the host rate.
    RateChangeFilter wetRateFilter;

    // The convolvers' inputs depend on nothing downstream, so a span of them is worked out
    // first and the convolvers run over the whole span: blocks that complete within one span
    // share a single pass over the partitions.
    static constexpr int spanLength = ConvolverCrossfade::maxSpan;
    static_assert (spanLength <= TailAlignment::maxSpan);
    struct SpanBuffers
    {
        float gainedLeft[spanLength], gainedRight[spanLength];
        float headLeft[spanLength], headRight[spanLength];   // head feed, then head output
        float tailLeft[spanLength], tailRight[spanLength];   // tail output, then the wet signal
        // Smoothed values and the dry gain, a run of each ahead of the loops that use them
        float inputGain[spanLength], preDelay[spanLength], mix[spanLength], dryGain[spanLength];
        float outputGain[spanLength], bypass[spanLength];
    };
    SpanBuffers span;

    /** What process() works out once for the whole block. */
    struct BlockConstants
    {
        bool hifiOn = false, rateFilters = false;
        std::uint64_t wholeRateFactor = 0;
        // The convolvers take one sample in every wholeRateFactor (2 and more) and their output
        // returns to the host rate zero-stuffed, scaled by the factor, through wetRateFilter.
        bool decimated = false;
        float stuffingGain = 1.0f;
        float driveSingle = 0.0f, compensation = 0.0f;
        float e = 0.0f, mixDenominator = 0.0f;
        // Once the mix smoother has settled the curve's input repeats: the exp is skipped then.
        float lastMix = -1.0f, lastDryGain = 0.0f;
        // The pre-delay last set on its line in this block (none yet: NaN equals nothing).
        float lastPreDelay = std::numeric_limits<float>::quiet_NaN();
    };

    // The sample loop, in three passes over each span of the block:
    /** Input gain and the head feed (with its counter). Returns how many samples the
        convolvers take: numSamples, or when decimated those the counter lets through, packed
        at the front of the head-feed buffers. */
    int takeInput (const float* left, const float* right, int numSamples, const BlockConstants&) noexcept;
    /** The convolvers; when decimated, their output is spread back over the span's numSamples
        host samples, where the counter stood at feedCounter when the span began. */
    void convolveSpan (int numSamples, int numFed, std::uint64_t feedCounter, const BlockConstants&) noexcept;
    /** How many of the next numSamples samples the head-feed counter lets through. */
    int countFed (int numSamples, std::uint64_t wholeRateFactor) const noexcept;
    /** Tail alignment and modulation, wet sum, HiFi, drive, tone filters, pre-delay, dry path,
        mix, bypass and the output rate change; writes the span back. */
    void finishSpan (float* left, float* right, int numSamples, BlockConstants&) noexcept;

    // Idle: once the input has been silent for longer than the reported tail, the chain's
    // signal has died away. It is then left alone: blocks of silence only move the clocks and
    // smoothers on as processing them would have, and the output is zeros.
    /** What numSamples samples of silence would have done to the clocks and smoothers. */
    void skipSilence (int numSamples, const BlockConstants&) noexcept;
    std::uint64_t silentSamples = 0;                 // input samples since the last that was not 0
    std::uint64_t idleAfter = std::numeric_limits<std::uint64_t>::max();   // the tail, in samples
    bool idle = false;

    JUCE_DECLARE_NON_COPYABLE (ReverbEngine)
};

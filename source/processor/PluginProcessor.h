#pragma once

#include "HarmonicShaper.h"
#include "HiFiComb.h"
#include "DelayLineSpan.h"
#include "ModulationLfo.h"
#include "Parameters.h"
#include "RateChangeFilter.h"
#include "SmoothedValue.h"
#include "StereoShelf.h"
#include "StereoSvf.h"
#include "convolution/DecayShaper.h"
#include "convolution/ImpulseResponseCatalogue.h"
#include "convolution/PartitionedConvolver.h"
#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <limits>

/** The spring reverb. Owns everything that makes sound, by value: one instance is several
    megabytes, so it is only ever created on the heap. */
class AudioPluginAudioProcessor : public juce::AudioProcessor
{
public:
    AudioPluginAudioProcessor();
    ~AudioPluginAudioProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    /** The host's own bypass: our "Bypass" path, with its crossfade and the dry delay. */
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    double getTailLengthSeconds() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Decodes one response, resamples it for the current rate and installs it in the four
        convolvers with processing suspended. Allocates: never call from the audio thread.
        Before the host has given a sample rate the entry is kept and loaded by prepareToPlay,
        and a prepare at another rate loads it again: its bytes must outlive it (the catalogue's
        always do). */
    void loadImpulseResponse (const ImpulseResponseEntry& entry);

    /** Loads catalogue entry index; an index outside the catalogue loads nothing. */
    bool loadImpulseResponseAt (int index);

    /** True when the convolvers hold entry for the current rate, or will load it at the next
        prepare: loading it again would only clear them and cut the tail off. */
    bool isImpulseResponseLoaded (const ImpulseResponseEntry& entry) const noexcept;

    /** The name of the one program hosts list; empty names fail validators and show blank. */
    static constexpr const char* programName = "Default";

    /** 2^floor(log2(rate / 40000)), but never below 1: below 40 kHz the response is simply
        resampled to the host rate. */
    static double rateFactorFor (double sampleRate) noexcept;

    static constexpr int responseLength = ResponseWindow::length;

    /** The rates the plug-in is made and tested for. A response file (or a file given to the
        render tool) at any other rate is refused: its numbers would size buffers absurdly. */
    static constexpr double lowestSampleRate = 8000.0;
    static constexpr double highestSampleRate = 384000.0;
    static bool isSupportedSampleRate (double rate) noexcept { return rate >= lowestSampleRate && rate <= highestSampleRate; }

    /** The range of the published levels (dB). Silence publishes the floor; the ceiling is far
        above any real signal and only keeps absurd audio from publishing something unusable. */
    static constexpr float levelFloor = -100.0f;
    static constexpr float levelCeiling = 100.0f;

    /** Tail-alignment delay for a block, in host samples: the head's 2048 response samples
        (each lasting responseSpacing host samples) less 4 ms, less the modulation's base delay
        when Modulate is on. */
    static float tailDelayFor (double sampleRate, bool modulate, float responseSpacing = 1.0f) noexcept;

    /** The catalogue index of the response playing, or queued for the next prepare; -1 when
        the convolvers hold something from outside the catalogue or nothing. */
    int getCurrentResponseIndex() const noexcept;

    juce::AudioProcessorValueTreeState parameters;

private:
    ResponseWindow responseWindow() noexcept { return { headLeft, headRight, tailLeft, tailRight }; }
    /** Clears everything the audio has passed through: convolver histories and pending output,
        filter, comb and oscillator states, delay lines, the head-feed counter and any smoother
        left non-finite. The partitions are cleared too unless keepResponse. No allocation, no lock. */
    void clearSignalState (bool keepResponse) noexcept;
    /** loadImpulseResponse for a given host rate (greater than 0). */
    void installResponse (const ImpulseResponseEntry& entry, double sampleRate);
    /** The tail hosts are told of at a given rate. */
    static double tailSecondsAt (double rate) noexcept;
    /** A block's peak as a published level. */
    static float decibels (float level) noexcept;
    void process (juce::AudioBuffer<float>&, bool hostBypassed) noexcept;
    /** The drive DC blocker as a long silence leaves it: holding the harmonic shaper's offset. */
    void restDriveDcBlocker() noexcept;

    std::atomic<float>* decayValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* lowpassValue = nullptr;
    std::atomic<float>* highpassValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* inputGainValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    std::atomic<float>* preDelayValue = nullptr;
    std::atomic<float>* modulateValue = nullptr;
    std::atomic<float>* hifiValue = nullptr;
    std::atomic<float>* driveValue = nullptr;

    DecayShaper decayShaper;

    float responseLeft[responseLength] {};
    float responseRight[responseLength] {};

    HeadConvolver headLeft;
    HeadConvolver headRight;
    TailConvolver tailLeft;
    TailConvolver tailRight;

    using LagrangeDelay = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;
    using LagrangeSpan = DelayLineSpan<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

    StereoSvf lowpassFilter;
    StereoSvf highpassFilter;
    SmoothedValue inputGain { 1.0f, 1.0f };
    SmoothedValue outputGain { 1.0f, 1.0f };
    LagrangeDelay tailDelayLine;
    float tailDelay = 0.0f;
    LagrangeDelay dryDelayLine;
    float dryDelay = 0.0f;
    LagrangeDelay preDelayLine;
    SmoothedValue preDelay;
    SmoothedValue mix;
    float mixCurve = 0.0f;
    ModulationLfo lfo;
    SmoothedValue depth;
    LagrangeDelay modulationDelayLine;
    float modulationDelay = 0.0f;
    float modulationBaseDelay = 0.0f;
    HarmonicShaper shaper;
    StereoSvf driveDcBlocker;
    double drive = 0.0;
    HiFiComb hifiCombLeft;
    HiFiComb hifiCombRight;
    StereoSvf hifiHighpass;
    StereoSvf hifiLowBell;
    StereoSvf hifiMidBell;
    StereoShelf hifiShelf;

public:
    // Published once per block by the audio thread, read by the meters (dB, levelFloor to levelCeiling).
    std::atomic<float> inputLevelLeft { levelFloor }; // silence until the first block
    std::atomic<float> inputLevelRight { levelFloor };
    std::atomic<float> outputLevelLeft { levelFloor };
    std::atomic<float> outputLevelRight { levelFloor };

private:
    SmoothedValue bypass;

public:

    PresetManager presetManager;

    const juce::Array<ImpulseResponseEntry> impulseResponses;

    double getRateFactor() const noexcept { return rateFactor; }
    const float* getResponseLeft() const noexcept { return responseLeft; }
    const float* getResponseRight() const noexcept { return responseRight; }
    const DecayShaper& getDecayShaper() const noexcept { return decayShaper; }
    const HeadConvolver& getHeadLeft() const noexcept { return headLeft; }
    const TailConvolver& getTailLeft() const noexcept { return tailLeft; }
    float getTailDelay() const noexcept { return tailDelay; }
    float getDryDelay() const noexcept { return dryDelay; }
    float getModulationBaseDelay() const noexcept { return modulationBaseDelay; }
    float getDepthTarget() const noexcept { return depth.target; }
    const StereoSvf& getDriveDcBlocker() const noexcept { return driveDcBlocker; }
    const StereoSvf& getHiFiHighpass() const noexcept { return hifiHighpass; }
    const RateChangeFilter& getInputRateFilter() const noexcept { return inputRateFilter; }

private:
    std::uint64_t headFeedCounter = 0;
    double rateFactor = 0.0;
    double preparedRate = 0.0;   // the host's rate as prepareToPlay received it

    RateChangeFilter inputRateFilter;
    RateChangeFilter outputRateFilter;
    // At rateFactor 2 and more the convolvers run at the response's own spacing (the host rate
    // over rateFactor); this one smooths their zero-stuffed output back to the host rate.
    RateChangeFilter wetRateFilter;

    ImpulseResponseEntry pendingResponse;
    bool responsePending = false;
    ImpulseResponseEntry loadedResponse;
    double loadedRate = 0.0;

    // The convolvers' inputs depend on nothing downstream, so a span of them is worked out
    // first and the convolvers run over the whole span: blocks that complete within one span
    // share a single pass over the partitions.
    static constexpr int spanLength = 2048;
    struct SpanBuffers
    {
        float gainedLeft[spanLength], gainedRight[spanLength];
        float headLeft[spanLength], headRight[spanLength];   // head feed, then head output
        float tailLeft[spanLength], tailRight[spanLength];   // tail output, then the wet signal
        float modulationDelay[spanLength];
        // Smoothed values and the dry gain, a run of each ahead of the loops that use them
        float inputGain[spanLength], preDelay[spanLength], mix[spanLength], dryGain[spanLength];
        float outputGain[spanLength], bypass[spanLength];
    };
    SpanBuffers span;

    /** What processBlock works out once for the whole block. */
    struct BlockConstants
    {
        bool hifiOn = false, modulateOn = false, rateFilters = false;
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
    /** The four convolvers; when decimated, their output is spread back over the span's
        numSamples host samples, where the counter stood at feedCounter when the span began. */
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessor)
};

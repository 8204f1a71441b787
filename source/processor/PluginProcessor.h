#pragma once

#include "Parameters.h"
#include "ReverbEngine.h"
#include "convolution/ImpulseResponseCatalogue.h"
#include "convolution/ResponseDecoder.h"
#include "convolution/ResponseLoader.h"
#include "presets/PresetManager.h"

#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The plug-in as hosts see it: parameters, state, host calls, the meters' levels and the
    choice of response. The sound itself is the engine's; this class reads the parameters once a
    block and hands them over. Several megabytes: only ever created on the heap. */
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

    /** Selects a response. Before the host has given a rate it is kept and loaded by
        prepareToPlay. Before any audio has been processed since the last prepare it is decoded
        and installed at once, on the caller's thread; while audio plays it is built in the
        background and cross-fades in, the sound never stopping. The response already playing
        (or on its way) is left alone. Allocates: never call from the audio thread. Its bytes
        must outlive the processor (the catalogue's always do). */
    void loadImpulseResponse (const ImpulseResponseEntry& entry);

    /** Loads catalogue entry index; an index outside the catalogue loads nothing. */
    bool loadImpulseResponseAt (int index);

    /** Plays the user's own spring: the design is clamped into range, kept in the state tree
        (and so in saved states and presets) and built as a response is, in the background while
        audio plays (only the newest of rapid changes is built), then cross-faded in. */
    void setDesign (const quillon::springgen::Design& design);
    /** The design that plays once any change is over; none when a catalogue entry plays. */
    std::optional<quillon::springgen::Design> getDesign() const { return requested.design; }
    /** Leaves the design for the catalogue entry it was built on. */
    void revertDesign();
    /** Plays what the state tree names: its design, or else its "SelectedIR" (after a preset
        has replaced the tree). Changes nothing when that already plays. */
    void followState();

    /** True when entry is what plays at the current rate once any change is over, or what the
        next prepare will load: loading it again would change nothing. */
    bool isImpulseResponseLoaded (const ImpulseResponseEntry& entry) const noexcept;

    /** True from a response change asked for while playing until the new response plays alone
        and the old one is back in the pool. */
    bool isChangingResponse() const { return loader.isBuilding() || engine.convolvers().isChanging(); }

    /** The catalogue index of the response that plays once any change is over (or that the next
        prepare loads); -1 when that is something from outside the catalogue or nothing. */
    int getCurrentResponseIndex() const noexcept;

    /** The name of the one program hosts list; empty names fail validators and show blank. */
    static constexpr const char* programName = "Default";

    static double rateFactorFor (double sampleRate) noexcept { return ResponseDecoder::rateFactorFor (sampleRate); }
    static constexpr int responseLength = ConvolverSet::responseLength;
    static constexpr double lowestSampleRate = ResponseDecoder::lowestSampleRate;
    static constexpr double highestSampleRate = ResponseDecoder::highestSampleRate;
    static bool isSupportedSampleRate (double rate) noexcept { return ResponseDecoder::isSupportedSampleRate (rate); }
    static float tailDelayFor (double rate, bool modulate, float spacing = 1.0f) noexcept { return TailAlignment::tailDelayFor (rate, modulate, spacing); }

    /** The range of the published levels (dB). Silence publishes the floor; the ceiling is far
        above any real signal and only keeps absurd audio from publishing something unusable. */
    static constexpr float levelFloor = -100.0f;
    static constexpr float levelCeiling = 100.0f;

    /** The sound engine, for tests and tools that look inside. */
    const ReverbEngine& getEngine() const noexcept { return engine; }

    juce::AudioProcessorValueTreeState parameters;

    // Published once per block by the audio thread, read by the meters (dB, levelFloor to levelCeiling).
    std::atomic<float> inputLevelLeft { levelFloor }; // silence until the first block
    std::atomic<float> inputLevelRight { levelFloor };
    std::atomic<float> outputLevelLeft { levelFloor };
    std::atomic<float> outputLevelRight { levelFloor };

    PresetManager presetManager;

    const juce::Array<ImpulseResponseEntry> impulseResponses;

private:
    void process (juce::AudioBuffer<float>&, bool hostBypassed) noexcept;
    /** The parameters as the engine takes them. */
    ReverbSettings readSettings (bool hostBypassed) const noexcept;
    /** A block's peak as a published level. */
    static float decibels (float level) noexcept;
    /** Plays source: at once before playing, handed over while playing (see loadImpulseResponse). */
    void request (const ResponseSource& source);
    /** Builds source and plays it from the next block on, with no fade: for when nothing plays. */
    void installNow (const ResponseSource& source, double sampleRate);
    /** The rate a response is loaded for now: the host's, as it last told us. */
    double currentRate() const noexcept;

    struct RawParameters
    {
        std::atomic<float>* decay = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* lowpass = nullptr;
        std::atomic<float>* highpass = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::atomic<float>* inputGain = nullptr;
        std::atomic<float>* outputGain = nullptr;
        std::atomic<float>* preDelay = nullptr;
        std::atomic<float>* modulate = nullptr;
        std::atomic<float>* hifi = nullptr;
        std::atomic<float>* drive = nullptr;
    };
    RawParameters raw;

    // The engine before the loader that feeds it: the loader's thread stops first.
    ReverbEngine engine;
    ResponseLoader loader { engine.convolvers() };

    // The newest response asked for, and the rate it is (or will be) resampled for: 0 until the
    // host gives one, when prepareToPlay loads it.
    ResponseSource requested;
    double requestedRate = 0.0;

    /** What the last few sets were built from, by ticket: to tell what the convolvers play. */
    struct Issued
    {
        std::uint64_t ticket = 0;
        ResponseSource source;
        double rate = 0.0;
    };
    std::uint64_t issue (const ResponseSource& source, double rate);
    /** True when what the audio thread has taken last is source at rate. */
    bool isWhatPlays (const ResponseSource& source, double rate) const;
    Issued issued[8];
    std::uint64_t lastTicket = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessor)
};

#include "PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "presets/StateSanitiser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace
{
    // The harmonic shaper's weights, set every block.
    constexpr double evenHarmonicWeight = 6.0;
    constexpr double oddHarmonicWeight = 1.0;

    /** What the harmonic shaper makes of silence: the even harmonics' polynomials are not 0 at
        0, so silence comes out as a constant offset of about -0.182. */
    float shaperOffsetAtRest() noexcept
    {
        HarmonicShaper shaper;
        shaper.loadAmplitudes();
        shaper.evenWeight = evenHarmonicWeight;
        shaper.oddWeight = oddHarmonicWeight;
        return shaper.process (0.0f);
    }

    const float shaperOffset = shaperOffsetAtRest();
}

AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "op", createParameterLayout()),
      presetManager (parameters),
      impulseResponses (ImpulseResponseCatalogue::build())
{
    decayValue = parameters.getRawParameterValue (ParameterIDs::decay);
    mixValue = parameters.getRawParameterValue (ParameterIDs::mix);
    lowpassValue = parameters.getRawParameterValue (ParameterIDs::lowpass);
    highpassValue = parameters.getRawParameterValue (ParameterIDs::highpass);
    bypassValue = parameters.getRawParameterValue (ParameterIDs::bypass);
    inputGainValue = parameters.getRawParameterValue (ParameterIDs::inputGain);
    outputGainValue = parameters.getRawParameterValue (ParameterIDs::outputGain);
    preDelayValue = parameters.getRawParameterValue (ParameterIDs::preDelay);
    modulateValue = parameters.getRawParameterValue (ParameterIDs::modulate);
    hifiValue = parameters.getRawParameterValue (ParameterIDs::hifi);
    driveValue = parameters.getRawParameterValue (ParameterIDs::drive);

    restDriveDcBlocker();

    // A host that never opens the editor must still hear a reverb: with no rate yet this only
    // queues the default entry, which the first prepare loads unless a restore chose another.
    loadImpulseResponseAt (ImpulseResponseCatalogue::defaultIndex);
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor() = default;

const juce::String AudioPluginAudioProcessor::getName() const { return "Quillon"; }
bool AudioPluginAudioProcessor::acceptsMidi() const          { return false; }
bool AudioPluginAudioProcessor::producesMidi() const         { return false; }
bool AudioPluginAudioProcessor::isMidiEffect() const         { return false; }

double AudioPluginAudioProcessor::getTailLengthSeconds() const
{
    // A VST3 host asks after setting the rate up, before any prepare.
    return tailSecondsAt (getSampleRate() > 0.0 ? getSampleRate() : (preparedRate > 0.0 ? preparedRate : 44100.0));
}

double AudioPluginAudioProcessor::tailSecondsAt (double rate) noexcept
{
    // An impulse rings for the tail convolvers' latency and the whole response window, behind
    // the tail alignment (2048 samples at most, modulation swing included) and the longest
    // pre-delay. The low-frequency filters after the drive settle within a few milliseconds of
    // the window's cut, even with every gain up; the allowance leaves room.
    constexpr double alignmentSamples = 2048.0 + 32.0;
    constexpr double longestPreDelaySeconds = 0.080;
    constexpr double filterSettlingSeconds = 0.1;

    // From 80 kHz the convolvers and the alignment count one sample in every rateFactor.
    const double windowSamples = ((TailConvolver::blockSize - 1) + responseLength + alignmentSamples) * rateFactorFor (rate);
    const double seconds = windowSamples / rate + longestPreDelaySeconds + filterSettlingSeconds;
    return std::ceil (seconds * 1000.0) / 1000.0;
}

int AudioPluginAudioProcessor::getNumPrograms()                                  { return 1; }
int AudioPluginAudioProcessor::getCurrentProgram()                               { return 0; }
void AudioPluginAudioProcessor::setCurrentProgram (int)                          {}
const juce::String AudioPluginAudioProcessor::getProgramName (int)               { return programName; }
void AudioPluginAudioProcessor::changeProgramName (int, const juce::String&)     {}

bool AudioPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

namespace
{
    // Longest delays the chain can ask for, in seconds at the host rate, with room for the
    // four Lagrange taps. One second each would cost 1.8 MB per instance at 44.1 kHz for
    // nothing: no delay of the chain comes near it.
    constexpr int lagrangeMargin = 8;

    int delaySamples (double fs, double seconds) noexcept
    {
        return static_cast<int> (std::ceil (fs * seconds)) + lagrangeMargin;
    }
}

void AudioPluginAudioProcessor::prepareToPlay (double sampleRate, int /*samplesPerBlock*/)
{
    const double fs = sampleRate;
    const auto fsf = static_cast<float> (fs);

    headLeft.reset();
    headRight.reset();
    tailLeft.reset();
    tailRight.reset();

    preparedRate = fs;
    lowpassFilter.sampleRate = fsf;
    highpassFilter.sampleRate = fsf;
    lfo.sampleRate = fsf;

    const juce::dsp::ProcessSpec spec { fs, 441, 2 };
    const std::pair<LagrangeDelay*, int> lines[] = {
        { &modulationDelayLine, delaySamples (fs, 0.02045 + 0.000409) },
        { &tailDelayLine, 2048 * static_cast<int> (rateFactorFor (fs)) + lagrangeMargin },
        { &dryDelayLine, delaySamples (fs, 0.0015) },
        { &preDelayLine, delaySamples (fs, 0.080) },
    };
    for (const auto& [line, maximumDelay] : lines)
    {
        line->prepare (spec);
        line->setMaximumDelayInSamples (maximumDelay);
    }

    setLatencySamples (static_cast<int> (fs * 0.001 * 1.5));

    shaper.loadAmplitudes();

    driveDcBlocker.prepare (fsf, 2.6f);

    hifiCombLeft.prepare (fs, HiFiComb::longestDelay + lagrangeMargin);
    hifiCombRight.prepare (fs, HiFiComb::longestDelay + lagrangeMargin);

    hifiHighpass.prepare (fsf, 22.0f);
    hifiHighpass.k = static_cast<float> (std::sqrt (2.0));
    hifiLowBell.prepare (fsf, 167.0f);
    hifiLowBell.k = 2.0f;
    hifiLowBell.gain = static_cast<float> (std::pow (10.0, -0.135) - 1.0);
    hifiMidBell.prepare (fsf, 525.0f);
    hifiMidBell.k = 0.37037036f;
    hifiMidBell.gain = static_cast<float> (std::pow (10.0, -0.1075) - 1.0);
    hifiShelf.prepare (fsf, 3740.0f, static_cast<float> (std::pow (10.0, 0.125) - 1.0));

    inputRateFilter.prepare (fsf);
    outputRateFilter.prepare (fsf);
    wetRateFilter.prepare (fsf);

    // A response is resampled for one rate: at another it would play too fast or too slow.
    // The same rate keeps what is loaded.
    if (sampleRate > 0.0)
    {
        if (responsePending)
        {
            responsePending = false;
            installResponse (pendingResponse, fs);
        }
        else if (loadedResponse.data != nullptr && loadedRate != fs)
        {
            installResponse (loadedResponse, fs);
        }
    }

    // The tail as hosts count it, in whole samples.
    idleAfter = static_cast<std::uint64_t> (std::llround (tailSecondsAt (fs) * fs));
}

void AudioPluginAudioProcessor::releaseResources()
{
    clearSignalState (false);
}

void AudioPluginAudioProcessor::clearSignalState (bool keepResponse) noexcept
{
    if (keepResponse)
    {
        headLeft.clearSignal();
        headRight.clearSignal();
        tailLeft.clearSignal();
        tailRight.clearSignal();
    }
    else
    {
        headLeft.reset();
        headRight.reset();
        tailLeft.reset();
        tailRight.reset();
    }

    lowpassFilter.reset();
    highpassFilter.reset();
    lfo.reset();

    modulationDelayLine.reset();
    tailDelayLine.reset();
    dryDelayLine.reset();
    preDelayLine.reset();
    hifiCombLeft.reset();
    hifiCombRight.reset();

    hifiHighpass.reset();
    hifiLowBell.reset();
    hifiMidBell.reset();
    hifiShelf.reset();

    restDriveDcBlocker();

    headFeedCounter = 0;

    inputRateFilter.reset();
    outputRateFilter.reset();
    wetRateFilter.reset();

    // Smoothers follow parameters, not audio, so they normally keep their values; one that has
    // taken in a non-finite target would never leave it, so it restarts at its target.
    for (auto* smoother : { &inputGain, &outputGain, &preDelay, &mix, &depth, &bypass, &lfo.shape })
        if (! std::isfinite (smoother->current))
            smoother->current = smoother->target;
}

void AudioPluginAudioProcessor::restDriveDcBlocker() noexcept
{
    // A constant input c holds the high-pass at s1 = 0, s2 = c, where its output is exactly 0.
    // From cleared states it would pass the shaper's offset as a step and let it die away over
    // a fifth of a second: a thump at every start.
    for (int channel = 0; channel < 2; ++channel)
    {
        driveDcBlocker.s1[channel] = 0.0f;
        driveDcBlocker.s2[channel] = shaperOffset;
    }
}

float AudioPluginAudioProcessor::decibels (float level) noexcept
{
    return level > 0.0f ? juce::jlimit (levelFloor, levelCeiling, 20.0f * std::log10 (level)) : levelFloor;
}

namespace
{
    // A glitch upstream (NaN, infinity) would otherwise settle in every filter and delay line
    // of the chain for good: such samples count as silence.
    void silenceNonFinite (juce::AudioBuffer<float>& buffer) noexcept
    {
        // Only the two channels the chain reads; any others are the host's and stay untouched.
        for (int channel = 0; channel < std::min (2, buffer.getNumChannels()); ++channel)
        {
            float* samples = buffer.getWritePointer (channel);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (samples[i]))
                    samples[i] = 0.0f;
        }
    }

    bool allFinite (const float* samples, int numSamples) noexcept
    {
        return std::all_of (samples, samples + numSamples, [] (float x) { return std::isfinite (x); });
    }
}

float AudioPluginAudioProcessor::tailDelayFor (double rate, bool modulate, float responseSpacing) noexcept
{
    const double modulationOffset = modulate ? static_cast<double> (static_cast<float> (rate) * 20.45f) * 0.001 : 0.0;
    const auto fourMilliseconds = static_cast<float> (rate * 0.001 * 4.0);
    const float early = 2048.0f * responseSpacing - fourMilliseconds;
    return static_cast<float> (static_cast<double> (early) - modulationOffset);
}

void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

void AudioPluginAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Hosts and their plug-ins' own switches are one: the same crossfade to the same dry signal,
    // in time with the reported latency, with the meters following it. The reverb keeps being
    // fed, so it is there when the bypass ends, as with our switch.
    process (buffer, true);
}

namespace
{
    /** Samples at the start of the block that are 0 on both channels. */
    int leadingSilence (const float* left, const float* right, int numSamples) noexcept
    {
        int n = 0;
        while (n < numSamples && left[n] == 0.0f && right[n] == 0.0f)
            ++n;
        return n;
    }

    /** Samples at the end of the block that are 0 on both channels. */
    int trailingSilence (const float* left, const float* right, int numSamples) noexcept
    {
        int n = numSamples;
        while (n > 0 && left[n - 1] == 0.0f && right[n - 1] == 0.0f)
            --n;
        return numSamples - n;
    }
}

void AudioPluginAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() == 0)
        return;

    silenceNonFinite (buffer);

    const int numSamples = buffer.getNumSamples();
    const int rightChannel = buffer.getNumChannels() > 1 ? 1 : 0;
    // The rate prepareToPlay stored: the host's current rate, and safe if a host never told
    // the base class.
    const double rate = preparedRate;
    const auto rateSingle = static_cast<float> (rate);
    const bool prepared = rate > 0.0;

    // Switches, bypass and mix targets
    const bool hifiOn = hifiValue->load() != 0.0f;
    const bool modulateOn = modulateValue->load() != 0.0f;
    bypass.target = hostBypassed ? 0.0f : 1.0f - bypassValue->load();
    mixCurve = 5.0f;
    mix.target = mixValue->load();

    // Tone-filter cutoffs
    if (prepared)
    {
        lowpassFilter.setCutoff (lowpassValue->load());
        highpassFilter.setCutoff (highpassValue->load());
    }

    // From rateFactor 2 on the convolvers run at the response's spacing, one host sample in
    // every rateFactor (the head-feed counter picks which).
    const auto wholeRateFactor = static_cast<std::uint64_t> (rateFactor);
    const bool decimated = wholeRateFactor >= 2;
    const float responseSpacing = decimated ? static_cast<float> (wholeRateFactor) : 1.0f;

    // Tail alignment and dry delay. Should the tail-alignment delay go negative with Modulate
    // on, the tail line stays at 0 and the modulation delay carries the whole alignment
    // instead, so the tail still enters where it does with Modulate off.
    const double modulationBase = static_cast<double> (rateSingle * 20.45f) * 0.001;
    const float tailFormula = tailDelayFor (rate, modulateOn, responseSpacing);
    tailDelay = juce::jmax (0.0f, tailFormula);
    dryDelay = static_cast<float> (rate * 0.001 * 1.5);

    // Pre-delay target
    preDelay.target = static_cast<float> (rate * 0.001 * preDelayValue->load());

    // Modulation oscillator, base delay and depth
    lfo.rate = 0.635f;
    modulationBaseDelay = tailFormula < 0.0f ? tailDelayFor (rate, false, responseSpacing) : static_cast<float> (modulationBase);
    modulationDelay = modulationBaseDelay;
    lfo.shape.target = 0.0f;
    depth.target = rateSingle * 10.225f * 0.001f * 0.04f;

    // Drive and harmonic weights
    shaper.evenWeight = evenHarmonicWeight;
    shaper.oddWeight = oddHarmonicWeight;
    drive = static_cast<double> (driveValue->load());

    // Gain targets
    inputGain.target = std::pow (10.0f, inputGainValue->load() * 0.05f);
    outputGain.target = std::pow (10.0f, outputGainValue->load() * 0.05f);

    // Input levels, as delivered
    const float inputPeakLeft = buffer.getMagnitude (0, 0, numSamples);
    const float inputPeakRight = buffer.getMagnitude (rightChannel, 0, numSamples);
    inputLevelLeft.exchange (decibels (inputPeakLeft));
    inputLevelRight.exchange (decibels (inputPeakRight));

    // Decay shaping of the partitions that fall due in this block; the shaper counts the
    // samples the convolvers take
    decayShaper.advance (decimated ? countFed (numSamples, wholeRateFactor) : numSamples, decayValue->load(),
                         responseLeft, responseRight, responseWindow());

    // HiFi widening combs
    for (auto* comb : { &hifiCombLeft, &hifiCombRight })
    {
        comb->size = 100.0f;
        comb->amount = 0.75f;
    }

    if (prepared && numSamples > 0)
    {
        BlockConstants block;
        block.hifiOn = hifiOn;
        block.modulateOn = modulateOn;
        block.rateFilters = rateFactor != 1.0;
        block.wholeRateFactor = wholeRateFactor;
        block.decimated = decimated;
        block.stuffingGain = responseSpacing;
        block.driveSingle = static_cast<float> (drive);
        block.compensation = static_cast<float> (juce::jmax (
            0.2, 1.0 / ((drive - 1.0) * 2.0408163265306123 * 6.98232404077 * 0.01 + 0.143)));
        // exp is a coefficient function: evaluated in double, stored in single.
        block.e = static_cast<float> (std::exp (5.0));
        block.mixDenominator = static_cast<float> (static_cast<double> (block.e) - 1.0);

        // Both delays hold for the whole block: set them once rather than at every pop.
        tailDelayLine.setDelay (tailDelay);
        dryDelayLine.setDelay (dryDelay);

        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (rightChannel);
        const bool silent = inputPeakLeft == 0.0f && inputPeakRight == 0.0f;

        if (idle && silent)
        {
            skipSilence (numSamples, block);
            juce::FloatVectorOperations::clear (left, numSamples);
            juce::FloatVectorOperations::clear (right, numSamples);
        }
        else
        {
            // Waking: the samples before the first sound are still silence past the tail.
            const int stillQuiet = idle ? leadingSilence (left, right, numSamples) : 0;
            idle = false;
            silentSamples = silent ? silentSamples : 0;
            silentSamples += static_cast<std::uint64_t> (trailingSilence (left, right, numSamples));

            for (int spanStart = 0; spanStart < numSamples; spanStart += spanLength)
            {
                const int spanSamples = std::min (spanLength, numSamples - spanStart);
                const auto feedCounter = headFeedCounter;
                const int numFed = takeInput (left + spanStart, right + spanStart, spanSamples, block);
                convolveSpan (spanSamples, numFed, feedCounter, block);
                finishSpan (left + spanStart, right + spanStart, spanSamples, block);
            }

            // Finite input can still overflow inside the chain (a stretch near the float limit). The
            // block then goes out silent and the chain starts afresh with the same response.
            if (! allFinite (left, numSamples) || ! allFinite (right, numSamples))
            {
                buffer.clear();
                clearSignalState (true);
            }

            juce::FloatVectorOperations::clear (left, stillQuiet);
            juce::FloatVectorOperations::clear (right, stillQuiet);

            // Silent for longer than the tail: what is left is far below anything the tail
            // accounts for. From here the output is zeros and the chain rests. The convolvers
            // hold nothing but zeros by now; they are cleared all the same, because resting only
            // moves their place in the block on. The filters keep their states: silence would
            // leave them where they are (a filter that rounding holds just off its resting
            // point stays there) or let them die away to nothing.
            if (silentSamples > idleAfter)
            {
                const auto quiet = static_cast<int> (std::min<std::uint64_t> (silentSamples - idleAfter, static_cast<std::uint64_t> (numSamples)));
                juce::FloatVectorOperations::clear (left + numSamples - quiet, quiet);
                juce::FloatVectorOperations::clear (right + numSamples - quiet, quiet);
                headLeft.clearSignalKeepingPhase();
                headRight.clearSignalKeepingPhase();
                tailLeft.clearSignalKeepingPhase();
                tailRight.clearSignalKeepingPhase();
                idle = true;
            }
        }
    }

    outputLevelLeft.exchange (decibels (buffer.getMagnitude (0, 0, numSamples)));
    outputLevelRight.exchange (decibels (buffer.getMagnitude (rightChannel, 0, numSamples)));
}

void AudioPluginAudioProcessor::skipSilence (int numSamples, const BlockConstants& block) noexcept
{
    inputGain.skip (numSamples);
    preDelay.skip (numSamples);
    mix.skip (numSamples);
    outputGain.skip (numSamples);
    bypass.skip (numSamples);
    if (block.modulateOn)
    {
        depth.skip (numSamples);
        lfo.skip (numSamples);
    }

    // The convolvers take one sample in every rateFactor from 88.2 kHz up, as takeInput() feeds them.
    const int numFed = block.decimated ? countFed (numSamples, block.wholeRateFactor) : numSamples;

    // The head-feed counter goes round as takeInput() turns it.
    const auto samples = static_cast<std::uint64_t> (numSamples);
    const auto whole = block.wholeRateFactor;
    if (whole <= 1)
        headFeedCounter = 0;
    else if (headFeedCounter >= whole)
        headFeedCounter = (samples - 1) % whole;
    else
        headFeedCounter = (headFeedCounter + samples) % whole;

    headLeft.skipSilence (numFed);
    headRight.skipSilence (numFed);
    tailLeft.skipSilence (numFed);
    tailRight.skipSilence (numFed);
}

namespace
{
    /** The first of the coming samples that the head-feed counter, standing at counter, lets
        through: it does so at 0, and wraps to 0 once it reaches the factor. */
    int firstFed (std::uint64_t counter, std::uint64_t factor) noexcept
    {
        return counter == 0 ? 0 : (counter < factor ? static_cast<int> (factor - counter) : 1);
    }
}

int AudioPluginAudioProcessor::countFed (int numSamples, std::uint64_t wholeRateFactor) const noexcept
{
    const int first = firstFed (headFeedCounter, wholeRateFactor);
    const auto factor = static_cast<int> (wholeRateFactor);
    return first < numSamples ? (numSamples - first + factor - 1) / factor : 0;
}

int AudioPluginAudioProcessor::takeInput (const float* left, const float* right, int numSamples,
                                          const BlockConstants& block) noexcept
{
    inputGain.next (span.inputGain, numSamples);

    if (block.decimated)
    {
        // Both convolvers take the band-limited input at the response's spacing.
        RateChangeFilter::Lanes filter (inputRateFilter);
        int fed = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            const float g = span.inputGain[i];
            const float xL = left[i] * g;
            const float xR = right[i] * g;
            span.gainedLeft[i] = xL;
            span.gainedRight[i] = xR;

            const auto h = filter.process (lanes::stereo (xL, xR));
            if (headFeedCounter == 0)
            {
                span.headLeft[fed] = h[0];
                span.headRight[fed] = h[1];
                ++fed;
            }
            if (++headFeedCounter >= block.wholeRateFactor)
                headFeedCounter = 0;
        }
        filter.store (inputRateFilter);
        return fed;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // Input gain
        const float g = span.inputGain[i];
        const float xL = left[i] * g;
        const float xR = right[i] * g;
        span.gainedLeft[i] = xL;
        span.gainedRight[i] = xR;

        // Head feed: through the rate-change filter, one real sample in every rateFactor
        float hL = xL, hR = xR;
        if (block.rateFilters)
            inputRateFilter.process (hL, hR);
        if (headFeedCounter != 0)
            hL = hR = 0.0f;
        ++headFeedCounter;
        span.headLeft[i] = hL;
        span.headRight[i] = hR;

        // Head-feed counter wraps here: nothing between the feed and the end of the sample reads it
        if (headFeedCounter >= block.wholeRateFactor)
            headFeedCounter = 0;
    }
    return numSamples;
}

void AudioPluginAudioProcessor::convolveSpan (int numSamples, int numFed, std::uint64_t feedCounter,
                                              const BlockConstants& block) noexcept
{
    if (! block.decimated)
    {
        // Head from the head feed, tail from the gained input
        headLeft.process (span.headLeft, span.headLeft, numSamples);
        headRight.process (span.headRight, span.headRight, numSamples);
        tailLeft.process (span.gainedLeft, span.tailLeft, numSamples);
        tailRight.process (span.gainedRight, span.tailRight, numSamples);
        return;
    }

    // The tails first: the heads then overwrite the feed they share.
    tailLeft.process (span.headLeft, span.tailLeft, numFed);
    tailRight.process (span.headRight, span.tailRight, numFed);
    headLeft.process (span.headLeft, span.headLeft, numFed);
    headRight.process (span.headRight, span.headRight, numFed);

    // Back to the host rate: each output on the host sample that took its input, zeros in
    // between, scaled by the factor to keep the level; wetRateFilter removes the images. From
    // the back, so that nothing is overwritten before it has moved.
    const auto factor = static_cast<int> (block.wholeRateFactor);
    const int first = firstFed (feedCounter, block.wholeRateFactor);
    const float gain = block.stuffingGain;
    int fed = numFed;
    for (int i = numSamples; --i >= 0;)
    {
        const bool taken = i >= first && (i - first) % factor == 0;
        if (taken)
            --fed;

        for (auto* buffer : { span.headLeft, span.headRight, span.tailLeft, span.tailRight })
            buffer[i] = taken ? buffer[fed] * gain : 0.0f;
    }
    jassert (fed == 0);
}

void AudioPluginAudioProcessor::finishSpan (float* left, float* right, int numSamples, BlockConstants& block) noexcept
{
    // Each stage runs over the whole span before the next one starts, every block keeping its own
    // per-sample order, so the bits are those of one sample at a time. The tail buffers are read
    // once, at the top of the first pass, and then carry the wet signal through the drive stage.
    // The filters of a pass run both channels in vector lanes and the delay lines are read
    // inline (DelayLineSpan), their states held in registers for the span and written back at
    // its end.
    float* const wetLeft = span.tailLeft;
    float* const wetRight = span.tailRight;

    {
        // The oscillator first: its library calls would otherwise spill the delay lines'
        // registers at every sample.
        if (block.modulateOn)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const float d = depth.next();
                const double o = lfo.next();
                modulationDelay = static_cast<float> (o * d) + modulationBaseDelay;
                span.modulationDelay[i] = modulationDelay;
            }
        }

        LagrangeSpan tail (tailDelayLine), modulation (modulationDelayLine);

        for (int i = 0; i < numSamples; ++i)
        {
            // Tail alignment behind the head
            tail.push (0, span.tailLeft[i]);
            tail.push (1, span.tailRight[i]);
            const float dL = tail.pop (0);
            const float dR = tail.pop (1);

            // Modulation: the oscillator wobbles the tail's delay
            float mL = dL, mR = dR;
            if (block.modulateOn)
            {
                modulation.push (0, dL);
                modulation.push (1, dR);
                // One setDelay for both channels, as popSample would do for each when the
                // delay is not negative
                if (const float delay = span.modulationDelay[i]; delay >= 0.0f)
                    modulation.setDelay (delay);
                mL = modulation.pop (0);
                mR = modulation.pop (1);
            }

            // Head plus tail, at -24 dB
            wetLeft[i] = (mL + span.headLeft[i]) * 0.06309573f;
            wetRight[i] = (mR + span.headRight[i]) * 0.06309573f;
        }

        tail.store();
        modulation.store();
    }

    // The convolvers' zero-stuffed output back to a band-limited signal at the host rate,
    // before anything bends it
    if (block.decimated)
        wetRateFilter.processRun (wetLeft, wetRight, wetLeft, wetRight, numSamples);

    // HiFi voicing: widening comb on the side signal, then the fixed equaliser
    if (block.hifiOn)
    {
        StereoSvf::Lanes highpass (hifiHighpass), lowBell (hifiLowBell), midBell (hifiMidBell);
        StereoShelf::Lanes shelf (hifiShelf);
        HiFiComb::Span combLeft (hifiCombLeft), combRight (hifiCombRight);
        const float amount = hifiCombLeft.amount;

        for (int i = 0; i < numSamples; ++i)
        {
            const float wetL = wetLeft[i];
            const float wetR = wetRight[i];
            const float cL = combLeft.process (wetL);
            const float cR = combRight.process (wetR);
            const float mid = (wetR + wetL) * 0.5f;
            const float side = (cL - cR) * 0.5f * amount;
            auto lr = lanes::stereo (mid + 2.0f * side, mid - 2.0f * side);
            lr = highpass.highpass (lr);
            lr = lowBell.bell (lr);
            lr = midBell.bell (lr);
            lr = shelf.process (lr);
            wetLeft[i] = lr[0];
            wetRight[i] = lr[1];
        }

        combLeft.store();
        combRight.store();
        highpass.store (hifiHighpass);
        lowBell.store (hifiLowBell);
        midBell.store (hifiMidBell);
        shelf.store (hifiShelf);
    }

    // Drive: saturation, then added harmonics
    for (int i = 0; i < numSamples; ++i)
    {
        wetLeft[i] = std::tanh (wetLeft[i] * 0.5f * 0.323375f * block.driveSingle);
        wetRight[i] = std::tanh (wetRight[i] * 0.5f * 0.323375f * block.driveSingle);
    }
    shaper.processSpan (wetLeft, numSamples);
    shaper.processSpan (wetRight, numSamples);

    // The smoothers' steps, and the dry gain's exp while the mix moves, ahead of the loop:
    // each is a chain of its own from sample to sample, and settled they cost nothing.
    preDelay.next (span.preDelay, numSamples);
    mix.next (span.mix, numSamples);
    outputGain.next (span.outputGain, numSamples);
    bypass.next (span.bypass, numSamples);
    const float curve = mixCurve;
    for (int i = 0; i < numSamples; ++i)
    {
        const float m = span.mix[i];
        if (m != block.lastMix)
        {
            block.lastMix = m;
            block.lastDryGain = (block.e - static_cast<float> (std::exp (static_cast<double> (curve * m)))) / block.mixDenominator;
        }
        span.dryGain[i] = block.lastDryGain;
    }

    StereoSvf::Lanes dcBlocker (driveDcBlocker), lowpass (lowpassFilter), highpass (highpassFilter);
    const auto compensation = lanes::broadcast (block.compensation);
    LagrangeSpan preDelayed (preDelayLine), dry (dryDelayLine);

    // The filters' recurrences leave room that the delay lines and the mix fill.
    for (int i = 0; i < numSamples; ++i)
    {
        // Drive: the offset the harmonics leave is blocked
        const auto y = dcBlocker.highpass (lanes::stereo (wetLeft[i], wetRight[i]));

        // Drive compensation, then the low-pass and high-pass tone filters
        const auto f = highpass.highpass (lowpass.lowpass (compensation * y));
        const float fL = f[0];
        const float fR = f[1];
        const float xL = span.gainedLeft[i];
        const float xR = span.gainedRight[i];

        // Pre-delay of the wet signal
        preDelayed.push (0, fL);
        preDelayed.push (1, fR);
        const float p = span.preDelay[i];
        // Once the smoother has settled p repeats: setting the same delay again changes nothing
        if (p != block.lastPreDelay && p >= 0.0f)
        {
            preDelayed.setDelay (p);
            block.lastPreDelay = p;
        }
        const float pL = preDelayed.pop (0);
        const float pR = preDelayed.pop (1);

        // Dry path, delayed by the reported latency
        dry.push (0, xL);
        dry.push (1, xR);
        const float qL = dry.pop (0);
        const float qR = dry.pop (1);

        // Mix: dry on an exponential law, wet linear; then output gain
        const float m = span.mix[i];
        const float dryGain = span.dryGain[i];
        const float v = span.outputGain[i];
        float outL = (qL * dryGain + pL * m) * v;
        float outR = (qR * dryGain + pR * m) * v;

        // Bypass crossfade against the dry path, so that bypassing keeps the reported latency
        const float b = span.bypass[i];
        outL = b * (outL - qL) + qL;
        outR = b * (outR - qR) + qR;

        // Output rate-change filter: in a pass of its own over the span, below (the wet
        // signal has been read at this sample, so its buffers hold the output meanwhile)
        if (block.rateFilters)
        {
            wetLeft[i] = outL;
            wetRight[i] = outR;
            continue;
        }

        // Right last: a mono buffer keeps the right-hand computation
        left[i] = outL;
        right[i] = outR;
    }

    dcBlocker.store (driveDcBlocker);
    lowpass.store (lowpassFilter);
    highpass.store (highpassFilter);
    preDelayed.store();
    dry.store();

    if (block.rateFilters)
        outputRateFilter.processRun (wetLeft, wetRight, left, right, numSamples);
}

double AudioPluginAudioProcessor::rateFactorFor (double sampleRate) noexcept
{
    return juce::jmax (1.0, std::pow (2.0, std::floor (std::log2 (sampleRate / 40000.0))));
}

bool AudioPluginAudioProcessor::loadImpulseResponseAt (int index)
{
    if (! juce::isPositiveAndBelow (index, impulseResponses.size()))
        return false;

    loadImpulseResponse (impulseResponses.getReference (index));
    return true;
}

namespace
{
    std::unique_ptr<juce::AudioFormatReader> openResponse (const ImpulseResponseEntry& entry)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (
            new juce::MemoryInputStream (entry.data, static_cast<size_t> (entry.size), false), true));

        // The header's numbers come from outside: a rate the plug-in does not run at, or a
        // channel count or length that no response has, is refused before anything is sized
        // from it, and the current response stays.
        if (reader == nullptr || ! AudioPluginAudioProcessor::isSupportedSampleRate (reader->sampleRate)
            || reader->numChannels < 1 || reader->numChannels > 2 || reader->bitsPerSample < 8
            || reader->lengthInSamples <= 0)
            return {};

        return reader;
    }
}

void AudioPluginAudioProcessor::loadImpulseResponse (const ImpulseResponseEntry& entry)
{
    if (openResponse (entry) == nullptr)
        return;

    // The rate the host last told us; a host that only called prepareToPlay told us there.
    const double sampleRate = getSampleRate() > 0.0 ? getSampleRate() : preparedRate;

    if (sampleRate <= 0.0)
    {
        // No rate to resample for yet; prepareToPlay finishes the job.
        pendingResponse = entry;
        responsePending = true;
        return;
    }

    installResponse (entry, sampleRate);
}

void AudioPluginAudioProcessor::installResponse (const ImpulseResponseEntry& entry, double sampleRate)
{
    const auto reader = openResponse (entry);
    if (reader == nullptr)
        return;

    // A load queued earlier (the default, or one restored before the rate was known) is
    // superseded by this one.
    responsePending = false;
    suspendProcessing (true);

    headLeft.reset();
    headRight.reset();
    tailLeft.reset();
    tailRight.reset();

    // A header may claim more frames than the bytes hold; what is missing would decode as zeros.
    const auto bytesPerFrame = static_cast<juce::int64> (reader->numChannels * reader->bitsPerSample / 8);
    const auto length = static_cast<int> (juce::jmin (reader->lengthInSamples, entry.size / bytesPerFrame));

    rateFactor = rateFactorFor (sampleRate);
    const double speedRatio = (reader->sampleRate / sampleRate) * rateFactor;
    // Only the window is ever used: nothing past it is resampled, or decoded beyond what the
    // interpolator reads for it (it runs at most two samples ahead of its position).
    const auto resampledLength = static_cast<int> (juce::jmin (length / speedRatio, static_cast<double> (responseLength)));
    const auto decodedLength = static_cast<int> (juce::jmin (static_cast<double> (length),
                                                             std::ceil (resampledLength * speedRatio) + 4.0));

    // A few zeros past the end: the interpolator may look one sample beyond what it consumes.
    constexpr int guard = 8;
    juce::AudioBuffer<float> decoded (2, decodedLength + guard);
    decoded.clear();
    reader->read (&decoded, 0, decodedLength, 0, true, true);

    juce::AudioBuffer<float> resampled (2, juce::jmax (1, resampledLength));
    resampled.clear();

    for (int channel = 0; channel < 2; ++channel)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();
        interpolator.process (speedRatio, decoded.getReadPointer (channel), resampled.getWritePointer (channel),
                              resampledLength);
    }

    const float* left = resampled.getReadPointer (0);
    const float* right = resampled.getReadPointer (1);
    constexpr int partitionLength = HeadConvolver::blockSize;
    auto window = responseWindow();

    for (int position = 0; position < ResponseWindow::numPositions; ++position)
    {
        const bool isHead = position < ResponseWindow::numHeadPartitions;
        float* leftPartition = window.leftPartition (position);
        float* rightPartition = window.rightPartition (position);

        for (int i = 0; i < partitionLength; ++i)
        {
            const int n = partitionLength * position + i;
            const bool inside = n < resampledLength;
            const float l = inside ? left[n] : 0.0f;
            const float r = inside ? right[n] : 0.0f;

            // Tail partitions past the end keep the zeros of the reset.
            if (isHead || inside)
            {
                leftPartition[i] = l;
                rightPartition[i] = r;
            }

            responseLeft[n] = l;
            responseRight[n] = r;
        }

        window.transformLeft (position);
        window.transformRight (position);
    }

    loadedResponse = entry;
    loadedRate = sampleRate;
    suspendProcessing (false);
}

int AudioPluginAudioProcessor::getCurrentResponseIndex() const noexcept
{
    const auto& current = responsePending ? pendingResponse : loadedResponse;

    for (int i = 0; i < impulseResponses.size(); ++i)
        if (impulseResponses.getReference (i).data == current.data && current.data != nullptr)
            return i;

    return -1;
}

bool AudioPluginAudioProcessor::isImpulseResponseLoaded (const ImpulseResponseEntry& entry) const noexcept
{
    const auto same = [&entry] (const ImpulseResponseEntry& other)
    {
        return other.data == entry.data && other.size == entry.size;
    };

    if (responsePending)
        return same (pendingResponse);

    const double sampleRate = getSampleRate() > 0.0 ? getSampleRate() : preparedRate;
    return same (loadedResponse) && loadedRate == sampleRate;
}

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (PresetManager::namePropertyId, presetManager.getCurrentPreset(), nullptr);

    // What plays, whether or not an editor has ever put it into the tree.
    if (const int response = getCurrentResponseIndex(); response >= 0)
        state.setProperty (StateSanitiser::selectedResponseProperty, response, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void AudioPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Host projects are outside input: see StateSanitiser for what is refused or repaired.
    auto xml = StateSanitiser::readStateBlob (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    // A state that names no response (older, or from elsewhere) gets the default, as a fresh
    // instance does, and its tree says so for whatever follows it (an editor).
    if (! tree.hasProperty (StateSanitiser::selectedResponseProperty) && impulseResponses.size() > ImpulseResponseCatalogue::defaultIndex)
        tree.setProperty (StateSanitiser::selectedResponseProperty, ImpulseResponseCatalogue::defaultIndex, nullptr);

    const int responseIndex = StateSanitiser::repair (tree, parameters);

    if (tree.hasProperty (PresetManager::namePropertyId))
        presetManager.setCurrentPreset (tree.getProperty (PresetManager::namePropertyId).toString());

    if (responseIndex >= 0)
        loadImpulseResponseAt (responseIndex);

    replaceParameterState (parameters, tree);
}

juce::AudioProcessorEditor* AudioPluginAudioProcessor::createEditor()
{
    return new AudioPluginAudioProcessorEditor (*this);
}

bool AudioPluginAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AudioPluginAudioProcessor();
}

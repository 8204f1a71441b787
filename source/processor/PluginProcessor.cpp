#include "PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "presets/StateSanitiser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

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
}

AudioPluginAudioProcessor::~AudioPluginAudioProcessor() = default;

const juce::String AudioPluginAudioProcessor::getName() const { return "Quillon"; }
bool AudioPluginAudioProcessor::acceptsMidi() const          { return false; }
bool AudioPluginAudioProcessor::producesMidi() const         { return false; }
bool AudioPluginAudioProcessor::isMidiEffect() const         { return false; }
double AudioPluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }

int AudioPluginAudioProcessor::getNumPrograms()                                  { return 1; }
int AudioPluginAudioProcessor::getCurrentProgram()                               { return 0; }
void AudioPluginAudioProcessor::setCurrentProgram (int)                          {}
const juce::String AudioPluginAudioProcessor::getProgramName (int)               { return {}; }
void AudioPluginAudioProcessor::changeProgramName (int, const juce::String&)     {}

bool AudioPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void AudioPluginAudioProcessor::prepareToPlay (double sampleRate, int /*samplesPerBlock*/)
{
    headLeft.reset();
    headRight.reset();
    tailLeft.reset();
    tailRight.reset();

    setLatencySamples (static_cast<int> (sampleRate * 0.001 * 1.5));

    if (responsePending && sampleRate > 0.0)
    {
        responsePending = false;
        loadImpulseResponse (pendingResponse);
    }
}

void AudioPluginAudioProcessor::releaseResources()
{
    headLeft.reset();
    headRight.reset();
    tailLeft.reset();
    tailRight.reset();
    headFeedCounter = 0;
}

float AudioPluginAudioProcessor::peakDecibels (const juce::AudioBuffer<float>& buffer, int channel) noexcept
{
    const float level = buffer.getMagnitude (channel, 0, buffer.getNumSamples());
    return level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
}

void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() == 0)
        return;

    const int rightChannel = buffer.getNumChannels() > 1 ? 1 : 0;
    inputLevelLeft.exchange (peakDecibels (buffer, 0));
    inputLevelRight.exchange (peakDecibels (buffer, rightChannel));

    decayShaper.advance (buffer.getNumSamples(), decayValue->load(), responseLeft, responseRight, responseWindow());

    outputLevelLeft.exchange (peakDecibels (buffer, 0));
    outputLevelRight.exchange (peakDecibels (buffer, rightChannel));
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

void AudioPluginAudioProcessor::loadImpulseResponse (const ImpulseResponseEntry& entry)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (
        new juce::MemoryInputStream (entry.data, static_cast<size_t> (entry.size), false), true));

    if (reader == nullptr)
        return;

    const double sampleRate = getSampleRate();

    if (sampleRate <= 0.0)
    {
        // No rate to resample for yet; prepareToPlay finishes the job.
        pendingResponse = entry;
        responsePending = true;
        return;
    }

    suspendProcessing (true);

    headLeft.reset();
    headRight.reset();
    tailLeft.reset();
    tailRight.reset();

    const auto length = static_cast<int> (reader->lengthInSamples);

    // A few zeros past the end: the interpolator may look one sample beyond what it consumes.
    constexpr int guard = 8;
    juce::AudioBuffer<float> decoded (2, length + guard);
    decoded.clear();
    reader->read (&decoded, 0, length, 0, true, true);

    rateFactor = rateFactorFor (sampleRate);
    const double speedRatio = (reader->sampleRate / sampleRate) * rateFactor;
    const auto resampledLength = static_cast<int> (length / speedRatio);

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

    suspendProcessing (false);
}

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (PresetManager::namePropertyId, presetManager.getCurrentPreset(), nullptr);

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
    const int responseIndex = StateSanitiser::repair (tree, parameters);

    if (tree.hasProperty (PresetManager::namePropertyId))
        presetManager.setCurrentPreset (tree.getProperty (PresetManager::namePropertyId).toString());

    if (responseIndex >= 0)
        loadImpulseResponseAt (responseIndex);

    parameters.replaceState (tree);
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

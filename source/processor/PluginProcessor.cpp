#include "PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "presets/DesignState.h"
#include "presets/StateSanitiser.h"

#include <algorithm>
#include <cmath>

AudioPluginAudioProcessor::AudioPluginAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "op", createParameterLayout()),
      presetManager (parameters),
      impulseResponses (ImpulseResponseCatalogue::build())
{
    raw.decay = parameters.getRawParameterValue (ParameterIDs::decay);
    raw.mix = parameters.getRawParameterValue (ParameterIDs::mix);
    raw.lowpass = parameters.getRawParameterValue (ParameterIDs::lowpass);
    raw.highpass = parameters.getRawParameterValue (ParameterIDs::highpass);
    raw.bypass = parameters.getRawParameterValue (ParameterIDs::bypass);
    raw.inputGain = parameters.getRawParameterValue (ParameterIDs::inputGain);
    raw.outputGain = parameters.getRawParameterValue (ParameterIDs::outputGain);
    raw.preDelay = parameters.getRawParameterValue (ParameterIDs::preDelay);
    raw.modulate = parameters.getRawParameterValue (ParameterIDs::modulate);
    raw.hifi = parameters.getRawParameterValue (ParameterIDs::hifi);
    raw.drive = parameters.getRawParameterValue (ParameterIDs::drive);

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
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : engine.getSampleRate();
    return ReverbEngine::tailSecondsAt (rate > 0.0 ? rate : 44100.0);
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

void AudioPluginAudioProcessor::prepareToPlay (double sampleRate, int /*samplesPerBlock*/)
{
    // Whatever was on its way was built for the old rate, or plays from the start anyway.
    loader.cancel();
    engine.prepare (sampleRate);
    setLatencySamples (static_cast<int> (sampleRate * 0.001 * 1.5));

    // A response is resampled for one rate: at another it would play too fast or too slow. The
    // same response at the same rate stays as it is.
    if (sampleRate > 0.0 && requested.entry.data != nullptr)
    {
        const auto& playing = engine.convolvers().current();
        if (playing.source != requested || playing.sampleRate != sampleRate)
            installNow (requested, sampleRate);
        requestedRate = sampleRate;
    }

    // A fade the prepare cut short left its old set in the pool.
    loader.releaseIdleMemorySoon();
}

void AudioPluginAudioProcessor::releaseResources()
{
    engine.reset();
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

ReverbSettings AudioPluginAudioProcessor::readSettings (bool hostBypassed) const noexcept
{
    ReverbSettings settings;
    settings.hifi = raw.hifi->load() != 0.0f;
    settings.modulate = raw.modulate->load() != 0.0f;
    settings.hostBypassed = hostBypassed;
    settings.bypass = raw.bypass->load();
    settings.inputGain = raw.inputGain->load();
    settings.outputGain = raw.outputGain->load();
    settings.decay = raw.decay->load();
    settings.mix = raw.mix->load();
    settings.preDelay = raw.preDelay->load();
    settings.lowpass = raw.lowpass->load();
    settings.highpass = raw.highpass->load();
    settings.drive = raw.drive->load();
    return settings;
}

void AudioPluginAudioProcessor::process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept
{
    if (buffer.getNumChannels() == 0)
        return;

    silenceNonFinite (buffer);

    // Offline, a change lands on the block after it was asked for, however long the build
    // takes: the same bounce gives the same samples every time. Here the audio thread may wait.
    if (isNonRealtime())
    {
        loader.waitUntilBuilt (10000);
        engine.convolvers().collectRetired().reset();
    }

    const int numSamples = buffer.getNumSamples();
    const int rightChannel = buffer.getNumChannels() > 1 ? 1 : 0;

    // Input levels, as delivered
    inputLevelLeft.exchange (decibels (buffer.getMagnitude (0, 0, numSamples)));
    inputLevelRight.exchange (decibels (buffer.getMagnitude (rightChannel, 0, numSamples)));

    engine.process (buffer.getWritePointer (0), buffer.getWritePointer (rightChannel), numSamples,
                    readSettings (hostBypassed));

    outputLevelLeft.exchange (decibels (buffer.getMagnitude (0, 0, numSamples)));
    outputLevelRight.exchange (decibels (buffer.getMagnitude (rightChannel, 0, numSamples)));
}

bool AudioPluginAudioProcessor::loadImpulseResponseAt (int index)
{
    if (! juce::isPositiveAndBelow (index, impulseResponses.size()))
        return false;

    loadImpulseResponse (impulseResponses.getReference (index));
    return true;
}

double AudioPluginAudioProcessor::currentRate() const noexcept
{
    // The rate the host last told us; a host that only called prepareToPlay told us there.
    return getSampleRate() > 0.0 ? getSampleRate() : engine.getSampleRate();
}

void AudioPluginAudioProcessor::loadImpulseResponse (const ImpulseResponseEntry& entry)
{
    if (isImpulseResponseLoaded (entry) || ! ResponseDecoder::canDecode (entry))
        return;

    // Choosing an entry leaves any design.
    DesignState::store (parameters.state, std::nullopt);
    request ({ entry, std::nullopt });
}

void AudioPluginAudioProcessor::setDesign (const quillon::springgen::Design& design)
{
    const auto valid = quillon::springgen::validated (design);
    if (! valid.has_value() || ! juce::isPositiveAndBelow (valid->base, impulseResponses.size()))
        return;

    DesignState::store (parameters.state, valid);
    request ({ impulseResponses.getReference (valid->base), valid });
}

void AudioPluginAudioProcessor::revertDesign()
{
    if (requested.design.has_value())
        loadImpulseResponseAt (requested.design->base);
}

void AudioPluginAudioProcessor::followState()
{
    const auto child = DesignState::childOf (parameters.state);
    if (const auto design = child.isValid() ? DesignState::fromTree (child) : std::nullopt)
        setDesign (*design);
    else
        loadImpulseResponseAt (StateSanitiser::responseIndexFrom (parameters.state.getProperty (StateSanitiser::selectedResponseProperty)));
}

void AudioPluginAudioProcessor::request (const ResponseSource& source)
{
    const double rate = currentRate();
    if (source == requested && (requestedRate <= 0.0 || requestedRate == rate))
        return;

    requested = source;
    requestedRate = rate;

    // No rate to resample for yet: prepareToPlay finishes the job.
    if (requestedRate <= 0.0)
    {
        loader.cancel();
        return;
    }

    if (! engine.isPlaying())
    {
        installNow (source, requestedRate);
        return;
    }

    // Back to what plays before the change has come in (Next, then Previous; a host sending
    // its state again): the change is called off and the sound goes on untouched. Unless the
    // audio thread took the change meanwhile.
    if (isWhatPlays (source, requestedRate))
    {
        const auto playing = engine.convolvers().playingTicket();
        loader.cancel();
        if (engine.convolvers().playingTicket() == playing)
            return;
    }

    loader.request (source, requestedRate, raw.decay->load(), issue (source, requestedRate));
}

std::uint64_t AudioPluginAudioProcessor::issue (const ResponseSource& source, double rate)
{
    ++lastTicket;
    issued[lastTicket % std::size (issued)] = { lastTicket, source, rate };
    return lastTicket;
}

bool AudioPluginAudioProcessor::isWhatPlays (const ResponseSource& source, double rate) const
{
    const auto ticket = engine.convolvers().playingTicket();
    const auto& entry = issued[ticket % std::size (issued)];
    return ticket != 0 && entry.ticket == ticket && entry.rate == rate && entry.source == source;
}

void AudioPluginAudioProcessor::installNow (const ResponseSource& source, double sampleRate)
{
    {
        auto built = loader.build (source, sampleRate, issue (source, sampleRate));
        if (built.set == nullptr)
            return;

        loader.cancel();
        {
            // Nothing plays, but a host may start at any moment: its audio callback waits here.
            const juce::ScopedLock audioCallback (getCallbackLock());
            if (! engine.isPlaying())
                engine.convolvers().replace (std::move (built.set));
        }

        // It started meanwhile: the set goes over as any change while playing does.
        if (built.set != nullptr)
            loader.offer (std::move (built.set));
    }

    loader.releaseIdleMemorySoon();
}

int AudioPluginAudioProcessor::getCurrentResponseIndex() const noexcept
{
    for (int i = 0; i < impulseResponses.size(); ++i)
        if (impulseResponses.getReference (i).data == requested.entry.data && requested.entry.data != nullptr)
            return i;

    return -1;
}

bool AudioPluginAudioProcessor::isImpulseResponseLoaded (const ImpulseResponseEntry& entry) const noexcept
{
    if (entry.data == nullptr || requested != ResponseSource { entry, std::nullopt })
        return false;

    // Asked for before the host gave a rate: prepareToPlay loads it for whatever rate comes.
    return requestedRate <= 0.0 || requestedRate == currentRate();
}

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (PresetManager::namePropertyId, presetManager.getCurrentPreset(), nullptr);

    // What plays, whether or not an editor has ever put it into the tree.
    if (const int response = getCurrentResponseIndex(); response >= 0)
        state.setProperty (StateSanitiser::selectedResponseProperty, response, nullptr);
    DesignState::store (state, requested.design);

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

    // A design that cannot be read is dropped and its base entry plays; a readable one is
    // stored back clamped, naming its base.
    const auto designChild = DesignState::childOf (tree);
    const auto design = designChild.isValid() ? DesignState::fromTree (designChild) : std::nullopt;
    DesignState::store (tree, design);

    if (tree.hasProperty (PresetManager::namePropertyId))
        presetManager.setCurrentPreset (tree.getProperty (PresetManager::namePropertyId).toString());

    if (design.has_value())
        setDesign (*design);
    else if (responseIndex >= 0)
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

#pragma once

#include "convolution/ImpulseResponseCatalogue.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** A response WAV made in memory, in the same format as the embedded ones (stereo, 44.1 kHz,
    24-bit), so loader and chain tests don't depend on the generated catalogue. */
class SyntheticResponse
{
public:
    using Generator = std::function<float (int channel, int frame)>;

    SyntheticResponse (int numFrames, Generator generator, double sampleRate = 44100.0)
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, sampleRate, 2, 24, {}, 0));
        juce::AudioBuffer<float> buffer (2, numFrames);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < numFrames; ++n)
                buffer.setSample (ch, n, generator (ch, n));
        writer->writeFromAudioSampleBuffer (buffer, 0, numFrames);
    }

    ImpulseResponseEntry entry() const { return { bytes.getData(), static_cast<int> (bytes.getSize()) }; }

    /** The samples as the loader decodes them (24-bit quantised). */
    juce::AudioBuffer<float> decoded() const
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (
            new juce::MemoryInputStream (bytes.getData(), bytes.getSize(), false), true));
        juce::AudioBuffer<float> buffer (2, static_cast<int> (reader->lengthInSamples));
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    /** Deterministic noise in -0.5..0.5, different per channel. */
    static float noise (int channel, int frame)
    {
        auto x = static_cast<juce::uint32> (frame * 2 + channel + 1) * 2654435761u;
        x ^= x >> 13; x *= 0x5bd1e995u; x ^= x >> 15;
        return static_cast<float> (x & 0xffffff) / 16777216.0f - 0.5f;
    }

private:
    juce::MemoryBlock bytes;
};

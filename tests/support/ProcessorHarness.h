/*
 * Makes repeatable stereo signals and response WAVs in memory and plays them through a real
 * processor with the calls a host makes. The seeded noise functions supply the samples,
 * makeResponseWav encodes them, and Harness hands the bytes to its processor and cuts the input
 * into blocks. One Harness keeps one processor, so parameters, response and audio history carry
 * over from one run to the next.
 */
#pragma once

#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <random>
#include <vector>

namespace testing_support
{
    /** A stereo float WAV built in memory, decoded by the processor like an embedded response. */
    inline juce::MemoryBlock makeResponseWav (const std::vector<float>& left, const std::vector<float>& right,
                                              double rate = 44100.0)
    {
        juce::MemoryBlock block;
        {
            // The writer owns the stream, and this scope destroys both before the return: only
            // then are the WAV header and the size of the block final.
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::MemoryOutputStream (block, false), rate, 2, 32, {}, 0));
            const float* channels[] = { left.data(), right.data() };
            // The length comes from left, so right must hold at least as many samples.
            writer->writeFromFloatArrays (channels, 2, static_cast<int> (left.size()));
        }
        return block;
    }

    /** Exponentially decaying noise, like a spring tank's tail. */
    inline std::vector<float> decayingNoise (size_t length, unsigned seed, double samplesPerNeper = 20000.0)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> v (length);
        // The envelope starts at 0.05 and falls by a factor of e every samplesPerNeper samples:
        // about 0.018 at n = 20000 by default.
        for (size_t n = 0; n < length; ++n)
            v[n] = dist (rng) * 0.05f * static_cast<float> (std::exp (-static_cast<double> (n) / samplesPerNeper));
        return v;
    }

    inline std::vector<float> noise (size_t length, unsigned seed, float amplitude = 0.5f)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> v (length);
        for (auto& x : v)
            x = dist (rng);
        return v;
    }

    /** Drives one processor the way a host does. */
    struct Harness
    {
        std::unique_ptr<AudioPluginAudioProcessor> processor = std::make_unique<AudioPluginAudioProcessor>();
        juce::MemoryBlock responseWav;
        bool hostBypassed = false;   // run() then calls processBlockBypassed, as a host's bypass does

        void prepare (double rate, int blockSize)
        {
            // prepareToPlay does not store these itself; getSampleRate and getBlockSize answer
            // from what is set here.
            processor->setRateAndBufferSizeDetails (rate, blockSize);
            processor->prepareToPlay (rate, blockSize);
        }

        void set (const char* id, float value)
        {
            // Takes the value in the parameter's own units, such as 30 for drive, and normalises
            // it for the host call. The id must exist, since an unknown one yields a null pointer.
            auto* parameter = processor->parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        void load (juce::MemoryBlock wav)
        {
            // Held in a member so that the pointer passed on outlives this call. The next load
            // replaces these bytes.
            responseWav = std::move (wav);
            processor->loadImpulseResponse ({ responseWav.getData(), static_cast<int> (responseWav.getSize()) });
        }

        void loadDecayingNoise (size_t length = 20000)
        {
            load (makeResponseWav (decayingNoise (length, 11), decayingNoise (length, 12)));
        }

        /** Processes two channels (one when right is null) in blocks; returns the written buffer. */
        juce::AudioBuffer<float> run (const std::vector<float>& left, const std::vector<float>* right, int blockSize)
        {
            const int channels = right != nullptr ? 2 : 1;
            const auto total = static_cast<int> (left.size());
            juce::AudioBuffer<float> all (channels, total);
            all.copyFrom (0, 0, left.data(), total);
            if (right != nullptr)
                all.copyFrom (1, 0, right->data(), total);

            juce::MidiBuffer midi;
            // The jmax keeps a block size of 0 from looping forever. The last block may be short:
            // 1000 samples at 512 run as 512 and 488.
            for (int start = 0; start < total; start += juce::jmax (1, blockSize))
            {
                const int length = juce::jmin (juce::jmax (1, blockSize), total - start);
                // Refers to the memory of all without copying, so what the processor writes in
                // place is the returned result.
                juce::AudioBuffer<float> block (all.getArrayOfWritePointers(), channels, start, length);
                if (hostBypassed)
                    processor->processBlockBypassed (block, midi);
                else
                    processor->processBlock (block, midi);
            }
            return all;
        }

        juce::AudioBuffer<float> run (const std::vector<float>& left, const std::vector<float>& right, int blockSize = 512)
        {
            return run (left, &right, blockSize);
        }
    };
}

#include "ResponseDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

double ResponseDecoder::rateFactorFor (double sampleRate) noexcept
{
    return juce::jmax (1.0, std::pow (2.0, std::floor (std::log2 (sampleRate / 40000.0))));
}

namespace
{
    std::unique_ptr<juce::AudioFormatReader> openResponse (const ImpulseResponseEntry& entry)
    {
        if (entry.data == nullptr || entry.size <= 0)
            return {};

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (
            new juce::MemoryInputStream (entry.data, static_cast<size_t> (entry.size), false), true));

        // The header's numbers come from outside: a rate the plug-in does not run at, or a
        // channel count or length that no response has, is refused before anything is sized
        // from it, and the current response stays.
        if (reader == nullptr || ! ResponseDecoder::isSupportedSampleRate (reader->sampleRate)
            || reader->numChannels < 1 || reader->numChannels > 2 || reader->bitsPerSample < 8
            || reader->lengthInSamples <= 0)
            return {};

        return reader;
    }
}

bool ResponseDecoder::canDecode (const ImpulseResponseEntry& entry)
{
    return openResponse (entry) != nullptr;
}

quillon::springgen::StereoResponse ResponseDecoder::generate (const quillon::springgen::Design& design)
{
    return quillon::springgen::render (quillon::springgen::unitFor (design), quillon::springgen::kFileRate);
}

namespace
{
    // A few zeros past the end: the interpolator may look one sample beyond what it consumes.
    constexpr int guard = 8;

    /** Resamples decoded (length samples of two channels at sourceRate, guard zeros after) into
        a new set's stored response and partitions. */
    std::unique_ptr<ConvolverSet> fill (std::unique_ptr<ConvolverSet> set, const juce::AudioBuffer<float>& decoded,
                                        int resampledLength, double speedRatio)
    {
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
        auto window = set->window();

        // A new set's partitions are all zeros: tail partitions past the end keep them.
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

                if (isHead || inside)
                {
                    leftPartition[i] = l;
                    rightPartition[i] = r;
                }

                set->responseLeft[n] = l;
                set->responseRight[n] = r;
            }

            window.transformLeft (position);
            window.transformRight (position);
        }

        return set;
    }

    /** How many samples the window takes at speedRatio from a source of length samples. Only
        the window is ever used: nothing past it is resampled. */
    int resampledLengthFor (int length, double speedRatio)
    {
        return static_cast<int> (juce::jmin (length / speedRatio, static_cast<double> (ConvolverSet::responseLength)));
    }
}

std::unique_ptr<ConvolverSet> ResponseDecoder::decode (const ResponseSource& source, double sampleRate)
{
    if (! (sampleRate > 0.0))
        return {};

    auto set = std::make_unique<ConvolverSet>();
    set->source = source;
    set->sampleRate = sampleRate;
    set->rateFactor = rateFactorFor (sampleRate);

    if (source.design.has_value())
    {
        const auto response = generate (*source.design);
        const auto length = static_cast<int> (response.left.size());
        const double speedRatio = (response.rate / sampleRate) * set->rateFactor;
        juce::AudioBuffer<float> decoded (2, length + guard);
        decoded.clear();
        decoded.copyFrom (0, 0, response.left.data(), length);
        decoded.copyFrom (1, 0, response.right.data(), length);
        return fill (std::move (set), decoded, resampledLengthFor (length, speedRatio), speedRatio);
    }

    const auto reader = openResponse (source.entry);
    if (reader == nullptr)
        return {};

    // A header may claim more frames than the bytes hold; what is missing would decode as zeros.
    const auto bytesPerFrame = static_cast<juce::int64> (reader->numChannels * reader->bitsPerSample / 8);
    const auto length = static_cast<int> (juce::jmin (reader->lengthInSamples, source.entry.size / bytesPerFrame));

    const double speedRatio = (reader->sampleRate / sampleRate) * set->rateFactor;
    // Nothing is decoded beyond what the interpolator reads for the window (it runs at most two
    // samples ahead of its position).
    const int resampledLength = resampledLengthFor (length, speedRatio);
    const auto decodedLength = static_cast<int> (juce::jmin (static_cast<double> (length),
                                                             std::ceil (resampledLength * speedRatio) + 4.0));

    juce::AudioBuffer<float> decoded (2, decodedLength + guard);
    decoded.clear();
    reader->read (&decoded, 0, decodedLength, 0, true, true);
    return fill (std::move (set), decoded, resampledLength, speedRatio);
}

#include "ResponseDecoder.h"

#include "MemoryPages.h"
#include "springgen/SecondThread.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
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

    bool isSet (const std::atomic<bool>* flag) noexcept { return flag != nullptr && flag->load (std::memory_order_relaxed); }

    /** One channel of a set: resampled into its stored response, then partitioned and
        transformed. The set is as new: tail partitions past the end, and every partition's
        second half, are zeros already. */
    bool fillChannel (ConvolverSet& set, int channel, const float* decoded, int resampledLength, double speedRatio,
                      const std::atomic<bool>* abandon)
    {
        float* const stored = channel == 0 ? set.responseLeft : set.responseRight;
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();
        interpolator.process (speedRatio, decoded, stored, resampledLength);
        std::fill (stored + resampledLength, stored + ConvolverSet::responseLength, 0.0f);

        constexpr int partitionLength = HeadConvolver::blockSize;
        auto window = set.window();
        for (int position = 0; position < ResponseWindow::numPositions; ++position)
        {
            if (isSet (abandon))
                return false;

            const int start = partitionLength * position;
            if (position < ResponseWindow::numHeadPartitions || start < resampledLength)
                std::copy_n (stored + start, partitionLength,
                             channel == 0 ? window.leftPartition (position) : window.rightPartition (position));
            if (channel == 0)
                window.transformLeft (position);
            else
                window.transformRight (position);
        }
        return true;
    }

    /** Resamples decoded (two channels at sourceRate, guard zeros after what the window needs)
        into the set's stored response and partitions; false when abandoned on the way. The
        right channel runs on a thread beside this one where there is a second core: the
        channels share nothing, and a change is heard that much sooner. */
    bool fill (ConvolverSet& set, const float* const* decoded, int resampledLength, double speedRatio,
               const std::atomic<bool>* abandon)
    {
        bool right = false;
        quillon::springgen::SecondThread beside (true);
        beside.run ([&] { right = fillChannel (set, 1, decoded[1], resampledLength, speedRatio, abandon); });
        const bool left = fillChannel (set, 0, decoded[0], resampledLength, speedRatio, abandon);
        beside.finish();
        return left && right;
    }

    /** How many samples the window takes at speedRatio from a source of length samples. Only
        the window is ever used: nothing past it is resampled. */
    int resampledLengthFor (int length, double speedRatio)
    {
        return static_cast<int> (juce::jmin (length / speedRatio, static_cast<double> (ConvolverSet::responseLength)));
    }

    void release (std::vector<float>& buffer) noexcept
    {
        MemoryPages::release (buffer.data(), buffer.capacity() * sizeof (float));
    }
}

void ResponseDecoder::Scratch::releasePages() noexcept
{
    release (left);
    release (right);
    // Handed back, the kept floats would come back as zeros.
    if (! generatedDesign.has_value())
    {
        release (generated.left);
        release (generated.right);
    }
    generator.forEachArray ([] (void* data, std::size_t bytes) { MemoryPages::release (data, bytes); });
}

bool ResponseDecoder::decode (const ResponseSource& source, double sampleRate, ConvolverSet& set, Scratch& scratch,
                              const std::atomic<bool>* abandon)
{
    if (! (sampleRate > 0.0))
        return false;

    const double rateFactor = rateFactorFor (sampleRate);
    int length = 0;
    double speedRatio = 0.0;
    int resampledLength = 0;

    if (source.design.has_value())
    {
        namespace sg = quillon::springgen;
        // The generator's rate is the same whatever the host's: a design at another rate is
        // the same floats, resampled otherwise.
        scratch.generatorRan = scratch.generatedDesign != source.design;
        if (scratch.generatorRan)
        {
            scratch.generatedDesign.reset();
            if (! sg::render (sg::unitFor (*source.design), sg::kFileRate, scratch.generator, scratch.generated, abandon))
                return false;
            scratch.generatedDesign = source.design;
        }
        const auto& response = scratch.generated;
        length = static_cast<int> (response.left.size());
        speedRatio = (response.rate / sampleRate) * rateFactor;
        resampledLength = resampledLengthFor (length, speedRatio);
        scratch.left.assign (static_cast<size_t> (length + guard), 0.0f);
        scratch.right.assign (static_cast<size_t> (length + guard), 0.0f);
        std::copy (response.left.begin(), response.left.end(), scratch.left.begin());
        std::copy (response.right.begin(), response.right.end(), scratch.right.begin());
    }
    else
    {
        const auto reader = openResponse (source.entry);
        if (reader == nullptr)
            return false;

        // An entry plays now: the design's floats need not stay resident.
        scratch.generatedDesign.reset();

        // A header may claim more frames than the bytes hold; what is missing would decode as zeros.
        const auto bytesPerFrame = static_cast<juce::int64> (reader->numChannels * reader->bitsPerSample / 8);
        length = static_cast<int> (juce::jmin (reader->lengthInSamples, source.entry.size / bytesPerFrame));

        speedRatio = (reader->sampleRate / sampleRate) * rateFactor;
        // Nothing is decoded beyond what the interpolator reads for the window (it runs at most
        // two samples ahead of its position).
        resampledLength = resampledLengthFor (length, speedRatio);
        const auto decodedLength = static_cast<int> (juce::jmin (static_cast<double> (length),
                                                                 std::ceil (resampledLength * speedRatio) + 4.0));

        scratch.left.assign (static_cast<size_t> (decodedLength + guard), 0.0f);
        scratch.right.assign (static_cast<size_t> (decodedLength + guard), 0.0f);
        float* const channels[] = { scratch.left.data(), scratch.right.data() };
        juce::AudioBuffer<float> buffer (channels, 2, decodedLength + guard);
        reader->read (&buffer, 0, decodedLength, 0, true, true);

        // Read once a change: the embedded bytes need not stay in memory until the next.
        MemoryPages::pageOut (source.entry.data, static_cast<std::size_t> (source.entry.size));
    }

    set.source = source;
    set.sampleRate = sampleRate;
    set.rateFactor = rateFactor;
    const float* const channels[] = { scratch.left.data(), scratch.right.data() };
    return fill (set, channels, resampledLength, speedRatio, abandon);
}

#pragma once

#include "ConvolverSet.h"

#include <springgen/Generator.h>

#include <atomic>
#include <optional>
#include <vector>

/** Turns an embedded WAV response, or a user's design, into a ConvolverSet for one host rate:
    decodes (or generates) it, resamples it and writes and transforms the 428 partitions. Takes
    tens of milliseconds (a design some hundreds): never call from the audio thread. */
namespace ResponseDecoder
{
    /** The rates the plug-in is made and tested for. A response file at any other rate is
        refused: its numbers would size buffers absurdly. */
    inline constexpr double lowestSampleRate = 8000.0;
    inline constexpr double highestSampleRate = 384000.0;
    inline bool isSupportedSampleRate (double rate) noexcept { return rate >= lowestSampleRate && rate <= highestSampleRate; }

    /** 2^floor(log2(rate / 40000)), but never below 1: below 40 kHz the response is simply
        resampled to the host rate. */
    double rateFactorFor (double sampleRate) noexcept;

    /** True when the entry's header describes a response we can play. */
    bool canDecode (const ImpulseResponseEntry& entry);

    /** The working buffers of decoding, kept from one decode to the next: once they have seen a
        source as long, decoding allocates nothing large. One decode at a time. */
    struct Scratch
    {
        std::vector<float> left, right;   // the source at its own rate, a few zeros after
        quillon::springgen::Workspace generator;
        quillon::springgen::StereoResponse generated;
        /** The design generated holds: decoded again (a prepare at another rate), it is only
            resampled. Its floats stay resident while they are kept (some 2 MB). */
        std::optional<quillon::springgen::Design> generatedDesign;
        bool generatorRan = false;   // by the last decode of a design; false when the kept floats served

        /** Hands the buffers' pages back to the system until the next decode (see MemoryPages),
            all but the floats kept for a design. */
        void releasePages() noexcept;
    };

    /** Builds the source, resampled for sampleRate (greater than 0), into set, which must be as
        new (see ConvolverSet::clearAll()): its signal cleared and its partitions unshaped. False,
        the set untouched, when an entry cannot be decoded. A design is generated at the
        catalogue's rate (about 0.3 s of work) and resampled like an entry. Once abandon (when
        given) is set, the work stops soon and this returns false, the set of no use until made
        new again. */
    bool decode (const ResponseSource& source, double sampleRate, ConvolverSet& set, Scratch& scratch,
                 const std::atomic<bool>* abandon = nullptr);

    /** The design's response as the generator renders it, before resampling. */
    quillon::springgen::StereoResponse generate (const quillon::springgen::Design& design);
}

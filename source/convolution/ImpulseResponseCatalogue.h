#pragma once

#include <juce_core/juce_core.h>

/** One embedded spring response: the bytes of its WAV file inside the resource table. */
struct ImpulseResponseEntry
{
    const void* data = nullptr;
    int size = 0;
};

namespace ImpulseResponseCatalogue
{
    inline constexpr int numEntries = 38;
    inline constexpr int defaultIndex = 23; // "HR-12"

    /** True when a resource made from this file is a response (the ".wav" rule, case-sensitive). */
    inline bool isResponseFile (const juce::String& originalFilename)
    {
        return originalFilename.endsWith (".wav");
    }

    /** Walks the resource table in its order and keeps the responses. */
    juce::Array<ImpulseResponseEntry> build();
}

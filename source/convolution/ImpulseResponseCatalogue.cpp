/*
 * Picks the responses out of the embedded resources by their original file names; each entry
 * points at the embedded bytes and owns nothing.
 */
#include "ImpulseResponseCatalogue.h"

#include <BinaryData.h>

juce::Array<ImpulseResponseEntry> ImpulseResponseCatalogue::build()
{
    juce::Array<ImpulseResponseEntry> entries;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* name = BinaryData::namedResourceList[i];

        if (! isResponseFile (BinaryData::getNamedResourceOriginalFilename (name)))
            continue;

        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        entries.add ({ data, size });
    }

    return entries;
}

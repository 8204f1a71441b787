#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
    /** A minimal preset file: a response index and a Mix value, as the plug-in saves them. */
    inline bool writePreset (const juce::File& folder, const juce::String& name, float mix, int response)
    {
        juce::XmlElement root ("op");
        root.setAttribute ("SelectedIR", response);
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", "Mix");
        param->setAttribute ("value", mix);
        folder.createDirectory();
        return root.writeTo (folder.getChildFile (name + ".preset"));
    }
}

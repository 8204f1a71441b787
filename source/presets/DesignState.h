#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <springgen/Design.h>

#include <optional>

/** A user's spring design in the plug-in state and in presets: one "DESIGN" child of the state
    tree, an attribute per control (the generator's keys), beside "SelectedIR", which names the
    design's base entry. A version that knows no designs ignores the child and plays the base. */
namespace DesignState
{
    inline const juce::Identifier type { "DESIGN" };

    juce::ValueTree toTree (const quillon::springgen::Design& design);

    /** The design a child holds, clamped into range; nothing when an attribute is missing or not
        a plain finite number, or the base is no catalogue index. */
    std::optional<quillon::springgen::Design> fromTree (const juce::ValueTree& child);

    /** The state's design child, if it has one. */
    inline juce::ValueTree childOf (const juce::ValueTree& state) { return state.getChildWithName (type); }

    /** Replaces the state's design child (or removes it, for none) and points "SelectedIR" at the
        design's base. */
    void store (juce::ValueTree& state, const std::optional<quillon::springgen::Design>& design);
}

/*
 * Converts a spring design to and from one child of the plug-in state tree. Writing and reading
 * walk the same control table, so both sides agree on the keys, and reading gives a whole design
 * or none. Storing replaces any earlier child.
 */
#include "DesignState.h"

#include "StateSanitiser.h"

#include <cmath>

namespace sg = quillon::springgen;

juce::ValueTree DesignState::toTree (const sg::Design& design)
{
    juce::ValueTree child (type);
    child.setProperty ("base", design.base, nullptr);
    for (const auto& control : sg::designControls())
    {
        // A null member pointer marks the spring count, which is handled as an integer.
        if (control.value == nullptr)
            child.setProperty (control.key, design.springs, nullptr);
        else
            child.setProperty (control.key, design.*control.value, nullptr);
    }
    return child;
}

std::optional<sg::Design> DesignState::fromTree (const juce::ValueTree& child)
{
    if (! child.hasType (type))
        return std::nullopt;

    const auto number = [&child] (const char* key) { return StateSanitiser::numberFrom (child.getProperty (key)); };

    const auto base = number ("base");
    if (! base.has_value() || *base != std::floor (*base) || *base < 0.0 || *base >= sg::kNumUnits)
        return std::nullopt;

    sg::Design design;
    design.base = static_cast<int> (*base);
    for (const auto& control : sg::designControls())
    {
        const auto value = number (control.key);
        if (! value.has_value())
            return std::nullopt;
        // Clamped before rounding, as std::lround has no defined result for a value too large for
        // a long.
        if (control.value == nullptr)
            design.springs = static_cast<int> (std::lround (juce::jlimit (control.minimum, control.maximum, *value)));
        else
            design.*control.value = *value;
    }
    return sg::validated (design);
}

void DesignState::store (juce::ValueTree& state, const std::optional<sg::Design>& design)
{
    // Loops because a tree may hold several children of this type. Without a design the selected
    // response stays as it was.
    for (auto old = childOf (state); old.isValid(); old = childOf (state))
        state.removeChild (old, nullptr);

    if (design.has_value())
    {
        state.appendChild (toTree (*design), nullptr);
        state.setProperty (StateSanitiser::selectedResponseProperty, design->base, nullptr);
    }
}

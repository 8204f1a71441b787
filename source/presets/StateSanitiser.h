#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/** Checks for state that comes from outside the plug-in: a host's saved blob or a preset file.

    JUCE's XML parser recurses once per nesting level (deep nesting overflows the stack),
    never returns from a processing instruction followed by text inside an element, expands
    DTD entities recursively, and reads past the end of the text on a UTF-8 sequence or a
    numeric entity cut short; ValueTree::fromXml is quadratic in the number of attributes
    and keeps duplicate ones side by side. Our state is one root with eleven children, so
    anything far from that is refused before it reaches those paths.

    Repair rules for a parsed tree (the outcome a user hears):
    - a "PARAM" value that is not a finite number is treated like a missing child: the
      parameter keeps its current value;
    - a number outside the parameter's range is clamped to the nearest end, as the parameter
      would do anyway, but written back so that the next save stores a valid value;
    - a child without "value" is left alone: the parameter takes its default;
    - a parameter without any child keeps its current value (a child holding it is added);
    - a "SelectedIR" that is not an integer 0..37 is replaced by the one in the live tree (or
      removed when there is none), so the loaded response and the tree keep agreeing;
    - what the plug-in does not write is dropped: the root keeps "presetName" and "SelectedIR",
      and as children the first "PARAM" of each parameter (its "id" and "value") and the first
      "DESIGN" (its controls' keys and "base"), with nothing inside them. */
namespace StateSanitiser
{
    inline constexpr int maxElements = 256;   // bounds the parser's recursion depth
    inline constexpr int maxAttributes = 64;  // per element
    inline constexpr const char* selectedResponseProperty = "SelectedIR";

    /** True when bytes [0, numBytes) hold valid UTF-8 up to the first zero byte, at most
        maxElements '<' characters, no document type declaration, no processing instruction
        but the leading XML declaration, and only the entities JUCE's writer produces
        (&amp; &lt; &gt; &quot; &apos; and numeric ones). */
    bool isSafeXmlText (const char* text, size_t numBytes);

    /** Parses text from a preset file; nullptr unless it is safe and well-formed. */
    std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, size_t numBytes);

    /** juce::AudioProcessor::getXmlFromBinary, called only when the blob passes the checks. */
    std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes);

    /** A plain finite number as a state stores it (no hex, no trailing text), or nothing. */
    std::optional<double> numberFrom (const juce::var& value);

    /** Parses a "SelectedIR" value: a plain integer 0..37, or -1. */
    int responseIndexFrom (const juce::var& value);

    /** Applies the repair rules to a tree about to replace the state of `live`. Returns the
        response index the tree asks for when it carries a valid one, else -1. */
    int repair (juce::ValueTree& incoming, juce::AudioProcessorValueTreeState& live);
}

#include "StateSanitiser.h"

#include "DesignState.h"
#include "PresetManager.h"
#include "convolution/ImpulseResponseCatalogue.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");
    const juce::Identifier parameterType ("PARAM");

    bool isContinuationByte (unsigned char byte) noexcept { return (byte & 0xc0) == 0x80; }

    int extraBytesFor (unsigned char lead) noexcept
    {
        if (lead >= 0xc2 && lead <= 0xdf) return 1;
        if (lead >= 0xe0 && lead <= 0xef) return 2;
        if (lead >= 0xf0 && lead <= 0xf4) return 3;
        return -1;
    }

    // Few attributes, none twice: JUCE's parser keeps duplicates, and a tree made from them
    // answers with one value and saves another (not well-formed XML anyway).
    bool hasFewDistinctAttributes (const juce::XmlElement& element)
    {
        const int count = element.getNumAttributes();

        if (count > StateSanitiser::maxAttributes)
            return false;

        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j)
                if (element.getAttributeName (i) == element.getAttributeName (j))
                    return false;

        for (const auto* child : element.getChildIterator())
            if (! hasFewDistinctAttributes (*child))
                return false;

        return true;
    }

    // JUCE's entity reader steps past the end of the text on "&#x" at the very end; only the
    // entities our own writer produces are let through.
    bool isKnownEntity (const unsigned char* text, size_t available) noexcept
    {
        const auto startsWith = [&] (const char* word)
        {
            const auto length = std::strlen (word);
            return length <= available && std::memcmp (text, word, length) == 0;
        };

        for (const char* named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (startsWith (named))
                return true;

        if (available < 4 || text[1] != '#')
            return false;

        const bool hex = text[2] == 'x' || text[2] == 'X';
        size_t i = hex ? 3 : 2;
        const size_t firstDigit = i;

        while (i < available && i - firstDigit < 9
               && (hex ? std::isxdigit (text[i]) != 0 : std::isdigit (text[i]) != 0))
            ++i;

        return i > firstDigit && i < available && text[i] == ';';
    }

    bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    // The whole text must be a decimal number: JUCE's own conversion would read "12abc" as 12
    // and "abc" as 0, and accepts "nan" and "inf".
    std::optional<double> strictNumber (const juce::var& value)
    {
        if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        {
            const auto number = static_cast<double> (value);
            return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
        }

        if (! value.isString())
            return std::nullopt;

        const auto text = value.toString().trim();
        auto p = text.getCharPointer();

        if (*p == '+' || *p == '-')
            ++p;

        int mantissaDigits = 0;
        while (isDigit (*p)) { ++p; ++mantissaDigits; }

        if (*p == '.')
        {
            ++p;
            while (isDigit (*p)) { ++p; ++mantissaDigits; }
        }

        // JUCE adds exponent digits (and integer digits past its precision) up in an int
        // without a bound: "1e3000001310" wraps round to a small exponent. No number written by
        // us has more than a few dozen digits or a four-digit exponent (beyond that the value
        // is out of range or rounds to zero), so longer ones are unusable numbers.
        constexpr int maxMantissaDigits = 1000, maxExponentDigits = 4;

        if (mantissaDigits == 0 || mantissaDigits > maxMantissaDigits)
            return std::nullopt;

        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;

            if (! isDigit (*p))
                return std::nullopt;

            int exponentDigits = 0;   // leading zeros aside, as JUCE skips them too
            for (; isDigit (*p); ++p)
                if (exponentDigits > 0 || *p != '0')
                    ++exponentDigits;

            if (exponentDigits > maxExponentDigits)
                return std::nullopt;
        }

        if (! p.isEmpty())
            return std::nullopt;

        const auto number = text.getDoubleValue();
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }
}

namespace
{
    template <typename Known>
    void removePropertiesBut (juce::ValueTree& tree, Known&& known)
    {
        for (int i = tree.getNumProperties(); --i >= 0;)
            if (const auto name = tree.getPropertyName (i); ! known (name))
                tree.removeProperty (name, nullptr);
    }

    bool isDesignKey (const juce::Identifier& name)
    {
        if (name == juce::Identifier ("base"))
            return true;

        for (const auto& control : quillon::springgen::designControls())
            if (name == juce::Identifier (control.key))
                return true;

        return false;
    }

    // Nothing reads the rest, yet every later save would copy it: a 10 MB attribute cost each
    // save as long. The first of duplicates is the one JUCE and DesignState read.
    void removeUnknown (juce::ValueTree& incoming, const juce::AudioProcessorValueTreeState& live)
    {
        const juce::Identifier presetName (PresetManager::namePropertyId), selected (StateSanitiser::selectedResponseProperty);
        removePropertiesBut (incoming, [&] (const juce::Identifier& name) { return name == presetName || name == selected; });

        for (int i = 0; i < incoming.getNumChildren();)
        {
            auto child = incoming.getChild (i);
            const auto id = child.getProperty (idProperty).toString();
            const bool parameter = child.hasType (parameterType) && live.getParameter (id) != nullptr
                                   && incoming.getChildWithProperty (idProperty, id) == child;
            const bool design = child.hasType (DesignState::type) && DesignState::childOf (incoming) == child;

            if (! parameter && ! design)
            {
                incoming.removeChild (i, nullptr);
                continue;
            }

            if (parameter)
                removePropertiesBut (child, [] (const juce::Identifier& name) { return name == idProperty || name == valueProperty; });
            else
                removePropertiesBut (child, isDesignKey);

            child.removeAllChildren (nullptr);
            ++i;
        }
    }
}

namespace StateSanitiser
{
    bool isSafeXmlText (const char* text, size_t numBytes)
    {
        if (text == nullptr)
            return false;

        const auto* bytes = reinterpret_cast<const unsigned char*> (text);
        size_t length = 0;
        int openings = 0;

        while (length < numBytes && bytes[length] != 0)
        {
            const auto byte = bytes[length];

            if (byte < 0x80)
            {
                if (byte == '<' && ++openings > maxElements)
                    return false;

                if (byte == '&' && ! isKnownEntity (bytes + length, numBytes - length))
                    return false;

                ++length;
                continue;
            }

            const int extra = extraBytesFor (byte);

            // A sequence cut by the end would make JUCE's decoder read past the buffer.
            if (extra < 0 || length + static_cast<size_t> (extra) >= numBytes)
                return false;

            for (int i = 1; i <= extra; ++i)
                if (! isContinuationByte (bytes[length + static_cast<size_t> (i)]))
                    return false;

            length += static_cast<size_t> (extra) + 1;
        }

        // A DTD lets entities expand recursively without limit; our files never carry one.
        const auto view = juce::String::fromUTF8 (text, static_cast<int> (length));

        if (view.containsIgnoreCase ("<!DOCTYPE"))
            return false;

        // A processing instruction inside an element followed by text sends JUCE's parser
        // round in circles: only the declaration at the start is let through.
        const auto firstInstruction = view.indexOf ("<?");

        if (firstInstruction < 0)
            return true;

        return view.trimStart().startsWith ("<?xml") && view.substring (0, firstInstruction).trim().isEmpty()
               && view.indexOf (firstInstruction + 2, "<?") < 0;
    }

    std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, size_t numBytes)
    {
        if (numBytes > static_cast<size_t> (std::numeric_limits<int>::max()) || ! isSafeXmlText (text, numBytes))
            return {};

        auto xml = juce::parseXML (juce::String::fromUTF8 (text, static_cast<int> (numBytes)));

        if (xml == nullptr || ! hasFewDistinctAttributes (*xml))
            return {};

        return xml;
    }

    std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes)
    {
        // The same gate as getXmlFromBinary, so the checked bytes are the ones it parses.
        constexpr juce::uint32 magic = 0x21324356;

        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
            return {};

        const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

        if (textLength <= 0)
            return {};

        const auto* text = static_cast<const char*> (data) + 8;

        if (! isSafeXmlText (text, static_cast<size_t> (juce::jmin (sizeInBytes - 8, textLength))))
            return {};

        auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

        if (xml == nullptr || ! hasFewDistinctAttributes (*xml))
            return {};

        return xml;
    }

    std::optional<double> numberFrom (const juce::var& value)
    {
        return strictNumber (value);
    }

    int responseIndexFrom (const juce::var& value)
    {
        const auto number = strictNumber (value);

        if (! number.has_value() || *number != std::floor (*number)
            || ! juce::isPositiveAndBelow (*number, static_cast<double> (ImpulseResponseCatalogue::numEntries)))
            return -1;

        return static_cast<int> (*number);
    }

    int repair (juce::ValueTree& incoming, juce::AudioProcessorValueTreeState& live)
    {
        removeUnknown (incoming, live);

        for (auto child : incoming)
        {
            // JUCE binds a parameter to any child carrying its id, whatever the child's type.
            auto* parameter = live.getParameter (child.getProperty (idProperty).toString());

            if (parameter == nullptr || ! child.hasProperty (valueProperty))
                continue;

            const auto& range = parameter->getNormalisableRange();
            const auto number = strictNumber (child.getProperty (valueProperty));

            if (! number.has_value())
                child.setProperty (valueProperty, live.getRawParameterValue (parameter->paramID)->load(), nullptr);
            else if (*number < range.start || *number > range.end)
                child.setProperty (valueProperty, juce::jlimit (range.start, range.end, static_cast<float> (*number)), nullptr);
        }

        // A parameter without a child keeps its value. JUCE 7 would reset it to its default
        // when it appends the missing child, so the child is added here, holding the value.
        for (auto* parameter : live.processor.getParameters())
        {
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);

            if (withId == nullptr || incoming.getChildWithProperty (idProperty, withId->paramID).isValid())
                continue;

            juce::ValueTree child ("PARAM");
            child.setProperty (idProperty, withId->paramID, nullptr);
            child.setProperty (valueProperty, live.getRawParameterValue (withId->paramID)->load(), nullptr);
            incoming.appendChild (child, nullptr);
        }

        const juce::Identifier selected (selectedResponseProperty);

        if (! incoming.hasProperty (selected))
            return -1;

        const int index = responseIndexFrom (incoming.getProperty (selected));

        if (index >= 0)
        {
            incoming.setProperty (selected, index, nullptr);
            return index;
        }

        const auto current = live.copyState().getProperty (selected);

        if (responseIndexFrom (current) >= 0)
            incoming.setProperty (selected, current, nullptr);
        else
            incoming.removeProperty (selected, nullptr);

        return -1;
    }
}

/*
 * Saves, damages and restores plug-in states, then checks the parameter values, preset name,
 * selected response and the samples loaded in the engine. The helpers pack XML text into the
 * binary form a host stores and unpack it again, so a test can edit a saved state as text and hand
 * it back to setStateInformation. A restored response loads at once only if prepare has run;
 * otherwise it waits for it. The fixture tests start from a known non-default state. Tests that
 * need built-in responses skip or branch when the build has none.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <numeric>

// Processors are megabytes big: always on the heap, as in a host.

namespace
{
    // Stored little-endian, so the blob starts with the bytes 56 43 32 21, which the "header only"
    // case below spells out.
    constexpr juce::uint32 blobMagic = 0x21324356;

    // Layout: four bytes of magic, four bytes of text length, the text, one zero byte, so a blob
    // is nine bytes longer than its text. Without terminate the text runs right up to the end of
    // the block, which shows whether a reader relies on the zero.
    juce::MemoryBlock blobWithText (const std::string& text, bool terminate = true)
    {
        juce::MemoryOutputStream out;
        out.writeInt (static_cast<int> (blobMagic));
        out.writeInt (static_cast<int> (text.size()));
        out.write (text.data(), text.size());
        if (terminate)
            out.writeByte (0);
        return out.getMemoryBlock();
    }

    std::string textOf (const juce::MemoryBlock& blob)
    {
        // Skips the 8-byte header and leaves off the final zero. The blob must hold at least 9
        // bytes, as the unsigned subtraction would wrap round below that.
        return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    }

    std::string replaced (std::string text, const std::string& from, const std::string& to)
    {
        const auto at = text.find (from);
        EXPECT_NE (at, std::string::npos) << from;
        // Replaces the first occurrence only. A missing pattern fails the test but returns the
        // text unchanged, so the caller carries on with an undamaged state.
        return at == std::string::npos ? text : text.replace (at, from.size(), to);
    }

    /** The state text with "SelectedIR" set to index, or without it for -1. */
    std::string withResponse (const std::string& text, int index)
    {
        auto xml = juce::parseXML (juce::String (text));
        if (index < 0)
            xml->removeAttribute ("SelectedIR");
        else
            xml->setAttribute ("SelectedIR", index);
        // Going through the binary form and back gives the text the same shape as a saved state,
        // so later text replacements still find their patterns.
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        return textOf (blob);
    }

    float value (AudioPluginAudioProcessor& processor, const char* id)
    {
        // In the parameter's own units, such as Hz for "Lowpass", not the normalised 0 to 1 that
        // getValue() returns.
        return processor.parameters.getRawParameterValue (id)->load();
    }

    void setValue (AudioPluginAudioProcessor& processor, const char* id, float newValue)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // Takes real units; setValueNotifyingHost expects a normalised value, hence the
        // conversion.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (newValue));
    }

    double responseChecksum (const AudioPluginAudioProcessor& processor)
    {
        const float* left = processor.getEngine().getConvolverSet().responseLeft;
        // Sums absolute values, so samples of opposite sign can't cancel and 0 means that the left
        // response is silent. The same samples in the same order give the same sum to the last
        // bit, which lets tests compare with ==.
        return std::accumulate (left, left + AudioPluginAudioProcessor::responseLength, 0.0,
                                [] (double sum, float x) { return sum + std::abs (static_cast<double> (x)); });
    }

    /** Everything a restore may touch. */
    struct Snapshot
    {
        std::vector<float> values;
        juce::String presetName;
        juce::var selectedResponse;
        double response = 0.0;

        explicit Snapshot (AudioPluginAudioProcessor& processor)
            : presetName (processor.presetManager.getCurrentPreset()),
              selectedResponse (processor.parameters.copyState().getProperty ("SelectedIR")),
              response (responseChecksum (processor))
        {
            for (const auto* id : ParameterIDs::all)
                values.push_back (value (processor, id));
        }

        bool operator== (const Snapshot& other) const
        {
            // Exact comparison on purpose: a refused state must not even write a value back with a
            // rounding difference.
            return values == other.values && presetName == other.presetName
                   && selectedResponse == other.selectedResponse && response == other.response;
        }
    };

    // What a host does before it plays: the rate first, so that response loads need not wait.
    void prepare (AudioPluginAudioProcessor& processor, double sampleRate, int blockSize)
    {
        // prepareToPlay is only handed the rate; getSampleRate() reports what this call stored.
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    bool haveResponses (const AudioPluginAudioProcessor& processor)
    {
        // A partly filled catalogue counts as no responses, since the tests pick entries by their
        // index.
        return processor.impulseResponses.size() == ImpulseResponseCatalogue::numEntries;
    }

    /** A prepared processor restored to a known, non-default state: response 3 when the
        responses are built in, Mix 0.5, Drive 10, name "Before". */
    struct RestoredProcessor : ::testing::Test
    {
        // GoogleTest builds a new fixture object for each test, so no processor state carries over
        // from one to the next.
        std::unique_ptr<AudioPluginAudioProcessor> processor = std::make_unique<AudioPluginAudioProcessor>();
        std::string text;

        void SetUp() override
        {
            // Has to come before the restore below, or response 3 would only be queued and the
            // checksums would see silence.
            prepare (*processor, 44100.0, 512);
            setValue (*processor, "Mix", 0.5f);
            setValue (*processor, "Drive", 10.0f);
            processor->presetManager.setCurrentPreset ("Before");

            juce::MemoryBlock blob;
            processor->getStateInformation (blob);
            text = textOf (blob);

            if (haveResponses (*processor))
            {
                // The saved text is edited and then restored, so that text and processor agree:
                // restoring text again later leads back to this very state.
                text = withResponse (text, 3);
                restore (text);
            }
        }

        void restore (const std::string& xml) { restore (blobWithText (xml)); }
        void restore (const juce::MemoryBlock& blob) { processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize())); }
    };
}

TEST (PluginState, BlobLayout)
{
    const auto processorOwner = std::make_unique<AudioPluginAudioProcessor>();
    auto& processor = *processorOwner;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    // An assertion, not an expectation: the reads and the subtractions of 9 below need at least
    // that many bytes.
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), blobMagic);
    // The stored length counts the text alone, without header or final zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = textOf (blob);
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // test.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_EQ (text.find_first_of ("\r\n"), std::string::npos);
    // The attribute is written even when no preset has been chosen.
    EXPECT_NE (text.find ("presetName=\"\""), std::string::npos);
}

TEST (PluginState, FreshInstanceRoundTrip)
{
    const auto sourceOwner = std::make_unique<AudioPluginAudioProcessor>();
    auto& source = *sourceOwner;
    setValue (source, "Pre Delay", 12.5f);
    setValue (source, "Lowpass", 3000.0f);
    setValue (source, "HiFi", 1.0f);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);

    const auto targetOwner = std::make_unique<AudioPluginAudioProcessor>();
    auto& target = *targetOwner;
    target.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    for (const auto* id : ParameterIDs::all)
        EXPECT_EQ (value (target, id), value (source, id)) << id;

    EXPECT_EQ (target.presetManager.getCurrentPreset(), "");
    // The source never had an editor: its state still names the default it plays.
    if (haveResponses (target))
    {
        EXPECT_EQ (static_cast<int> (target.parameters.copyState().getProperty ("SelectedIR")), ImpulseResponseCatalogue::defaultIndex);
    }
    // Neither instance was prepared, so the restored response is not loaded yet and the engine has
    // no rate factor.
    EXPECT_EQ (responseChecksum (target), 0.0);
    EXPECT_EQ (target.getEngine().getRateFactor(), 0.0);
}

TEST (PluginState, SelectedResponseRoundTrip)
{
    const auto sourceOwner = std::make_unique<AudioPluginAudioProcessor>();
    auto& source = *sourceOwner;
    if (! haveResponses (source))
        GTEST_SKIP() << "built without responses (catalogue of " << source.impulseResponses.size() << ")";

    prepare (source, 44100.0, 512);
    source.parameters.state.setProperty ("SelectedIR", 5, nullptr); // what the selector does
    // Setting the property does not load anything by itself; the load is a separate step, and the
    // saved state has to agree with both.
    ASSERT_TRUE (source.loadImpulseResponseAt (5));
    source.presetManager.setCurrentPreset ("Warm");
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    EXPECT_NE (textOf (blob).find ("SelectedIR=\"5\""), std::string::npos);

    const auto targetOwner = std::make_unique<AudioPluginAudioProcessor>();
    auto& target = *targetOwner;
    prepare (target, 44100.0, 512);
    target.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    EXPECT_EQ (static_cast<int> (target.parameters.copyState().getProperty ("SelectedIR")), 5);
    EXPECT_EQ (target.presetManager.getCurrentPreset(), "Warm");
    // 1.0 belongs to the 44100 Hz it was prepared with; an unprepared instance reports 0.
    EXPECT_EQ (target.getEngine().getRateFactor(), 1.0);
    EXPECT_TRUE (std::equal (source.getEngine().getConvolverSet().responseLeft, source.getEngine().getConvolverSet().responseLeft + AudioPluginAudioProcessor::responseLength,
                             target.getEngine().getConvolverSet().responseLeft));
}

// Without an editor nothing puts "SelectedIR" into the tree: the state names what plays anyway,
// and a state that names nothing (older, or foreign) plays the default, as a fresh instance does.
TEST (PluginState, TheStateNamesWhatPlaysAndOneWithoutAResponseRestoresTheDefault)
{
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    auto& processor = *owner;
    if (! haveResponses (processor))
        GTEST_SKIP() << "built without responses";

    // Reads the index from a newly saved blob rather than from the live tree, as the two may
    // differ: the save fills in what the tree lacks. -1 means the attribute is absent.
    const auto savedResponse = [&processor]
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
        return xml->getIntAttribute ("SelectedIR", -1);
    };

    EXPECT_EQ (savedResponse(), ImpulseResponseCatalogue::defaultIndex);   // queued, not yet prepared
    prepare (processor, 48000.0, 512);
    const auto defaultChecksum = responseChecksum (processor);
    ASSERT_TRUE (processor.loadImpulseResponseAt (5));
    // Loading a response directly leaves the tree alone, so the 5 in the next line can only come
    // from what is playing.
    EXPECT_FALSE (processor.parameters.copyState().hasProperty ("SelectedIR"));
    EXPECT_EQ (savedResponse(), 5);

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto withoutResponse = blobWithText (withResponse (textOf (blob), -1));
    processor.setStateInformation (withoutResponse.getData(), static_cast<int> (withoutResponse.getSize()));
    // Unlike a direct load, a restore does write the index into the tree, here the default that
    // stands in for the missing one.
    EXPECT_EQ (static_cast<int> (processor.parameters.copyState().getProperty ("SelectedIR")), ImpulseResponseCatalogue::defaultIndex);
    EXPECT_EQ (responseChecksum (processor), defaultChecksum);
    EXPECT_EQ (savedResponse(), ImpulseResponseCatalogue::defaultIndex);
}

TEST (PluginState, RestoreBeforePrepareLoadsTheResponseOnPrepare)
{
    const auto processorOwner = std::make_unique<AudioPluginAudioProcessor>();
    auto& processor = *processorOwner;
    if (! haveResponses (processor))
        GTEST_SKIP() << "built without responses";

    const auto blob = blobWithText (R"(<?xml version="1.0" encoding="UTF-8"?><op SelectedIR="17" presetName=""/>)");
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    // Without a sample rate the load is put off; prepare below carries it out.
    EXPECT_EQ (responseChecksum (processor), 0.0);

    prepare (processor, 48000.0, 256);
    EXPECT_GT (responseChecksum (processor), 0.0);
}

// Data that must leave the instance exactly as it was, and must not crash on the way.
TEST_F (RestoredProcessor, RefusedDataChangesNothing)
{
    struct Case
    {
        const char* what;
        std::function<juce::MemoryBlock (const std::string& validText)> make;
    };

    // Builds a block from exactly these bytes, with no header or terminator added.
    const auto raw = [] (std::initializer_list<int> bytes)
    {
        juce::MemoryBlock block;
        for (int b : bytes)
        {
            const auto byte = static_cast<juce::uint8> (b);
            block.append (&byte, 1);
        }
        return block;
    };

    const auto withLength = [] (const std::string& valid, juce::uint32 length)
    {
        auto blob = blobWithText (valid);
        const auto le = juce::ByteOrder::swapIfBigEndian (length);
        // Overwrites the four length bytes at offset 4 and leaves text and terminator whole, so
        // the length is the only thing wrong.
        blob.copyFrom (&le, 4, 4);
        return blob;
    };

    // The cases go from the outside in: header, length field, XML syntax, root element, text
    // encoding, and then documents that would exhaust a parser. 0x80000010 is negative when read
    // as a signed 32-bit int, and half the text's length cuts the document off before its root is
    // closed.
    const Case cases[] = {
        { "empty", [] (auto&) { return juce::MemoryBlock(); } },
        { "header only", [&] (auto&) { return raw ({ 0x56, 0x43, 0x32, 0x21, 5, 0, 0, 0 }); } },
        { "wrong magic", [] (auto& t) { auto b = blobWithText (t); static_cast<char*> (b.getData())[0] ^= 1; return b; } },
        { "length zero", [&] (auto& t) { return withLength (t, 0); } },
        { "negative length", [&] (auto& t) { return withLength (t, 0x80000010u); } },
        { "length cuts the text", [&] (auto& t) { return withLength (t, static_cast<juce::uint32> (t.size() / 2)); } },
        { "not XML", [] (auto&) { return blobWithText ("this is not a plug-in state"); } },
        { "unclosed element", [] (auto& t) { return blobWithText (replaced (t, "</op>", "")); } },
        { "another root", [] (auto& t) { return blobWithText (replaced (replaced (t, "<op ", "<opx "), "</op>", "</opx>")); } },
        { "UTF-8 sequence cut by the end", [] (auto&) {
              // 0xf0 announces a four-byte character, but only two bytes are there and no zero
              // follows, so a decoder going by the first byte would read past the block.
              return blobWithText ("<?xml version=\"1.0\"?><op presetName=\"x\"/>\xf0\x9f", false); } },
        { "invalid UTF-8", [] (auto& t) { return blobWithText (replaced (t, "presetName=\"Before\"", "presetName=\"\xff\xfe\"")); } },
        { "recursive entity", [] (auto&) {
              // The entity expands to two copies of itself, so expanding it would never end.
              return blobWithText ("<?xml version=\"1.0\"?><!DOCTYPE op [<!ENTITY a \"&a;&a;\">]><op presetName=\"&a;\"/>"); } },
        { "deep nesting", [] (auto&) {
              std::string deep = "<op>";
              // Each open element is one level deeper, so a parser that recurses per element would
              // run out of stack at 200000.
              for (int i = 0; i < 200000; ++i) deep += "<a>";
              return blobWithText (deep); } },
        { "thousands of attributes", [] (auto&) {
              std::string many = "<op";
              for (int i = 0; i < 5000; ++i) many += " a" + std::to_string (i) + "=\"1\"";
              return blobWithText (many + "/>"); } },
    };

    const Snapshot before (*processor);
    // Makes sure that the starting point differs from a fresh instance; otherwise a restore that
    // reset everything could pass unnoticed.
    ASSERT_EQ (before.presetName, "Before");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (c.make (text));
        // The state is not set back between cases, since each must leave it alone. One that does
        // change it therefore makes the following ones fail too; the first failure is the one to
        // look at.
        EXPECT_TRUE (Snapshot (*processor) == before);
    }

    // A null pointer with a positive size must be turned down before anything is read.
    processor->setStateInformation (nullptr, 100);
    EXPECT_TRUE (Snapshot (*processor) == before);
}

TEST_F (RestoredProcessor, ALengthBeyondTheDataReadsWhatIsThere)
{
    auto blob = blobWithText (replaced (text, "presetName=\"Before\"", "presetName=\"After\""));
    // The largest positive int: adding the 8 header bytes would overflow it, so the length has to
    // be limited by the size of the data.
    const juce::uint32 length = 0x7fffffff;
    blob.copyFrom (&length, 4, 4);
    restore (blob);
    EXPECT_EQ (processor->presetManager.getCurrentPreset(), "After");
}

// Readable documents with one bad field: the field is repaired, the rest is restored. What the
// plug-in does not write is dropped, or every later save would carry it.
TEST_F (RestoredProcessor, BadFieldsAreRepaired)
{
    const auto mixWas = value (*processor, "Mix");

    struct Case
    {
        const char* what;
        const char* param;      // the PARAM whose value is replaced
        const char* badValue;   // nullptr: remove the attribute; removeChild: remove the element
        float expected;         // keeps: Mix stays where it was
        int strayBytes = 0;     // an unknown attribute this long on the root
        const char* strayChild = nullptr;   // an element of this name added, with id "Shimmer" and a value
        const char* strayInside = nullptr;  // an unknown attribute on this PARAM, and an element inside it
    };

    // A marker far outside the ranges tested here, replaced by the value of Mix before the restore
    // when the result is checked.
    constexpr float keeps = -10000.0f;
    // Recognised by its address, not its text, so no bad value can be mistaken for it.
    static const char* const removeChild = "remove the child";
    // A well-formed number of about 5e-1001. The table keeps a pointer into this string, so it
    // must outlive the cases.
    const std::string thousandDigits = "0." + std::string (1000, '0') + "5";
    // Text that is no finite number leaves the parameter where it was, while a readable number
    // outside the range goes to the nearest end: 7 becomes 1, and 1e30 becomes 20000. Numbers too
    // large or too small to represent, such as 1e999 and 1e-99999, count as unreadable and are not
    // turned into a limit or 0.
    const Case cases[] = {
        { "word",              "Mix",       "loud",     keeps },
        { "number then word",  "Mix",       "0.7dB",    keeps },
        { "empty",             "Mix",       "",         keeps },
        { "not a number",      "Mix",       "nan",      keeps },
        { "infinite",          "Mix",       "inf",      keeps },
        { "overflowing",       "Mix",       "1e999",    keeps },
        { "above the range",   "Mix",       "7",        1.0f },
        { "below the range",   "Pre Delay", "-5",       0.0f },
        { "far above",         "Lowpass",   "1e30",     20000.0f },
        { "missing value",     "Drive",     nullptr,    1.0f },   // the default, as JUCE does
        { "missing child",     "Mix",       removeChild, keeps },
        { "exponent form",     "Mix",       "2.5e-1",   0.25f },
        // JUCE's own parser adds exponents up in an int: this one wraps round to 1e-30.
        { "exponent wrapping", "Mix",       "1e3000001310", keeps },
        { "exponent of zeros", "Mix",       "5e-000000000001", 0.5f },
        { "vanishing",         "Mix",       "1e-99999", keeps },
        { "endless digits",    "Mix",       thousandDigits.c_str(), keeps },
        { "huge unknown attribute", "Mix",  "0.25",     0.25f, 10 << 20 },
        { "unknown element",   "Mix",       "0.25",     0.25f, 0, "SHIMMER" },
        { "unknown parameter", "Mix",       "0.25",     0.25f, 0, "PARAM" },
        { "unknown inside",    "Mix",       "0.25",     0.25f, 0, nullptr, "Drive" },
        { "all of them",       "Mix",       "7",        1.0f,  1 << 20, "SHIMMER", "Mix" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Needed before each case: some of them move Mix, and those that expect it kept compare
        // with its original value.
        restore (text); // back to the known state

        auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
        ASSERT_NE (xml, nullptr);
        // Two good changes go along with the bad field, so that a state refused as a whole shows
        // up as a failure.
        xml->setAttribute ("presetName", "After");
        xml->getChildByAttribute ("id", "Input Gain")->setAttribute ("value", 6.0);
        auto* param = xml->getChildByAttribute ("id", c.param);
        ASSERT_NE (param, nullptr);
        // Removing the child also deletes it, so param is not used after this branch; the checks
        // below look it up by id again.
        if (c.badValue == removeChild)
            xml->removeChildElement (param, true);
        else if (c.badValue == nullptr)
            param->removeAttribute ("value");
        else
            param->setAttribute ("value", c.badValue);
        if (c.strayBytes > 0)
            xml->setAttribute ("colour", juce::String::repeatedString ("x", c.strayBytes));
        if (c.strayChild != nullptr)
        {
            auto* stray = xml->createNewChildElement (c.strayChild);
            stray->setAttribute ("id", "Shimmer");
            stray->setAttribute ("value", 0.5);
        }
        if (c.strayInside != nullptr)
        {
            auto* inside = xml->getChildByAttribute ("id", c.strayInside);
            inside->setAttribute ("colour", "red");
            inside->createNewChildElement ("SHIMMER");
        }
        // Empty when the build has no responses, in which case the next save must not name one
        // either.
        const auto knownResponse = xml->getStringAttribute ("SelectedIR");

        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
        restore (blob);

        EXPECT_EQ (processor->presetManager.getCurrentPreset(), "After");
        EXPECT_FLOAT_EQ (value (*processor, "Input Gain"), 6.0f);
        const float expected = c.expected < -1000.0f ? mixWas : c.expected;
        // The tolerance grows with the value: 2 for 20000, but 0.0001 for 0.25.
        EXPECT_NEAR (value (*processor, c.param), expected, 1e-4f * std::max (1.0f, std::abs (expected)));

        // The next save stores a number again.
        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        auto again = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
        const auto stored = again->getChildByAttribute ("id", c.param)->getStringAttribute ("value");
        EXPECT_NEAR (stored.getFloatValue(), value (*processor, c.param), 1e-3f) << stored;

        // Nothing else: the names the plug-in writes, one PARAM per parameter with its id and value.
        EXPECT_LT (saved.getSize(), 4096u);
        EXPECT_EQ (again->getStringAttribute ("SelectedIR"), knownResponse);
        // One attribute is the preset name; the other, with responses built in, is the selected
        // index.
        EXPECT_EQ (again->getNumAttributes(), knownResponse.isEmpty() ? 1 : 2);
        // Holds for "missing child" as well: the save writes the removed element again.
        EXPECT_EQ (again->getNumChildElements(), static_cast<int> (std::size (ParameterIDs::all)));
        for (const auto* child : again->getChildIterator())
        {
            EXPECT_TRUE (child->hasTagName ("PARAM") && child->getNumAttributes() == 2 && child->getNumChildElements() == 0)
                << child->toString().toStdString();
        }
    }
}

TEST_F (RestoredProcessor, BadResponseIndexKeepsTheLoadedResponse)
{
    if (! haveResponses (*processor))
        GTEST_SKIP() << "built without responses";

    const Snapshot before (*processor);
    ASSERT_EQ (static_cast<int> (before.selectedResponse), 3);

    // A lenient integer parser would read "5x" as 5 and "five" or an empty string as 0, and so
    // load another response. The twenty nines do not fit into 64 bits, and "2.5" and "1e3" are
    // numbers but not plain indices.
    for (const char* bad : { "38", "-1", "five", "5x", "", "2.5", "99999999999999999999", "1e3" })
    {
        SCOPED_TRACE (bad);
        // Everything else in the text matches the present state, so a difference in the snapshot
        // can only come from the index.
        restore (replaced (text, "SelectedIR=\"3\"", std::string ("SelectedIR=\"") + bad + "\""));
        EXPECT_TRUE (Snapshot (*processor) == before);
    }

    // A valid index put in by the same replacement does take effect, which shows that the cases
    // above really reached the index.
    restore (replaced (text, "SelectedIR=\"3\"", "SelectedIR=\"20\""));
    EXPECT_EQ (static_cast<int> (processor->parameters.copyState().getProperty ("SelectedIR")), 20);
    EXPECT_NE (responseChecksum (*processor), before.response);
}

namespace
{
    /** Counts the changes a host is told of, per parameter index. */
    struct ChangeCounter : juce::AudioProcessorListener
    {
        // Looking up an index that was never reported inserts 0, so the check for at least one
        // change fails cleanly for it.
        std::map<int, int> changes;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };
}

// A host may leave a switch at any normalised value; 0.3 plays as off. After a restore to off it
// must read back as exactly 0, not as the 0.3 it was given, whichever way the state arrives.
TEST (PluginState, EveryParameterReadsBackTheRestoredValue)
{
    // The random name keeps test runs at the same time from sharing presets.
    const auto sandbox = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("quillon-restore-" + juce::Uuid().toString());
    // Runs on every way out of the test, including the early return of a failed ASSERT.
    const juce::ScopeGuard removeSandbox { [&] { sandbox.deleteRecursively(); } };

    // Stored: Bypass off, Modulate on, HiFi off, some continuous values.
    const auto storedOwner = std::make_unique<AudioPluginAudioProcessor>();
    setValue (*storedOwner, "Mix", 0.42f);
    setValue (*storedOwner, "Lowpass", 2500.0f);
    juce::MemoryBlock blob;
    storedOwner->getStateInformation (blob);
    // A manager of its own with the sandbox as its folder, so the test's preset goes there.
    PresetManager storedPresets (storedOwner->parameters, sandbox);
    ASSERT_TRUE (storedPresets.savePreset ("Stored"));

    // What a fresh instance reads back after the same restore is the reference.
    const auto referenceOwner = std::make_unique<AudioPluginAudioProcessor>();
    referenceOwner->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    // Normalised values, as a host sets them. The switches lie between the two ends: 0.418719
    // plays as off but must read back as 0, and 0.786329 plays as on but must read back as 1.
    const std::pair<const char*, float> hostValues[] {
        { "Bypass", 0.105882f }, { "HiFi", 0.418719f }, { "Modulate", 0.786329f },
        { "Mix", 0.9f }, { "Lowpass", 0.2f }, { "Drive", 0.7f }, { "Pre Delay", 0.5f },
    };

    const std::pair<const char*, std::function<void (AudioPluginAudioProcessor&)>> paths[] {
        { "host state", [&] (AudioPluginAudioProcessor& p) { p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize())); } },
        { "preset", [&] (AudioPluginAudioProcessor& p) { ASSERT_TRUE (PresetManager (p.parameters, sandbox).loadPreset ("Stored")); } },
    };

    for (const auto& [path, restore] : paths)
    {
        SCOPED_TRACE (path);
        const auto processorOwner = std::make_unique<AudioPluginAudioProcessor>();
        auto& processor = *processorOwner;

        // Done before the listener is added, so that these changes are not counted as the
        // restore's.
        for (auto [id, normalised] : hostValues)
            processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);

        ChangeCounter counter;
        processor.addListener (&counter);
        restore (processor);
        // The counter is declared after the processor and so destroyed first; it must not stay
        // registered.
        processor.removeListener (&counter);

        for (const auto* id : ParameterIDs::all)
        {
            const auto* restored = processor.parameters.getParameter (id);
            // Both the normalised value a host reads and the raw value the processor plays from
            // are compared, as a switch left at 0.3 could agree in one and differ in the other.
            EXPECT_EQ (restored->getValue(), referenceOwner->parameters.getParameter (id)->getValue()) << id;
            EXPECT_EQ (value (processor, id), value (*referenceOwner, id)) << id;
        }

        // Fixed values besides the reference, in case both instances went wrong in the same way.
        EXPECT_EQ (processor.parameters.getParameter ("Bypass")->getValue(), 0.0f);
        EXPECT_EQ (processor.parameters.getParameter ("Modulate")->getValue(), 1.0f);
        EXPECT_EQ (processor.parameters.getParameter ("HiFi")->getValue(), 0.0f);

        // At least one, not exactly one: the host must hear of the change, but repeated notices
        // are allowed.
        for (auto [id, normalised] : hostValues)
            EXPECT_GE (counter.changes[processor.parameters.getParameter (id)->getParameterIndex()], 1) << id;
    }
}

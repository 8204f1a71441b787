/*
 * Holds the embedded resources to fixed lists of names, order and frame counts, then checks that
 * the processor's response list points at the same data. Order is part of the contract: a response
 * is found by its offset behind the pictures and typefaces, and a preset stores its response as an
 * index. The tests that need the responses skip that part when the build has none, while pictures
 * and typefaces are checked either way.
 */
#include "processor/PluginProcessor.h"

#include <memory>

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // resource is the BinaryData identifier, file the original name, and frames the number of
    // stereo sample pairs, so a file takes 80 + 6 * frames bytes.
    struct CatalogueRow { const char* resource; const char* file; int frames; };

    // The row number is the response index, so a new row in the middle shifts all those after it.
    // Identifiers drop hyphens, brackets and apostrophes, turn spaces and dots into underscores
    // and get a leading underscore before a digit: "'63 Dark Spring.wav" becomes
    // _63_Dark_Spring_wav.
    const CatalogueRow catalogue[] = {
        { "_202W_wav", "202W.wav", 255085 },
        { "EP250_wav", "EP-250.wav", 232398 },
        { "MX6_wav", "MX-6.wav", 266214 },
        { "RA500_wav", "RA-500.wav", 246500 },
        { "Space_Echo_I_wav", "Space Echo I.wav", 229598 },
        { "Space_Echo_II_wav", "Space Echo II.wav", 232610 },
        { "Spring_King_wav", "Spring King.wav", 263159 },
        { "Great_British_Hawk_wav", "Great British Hawk.wav", 313429 },
        { "Great_British_Spring_wav", "Great British Spring.wav", 309045 },
        { "RV1_Full_wav", "RV-1 (Full).wav", 246500 },
        { "RV1_Limited_wav", "RV-1 (Limited).wav", 335448 },
        { "RV1_H12_wav", "RV-1 H-12.wav", 335448 },
        { "RV1_wav", "RV-1.wav", 246500 },
        { "RV100_wav", "RV-100.wav", 241595 },
        { "SpacExpander_Full_wav", "SpacExpander (Full).wav", 218832 },
        { "Surfy_wav", "Surfy.wav", 305366 },
        { "TR2_OverOverdriven_wav", "TR-2 (Over-Overdriven).wav", 304156 },
        { "_63_Dark_Spring_II_wav", "'63 Dark Spring II.wav", 240908 },
        { "_63_Dark_Spring_wav", "'63 Dark Spring.wav", 240908 },
        { "_68_Super_Reverb_Full_wav", "'68 Super Reverb (Full).wav", 196589 },
        { "_68_Super_Reverb_wav", "'68 Super Reverb.wav", 196589 },
        { "SpacExpander_wav", "SpacExpander.wav", 230610 },
        { "HR12_Wide_Chorus_wav", "HR-12 (Wide Chorus).wav", 245222 },
        { "HR12_wav", "HR-12.wav", 306592 },
        { "O11_wav", "O-11.wav", 265441 },
        { "RA500TS_wav", "RA-500TS.wav", 322702 },
        { "TR2_Overdriven_wav", "TR-2 (Overdriven).wav", 304156 },
        { "TR2_wav", "TR-2.wav", 302301 },
        { "TrueVerb_Long_wav", "TrueVerb (Long).wav", 263945 },
        { "TrueVerb_Short_wav", "TrueVerb (Short).wav", 263945 },
        { "TrueVerb_Tank_wav", "TrueVerb (Tank).wav", 263945 },
        { "EP250_Mod_Delay_wav", "EP-250 (Mod Delay).wav", 232398 },
        { "Great_British_Spring_Flanged_wav", "Great British Spring (Flanged).wav", 290179 },
        { "Kitchen_Sink_wav", "Kitchen Sink.wav", 239965 },
        { "RA500_Slow_wav", "RA-500 (Slow).wav", 322581 },
        { "RV1_Reversed_wav", "RV-1 (Reversed).wav", 322834 },
        { "Surfy_Slow_wav", "Surfy (Slow).wav", 292223 },
        { "TR2_Mod_Delay_wav", "TR-2 (Mod Delay).wav", 247976 },
    };

    const char* const pictures[] = {
        "background_png", "main_slider_png", "small_slider1_png", "small_slider2_png", "small_slider3_png",
        "small_slider4_png", "input_output_slider_png", "switch_png", "bypass_button_png",
        "modulation_button_png", "meter_png", "clipping_png", "preset_dropdown_png", "preset_left_button_png",
        "preset_right_button_png", "save_icon_png", "delete_icon_png", "reverb_arrow_up_png",
        "reverb_arrow_down_png", "save_user_preset_window_png", "delete_user_preset_window_png",
        "save_button_png", "cancel_button_png", "delete_button_png",
    };

    // Must equal the number of names in pictures, as the loop over that array runs to it.
    constexpr int numPictures = 24;
    // Two typefaces sit between the pictures and the responses, so the first response has index
    // 26.
    constexpr int firstResponse = numPictures + 2;

    juce::uint32 le32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint16 le16 (const juce::uint8* p) { return juce::ByteOrder::littleEndianShort (p); }
    // Compares exactly four bytes, so the tag needs no terminator in the data and the space in
    // "fmt " counts.
    bool tagIs (const juce::uint8* p, const char* tag) { return std::memcmp (p, tag, 4) == 0; }

    // A table of pictures and typefaces alone has 26 entries and gives false. A single response
    // gives true, so an incomplete set fails the size check and is not skipped.
    bool responsesAreEmbedded() { return BinaryData::namedResourceListSize > firstResponse; }
}

TEST (ResourceTable, PicturesThenTypefacesThenResponsesInCatalogueOrder)
{
    for (int i = 0; i < numPictures; ++i)
        EXPECT_STREQ (BinaryData::namedResourceList[i], pictures[i]) << i;

    EXPECT_STREQ (BinaryData::namedResourceList[numPictures], "helveticawebfont_ttf");
    EXPECT_STREQ (BinaryData::namedResourceList[numPictures + 1], "helvetica_bold_ttf");

    // Comes after the picture and typeface checks so that they also run in a build without
    // responses.
    if (! responsesAreEmbedded())
        GTEST_SKIP() << "built without the response generator";

    // Has to stop the test on a mismatch, because the loop reads up to index 63.
    ASSERT_EQ (BinaryData::namedResourceListSize, firstResponse + 38);
    for (int i = 0; i < 38; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[firstResponse + i], catalogue[i].resource) << i;
        EXPECT_STREQ (BinaryData::originalFilenames[firstResponse + i], catalogue[i].file) << i;
    }
}

TEST (ResourceTable, TypefacesAreRealFonts)
{
    for (const char* name : { "helveticawebfont_ttf", "helvetica_bold_ttf" })
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr);
        // A floor that an empty or stub file would not reach. Creating the typeface then shows
        // that the data can be parsed as a font.
        EXPECT_GT (size, 10000) << name;
        auto typeface = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
        ASSERT_NE (typeface, nullptr) << name;
    }
}

TEST (Catalogue, ThirtyEightEntriesWithTheFileLayoutAndFrameCounts)
{
    if (! responsesAreEmbedded())
        GTEST_SKIP() << "built without the response generator";

    // On the heap: the processor's megabytes would overflow a Windows thread's 1 MB stack.
    const auto owner = std::make_unique<AudioPluginAudioProcessor>();
    auto& processor = *owner;
    // Stops here on a wrong count, since the loop takes references by index up to 37.
    ASSERT_EQ (processor.impulseResponses.size(), 38);

    for (int i = 0; i < 38; ++i)
    {
        SCOPED_TRACE (catalogue[i].file);
        const auto& entry = processor.impulseResponses.getReference (i);
        int size = 0;
        // Compares addresses: the entry must point straight at the embedded bytes, not at a copy.
        // This call also fills in size, so it has to come before the size check.
        EXPECT_EQ (entry.data, BinaryData::getNamedResource (catalogue[i].resource, size));
        EXPECT_EQ (entry.size, size);

        const auto* b = static_cast<const juce::uint8*> (entry.data);
        // The header checks read up to byte 79, so a shorter entry must stop the test first.
        ASSERT_GE (entry.size, 80);
        EXPECT_TRUE (tagIs (b, "RIFF"));
        EXPECT_EQ (le32 (b + 4), static_cast<juce::uint32> (entry.size - 8));
        EXPECT_TRUE (tagIs (b + 8, "WAVE"));
        EXPECT_TRUE (tagIs (b + 12, "JUNK"));
        EXPECT_EQ (le32 (b + 16), 28u);
        for (int k = 0; k < 28; ++k)
            ASSERT_EQ (b[20 + k], 0);
        EXPECT_TRUE (tagIs (b + 48, "fmt "));
        EXPECT_EQ (le32 (b + 52), 16u);
        EXPECT_EQ (le16 (b + 56), 1);      // PCM
        EXPECT_EQ (le16 (b + 58), 2);      // stereo
        EXPECT_EQ (le32 (b + 60), 44100u);
        // 44100 frames a second at 6 bytes each.
        EXPECT_EQ (le32 (b + 64), 264600u);
        EXPECT_EQ (le16 (b + 68), 6);
        EXPECT_EQ (le16 (b + 70), 24);
        EXPECT_TRUE (tagIs (b + 72, "data"));
        const auto dataSize = le32 (b + 76);
        // The samples must fill the rest of the file, with no chunk after them. For the first row
        // that is 255085 * 6 = 1530510 data bytes in a file of 1530590.
        EXPECT_EQ (static_cast<int> (dataSize) + 80, entry.size);
        EXPECT_EQ (dataSize / 6, static_cast<juce::uint32> (catalogue[i].frames));
    }
}

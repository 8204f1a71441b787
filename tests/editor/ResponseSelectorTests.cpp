/*
 * Checks that the response list, the stored "SelectedIR" index and the impulse response installed
 * in the engine agree after each way of changing one of them. The fixture opens an editor on a
 * Session, a test acts through the window or the processor's state, pump() lets the queued
 * notifications run, and expectSelected() then compares all three. The installed response is
 * recognised by comparing a few of its samples with those of a second processor that loaded the
 * same index directly. The last test adds designs, which mark their base entry in the list.
 */
#include "EditorHarness.h"
#include "../support/PresetFiles.h"

#include <BinaryData.h>

using namespace EditorHarness;

namespace
{
/** A few samples of the installed response, enough to tell the 38 apart. */
std::vector<float> fingerprint (const AudioPluginAudioProcessor& p)
{
    // Takes 43 samples, at 0, 97, 194 and so on up to 4074, so the installed response must hold at
    // least 4075 samples.
    std::vector<float> samples;
    for (int i = 0; i < 4096; i += 97)
        samples.push_back (p.getEngine().getConvolverSet().responseLeft[i]);
    return samples;
}

std::vector<float> referenceFingerprint (int index)
{
    // Each index is loaded once per process and then answered from the map, because a miss builds
    // and prepares a whole processor.
    static std::map<int, std::vector<float>> cache;
    if (auto found = cache.find (index); found != cache.end())
        return found->second;

    auto reference = std::make_unique<AudioPluginAudioProcessor>();
    reference->setRateAndBufferSizeDetails (48000.0, 512);
    reference->prepareToPlay (48000.0, 512);
    reference->loadImpulseResponseAt (index);
    return cache[index] = fingerprint (*reference);
}

struct SelectorTest : ::testing::Test
{
    void SetUp() override
    {
        // The tests use fixed catalogue indices, so they need the full set. GTEST_SKIP returns
        // from SetUp, so no editor is opened and the test body does not run.
        if (session.processor->impulseResponses.size() != ImpulseResponseCatalogue::numEntries)
            GTEST_SKIP() << "responses not in this build";

        writeSettingsWidth ({});
        session.open();
        pump();
    }

    juce::ComboBox& list() { return session.window().getResponseList(); }

    // Call this after pump(), since a selection made through the list or a button arrives
    // asynchronously. The checks are separate on purpose: a list that moved without the engine
    // loading anything fails only the third.
    void expectSelected (int index)
    {
        EXPECT_EQ (list().getSelectedItemIndex(), index);
        EXPECT_EQ ((int) session.selectedResponse(), index);
        EXPECT_EQ (fingerprint (*session.processor), referenceFingerprint (index));
    }

    Session session;
};
}

TEST_F (SelectorTest, MenuGroupsTheCatalogueUnderFiveHeadingsWithResourceIds)
{
    ASSERT_EQ (list().getNumItems(), 38);

    int catalogueIndex = 0;
    for (int position = 0; position < BinaryData::namedResourceListSize; ++position)
    {
        const juce::String file (BinaryData::originalFilenames[position]);
        if (! file.endsWith (".wav"))
            continue;

        // An item's id is the position of its file among all resources, not its place in the menu,
        // so other resources leave gaps in the ids. With wave files at positions 3, 4 and 6, items
        // 0, 1 and 2 would have the ids 3, 4 and 6.
        EXPECT_EQ (list().getItemId (catalogueIndex), position);
        EXPECT_EQ (list().getItemText (catalogueIndex), file.dropLastCharacters (4));
        ++catalogueIndex;
    }

    // Walk the menu as shown: heading, separator, then the group's items.
    juce::StringArray shape;
    for (juce::PopupMenu::MenuItemIterator it (*list().getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        shape.add (item.isSectionHeader ? item.text : item.isSeparator ? juce::String ("-") : juce::String ("."));
    }

    const auto expected = [] {
        juce::StringArray s;
        // The counts add up to 38 and fix the index ranges: RIPPLE is 0 to 6, CASCADE 7 to 16,
        // SPLASH 17 to 21, SPRINGY 22 to 31 and TORRENT 32 to 37.
        const std::pair<const char*, int> groups[] = { { "RIPPLE", 7 }, { "CASCADE", 10 }, { "SPLASH", 5 }, { "SPRINGY", 10 }, { "TORRENT", 6 } };
        for (const auto& [heading, count] : groups)
        {
            s.add (heading);
            s.add ("-");
            for (int i = 0; i < count; ++i)
                s.add (".");
        }
        return s;
    }();
    EXPECT_EQ (shape.joinIntoString (" "), expected.joinIntoString (" "));
}

TEST_F (SelectorTest, FirstOpeningSelectsAndLoadsTheDefault)
{
    // The fingerprints used below must tell responses apart.
    ASSERT_NE (referenceFingerprint (23), referenceFingerprint (0));
    // An all-zero reference would let the later comparisons pass on an engine that holds only
    // silence.
    ASSERT_NE (referenceFingerprint (23), std::vector<float> (referenceFingerprint (23).size(), 0.0f));

    EXPECT_EQ (list().getText(), "HR-12");
    expectSelected (23);
}

TEST_F (SelectorTest, EverySelectionPathWritesTheIndexAndLoadsIt)
{
    auto& window = session.window();

    // This notification is queued, and triggerClick() posts a message too, so each step needs its
    // own pump() before the checks can see the change.
    list().setSelectedItemIndex (36, juce::sendNotificationAsync); // what a menu choice does
    pump();
    expectSelected (36);

    window.getNextResponseButton().triggerClick();
    pump();
    expectSelected (37);

    window.getNextResponseButton().triggerClick(); // wraps to the first
    pump();
    expectSelected (0);

    window.getPreviousResponseButton().triggerClick(); // and back round to the last
    pump();
    expectSelected (37);

    // Entry 6 is the last of RIPPLE and 7 the first of CASCADE; the heading and separator between
    // them must not count as steps.
    list().setSelectedItemIndex (6, juce::sendNotificationAsync);
    pump();
    window.getNextResponseButton().triggerClick(); // across a group boundary
    pump();
    expectSelected (7);
    EXPECT_EQ (list().getText(), "Great British Hawk");
}

TEST_F (SelectorTest, ReplacedStateReselects)
{
    // A host state restore while the editor is open.
    auto state = session.processor->parameters.copyState();
    // copyState() returns a deep copy, so this edit reaches the live state only when the blob is
    // restored.
    state.setProperty ("SelectedIR", 12, nullptr);
    juce::MemoryBlock blob;
    session.processor->copyXmlToBinary (*state.createXml(), blob);
    session.processor->setStateInformation (blob.getData(), (int) blob.getSize());
    pump();
    expectSelected (12);

    // A tree without the property selects the first entry.
    auto bare = session.processor->parameters.copyState();
    // The selection is 12 here and a first opening gives 23, so a result of 0 can come from
    // neither the old choice nor the default.
    bare.removeProperty ("SelectedIR", nullptr);
    session.processor->parameters.replaceState (bare);
    pump();
    expectSelected (0);
}

TEST_F (SelectorTest, BadIndexSelectsNothingAndKeepsTheResponse)
{
    const auto before = fingerprint (*session.processor);

    auto state = session.processor->parameters.copyState();
    // Valid indices are 0 to 37, so 40 is past the end. The stored value stays as it was given,
    // while the engine keeps the response it had.
    state.setProperty ("SelectedIR", 40, nullptr);
    session.processor->parameters.replaceState (state);
    pump();

    EXPECT_EQ (list().getSelectedItemIndex(), -1);
    EXPECT_EQ (list().getText(), "");
    EXPECT_EQ ((int) session.selectedResponse(), 40);
    EXPECT_EQ (fingerprint (*session.processor), before);

    session.window().getNextResponseButton().triggerClick(); // nothing selected: next goes to the first
    pump();
    expectSelected (0);
}

TEST_F (SelectorTest, ReopeningRestoresTheStoredChoice)
{
    list().setSelectedItemIndex (30, juce::sendNotificationAsync);
    pump();
    // The processor outlives its editor, so the new editor has to take the choice from the state.
    // Falling back to the default would show 23 instead of 30.
    session.open();
    pump();
    expectSelected (30);
}

// While a design plays, the list shows its base entry's name with a mark, however the design
// came (the panel, a reopened editor, a preset) and until it goes (Revert, another entry).
TEST_F (SelectorTest, ADesignMarksItsBaseUntilItIsLeft)
{
    namespace sg = quillon::springgen;
    // The mark is part of the item's text. Cutting at its first occurrence gives the bare name
    // whether or not the entry is marked at that moment.
    const auto plain = [this] (int index) { return list().getItemText (index).upToFirstOccurrenceOf (MainWindow::designMark, false, false); };
    const auto marked = [&] (int index) { return plain (index) + MainWindow::designMark; };

    session.window().getDesignButton().triggerClick();
    pump();
    ASSERT_TRUE (session.window().getDesignPanel().isVisible());
    EXPECT_FALSE (session.processor->getDesign().has_value()) << "opening changes nothing";
    // Sent synchronously, so the design exists on return and the checks below need no pump().
    session.window().getDesignPanel().control (1).setValue (40.0, juce::sendNotificationSync); // Length
    ASSERT_TRUE (session.processor->getDesign().has_value());
    EXPECT_EQ (session.processor->getDesign()->lengthMs, 40.0);
    EXPECT_EQ (list().getText(), marked (23));
    EXPECT_EQ (list().getSelectedItemIndex(), 23);

    session.open();
    pump();
    EXPECT_EQ (list().getText(), marked (23));

    // Fetched after the reopening, because the panel belongs to the window of the current editor.
    // The editor is not reopened again, so the reference serves the rest of the test.
    auto& panel = session.window().getDesignPanel();
    session.window().getDesignButton().triggerClick();
    pump();
    EXPECT_EQ (panel.getDesign().lengthMs, 40.0) << "the panel opens on the design that plays";
    panel.revertButton.triggerClick();
    pump();
    EXPECT_FALSE (session.processor->getDesign().has_value());
    EXPECT_EQ (list().getText(), plain (23));
    // Revert also puts the panel back to the base entry's own values, so the 40 ms must not linger
    // there.
    EXPECT_TRUE (panel.getDesign() == sg::designOf (sg::catalogue()[23]));
    expectSelected (23);

    // Saved with a preset; another entry takes the mark away, the preset brings it back, and
    // the open panel follows it.
    auto design = sg::designOf (sg::catalogue()[5]);
    // Only the spring count is set, so the base remains entry 5 and the mark has to land there,
    // although 23 was selected until now.
    design.springs = 4;
    session.processor->setDesign (design);
    ASSERT_TRUE (session.processor->presetManager.savePreset ("Four springs").wasOk());
    list().setSelectedItemIndex (7, juce::sendNotificationAsync);
    pump();
    EXPECT_FALSE (session.processor->getDesign().has_value());
    EXPECT_EQ (list().getText(), plain (7));
    // The mark must leave the item itself and not just the text shown in the closed list.
    EXPECT_EQ (list().getItemText (5), plain (5));

    ASSERT_TRUE (session.processor->presetManager.loadPreset ("Four springs"));
    pump();
    EXPECT_EQ (list().getText(), marked (5));
    ASSERT_TRUE (session.processor->getDesign().has_value());
    EXPECT_EQ (session.processor->getDesign()->springs, 4);
    EXPECT_EQ (panel.getDesign().springs, 4);

    // A preset without a design replaces the whole state: no child goes, yet the mark does.
    ASSERT_TRUE (testing_support::writePreset (presetRoot().getChildFile ("User Presets"), "Plain", 0.5f, 9));
    ASSERT_TRUE (session.processor->presetManager.loadPreset ("Plain"));
    pump();
    EXPECT_FALSE (session.processor->getDesign().has_value());
    EXPECT_EQ (list().getText(), plain (9));
    EXPECT_EQ (list().getItemText (5), plain (5));
    EXPECT_TRUE (panel.getDesign() == sg::designOf (sg::catalogue()[9]));

    session.processor->presetManager.deletePreset ("Four springs");
    session.processor->presetManager.deletePreset ("Plain");
}

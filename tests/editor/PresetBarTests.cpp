#include "EditorHarness.h"
#include "../support/PresetFiles.h"

using namespace EditorHarness;

namespace
{
juce::File factoryFolder() { return presetRoot().getChildFile ("Factory Presets"); }
juce::File userFolder() { return presetRoot().getChildFile ("User Presets"); }

/** Two factory presets and one user preset in a fresh preset root. */
struct PresetBarTest : ::testing::Test
{
    void SetUp() override
    {
        presetRoot().deleteRecursively();
        ASSERT_TRUE (testing_support::writePreset (factoryFolder(), "Beta", 0.4f, 3));
        ASSERT_TRUE (testing_support::writePreset (factoryFolder(), "Alpha", 0.2f, 2));
        ASSERT_TRUE (testing_support::writePreset (userFolder(), "Mine", 0.6f, 5));
        writeSettingsWidth ({});
        session = std::make_unique<Session>();
        session->open();
        pump();
    }

    void TearDown() override
    {
        session.reset();
        presetRoot().deleteRecursively();
    }

    MainWindow& window() { return session->window(); }
    juce::ComboBox& list() { return window().getPresetList(); }
    PresetManager& store() { return session->processor->presetManager; }

    juce::String entries()
    {
        juce::StringArray s;
        for (int i = 0; i < list().getNumItems(); ++i)
            s.add (juce::String (list().getItemId (i)) + ":" + list().getItemText (i));
        return s.joinIntoString (" ");
    }

    std::unique_ptr<Session> session;
};
}

TEST_F (PresetBarTest, MenuListsInitializeFactoryAndUserPresetsWithTheirIds)
{
    EXPECT_EQ (entries(), "1:INITIALIZE 2:Alpha 3:Beta 5:Mine");
    EXPECT_EQ (list().getText(), "INITIALIZE"); // a new instance has no current preset

    juce::StringArray headings;
    for (juce::PopupMenu::MenuItemIterator it (*list().getRootMenu()); it.next();)
        if (it.getItem().isSectionHeader || it.getItem().isSeparator)
            headings.add (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
    EXPECT_EQ (headings.joinIntoString ("|"), "FACTORY PRESETS|-|USER PRESETS");
}

TEST_F (PresetBarTest, ArrowsWrapBothWaysAndLoadWhatTheyShow)
{
    struct Step { bool next; int index; const char* current; };
    const Step steps[] = {
        { false, 3, "Mine" },   // from INITIALIZE back round to the last entry
        { true, 0, "INITIALIZE" }, // and forward round to the first (no such file: nothing loads)
        { true, 1, "Alpha" },
        { true, 2, "Beta" },
    };

    for (const auto& step : steps)
    {
        (step.next ? window().getNextPresetButton() : window().getPreviousPresetButton()).triggerClick();
        pump();
        EXPECT_EQ (list().getSelectedItemIndex(), step.index);
        if (juce::String (step.current) != "INITIALIZE")
        {
            EXPECT_EQ (store().getCurrentPreset(), step.current);
        }
    }

    // Beta's state arrived: its mix, and its response through the selector.
    EXPECT_FLOAT_EQ (session->processor->parameters.getRawParameterValue ("Mix")->load(), 0.4f);
    if (session->processor->impulseResponses.size() == ImpulseResponseCatalogue::numEntries)
    {
        EXPECT_EQ (window().getResponseList().getSelectedItemIndex(), 3);
    }
}

TEST_F (PresetBarTest, SaveFlow)
{
    auto& dialog = window().getSaveWindow();
    EXPECT_FALSE (dialog.isVisible());

    window().getSavePresetButton().triggerClick();
    pump();
    EXPECT_TRUE (dialog.isVisible());

    // Return with an empty name keeps the dialog open (JUCE delivers Return asynchronously).
    dialog.nameField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pump();
    EXPECT_TRUE (dialog.isVisible());

    // Only letters, digits, '-', '_' and space get in.
    dialog.nameField.insertTextAtCaret ("Wet/Room: 2!");
    EXPECT_EQ (dialog.nameField.getText(), "WetRoom 2");

    // Cancel and a click beside the panel close without saving and keep the text.
    dialog.cancelButton.triggerClick();
    pump();
    EXPECT_FALSE (dialog.isVisible());
    dialog.setVisible (true);
    clickAt (dialog, { 600, 400 }); // on the panel: nothing
    EXPECT_TRUE (dialog.isVisible());
    clickAt (dialog, { 200, 100 }); // beside it: closes
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_FALSE (userFolder().getChildFile ("WetRoom 2.preset").exists());
    EXPECT_EQ (dialog.nameField.getText(), "WetRoom 2");

    dialog.setVisible (true);
    dialog.nameField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pump();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_TRUE (userFolder().getChildFile ("WetRoom 2.preset").existsAsFile());
    EXPECT_EQ (dialog.nameField.getText(), "");
    EXPECT_EQ (store().getCurrentPreset(), "WetRoom 2");
    EXPECT_EQ (entries(), "1:INITIALIZE 2:Alpha 3:Beta 5:Mine 6:WetRoom 2");
    EXPECT_EQ (list().getText(), "WetRoom 2");
}

TEST_F (PresetBarTest, DeleteFlow)
{
    auto& dialog = window().getDeleteWindow();

    // No current preset, then a factory preset: the button does nothing.
    window().getDeletePresetButton().triggerClick();
    pump();
    EXPECT_FALSE (dialog.isVisible());
    list().setSelectedItemIndex (1, juce::sendNotificationAsync);
    pump();
    ASSERT_EQ (store().getCurrentPreset(), "Alpha");
    window().getDeletePresetButton().triggerClick();
    pump();
    EXPECT_FALSE (dialog.isVisible());

    list().setSelectedItemIndex (3, juce::sendNotificationAsync);
    pump();
    ASSERT_EQ (store().getCurrentPreset(), "Mine");
    window().getDeletePresetButton().triggerClick();
    pump();
    ASSERT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.nameLabel.getText(), "Mine");

    dialog.cancelButton.triggerClick();
    pump();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_TRUE (userFolder().getChildFile ("Mine.preset").existsAsFile());

    window().getDeletePresetButton().triggerClick();
    pump();
    dialog.deleteButton.triggerClick();
    pump();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_FALSE (userFolder().getChildFile ("Mine.preset").exists());
    EXPECT_EQ (store().getCurrentPreset(), "");
    EXPECT_EQ (entries(), "1:INITIALIZE 2:Alpha 3:Beta");
    EXPECT_EQ (list().getSelectedItemIndex(), -1);
    EXPECT_EQ (list().getText(), ""); // the box paints its nothing-selected text itself
    EXPECT_EQ (list().getTextWhenNothingSelected(), "NO PRESET SELECTED");

    // From nothing selected the previous arrow goes to the last entry.
    window().getPreviousPresetButton().triggerClick();
    pump();
    EXPECT_EQ (list().getText(), "Beta");
    EXPECT_EQ (store().getCurrentPreset(), "Beta");
}

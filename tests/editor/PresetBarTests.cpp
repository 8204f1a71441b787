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

namespace
{
juce::StringArray userFiles()
{
    juce::StringArray names;
    for (const auto& file : userFolder().findChildFiles (juce::File::findFiles, false, "*"))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}
}

// Names a file system or the factory set would refuse, and folders that cannot be written: the
// dialog stays open with the name and says why, nothing is written, nothing else changes.
TEST_F (PresetBarTest, RefusedSavesKeepTheDialogOpenAndSayWhy)
{
    list().setSelectedItemIndex (3, juce::sendNotificationAsync); // "Mine"
    pump();
    ASSERT_EQ (store().getCurrentPreset(), "Mine");

    auto& dialog = window().getSaveWindow();
    const auto longest = store().maximumNameLength();
    enum class Folder { fine, unmakeable, readOnly };
    struct Case { juce::String name; Folder folder; const char* reason; };
    const Case cases[] = {
        { "alpha", Folder::fine, "A factory preset has this name" },
        { "Initialize", Folder::fine, "A factory preset has this name" },
        { "con", Folder::fine, "Windows keeps this name for a device" },
        { "LPT9", Folder::fine, "Windows keeps this name for a device" },
        { "Nul.txt", Folder::fine, "Windows keeps this name for a device" },
        { "Com1 ", Folder::fine, "A name cannot end with a space or a dot" },
        { "Mine.", Folder::fine, "A name cannot end with a space or a dot" },
        { "   ", Folder::fine, "A name needs a letter or a digit" },
        { juce::String::repeatedString ("a", longest + 1), Folder::fine, "This name is too long" },
        { "Fresh", Folder::unmakeable, "The user preset folder cannot be made" },
        { "Fresh", Folder::readOnly, "The user preset folder is read-only" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.quoted().toStdString());
        userFolder().setReadOnly (false);
        if (c.folder == Folder::unmakeable)
        {
            userFolder().deleteRecursively();
            ASSERT_TRUE (userFolder().replaceWithText ("a file where the folder should be"));
        }
        else if (c.folder == Folder::readOnly)
        {
            userFolder().setReadOnly (true);
            if (userFolder().hasWriteAccess()) // an administrator, or Windows: writes would succeed
            {
                std::cout << "[ note ] the user folder stays writable here: read-only case not run\n";
                continue;
            }
        }
        const auto filesBefore = userFiles();
        const auto entriesBefore = entries();

        window().getSavePresetButton().triggerClick();
        pump();
        dialog.nameField.setText (c.name, false); // past the field's filter, as a paste of old text would be
        dialog.nameField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pump();

        EXPECT_TRUE (dialog.isVisible());
        EXPECT_EQ (dialog.nameField.getText(), c.name);
        EXPECT_EQ (dialog.getReason(), c.reason);
        EXPECT_TRUE (dialog.reason.isVisible());
        EXPECT_EQ (dialog.getDescription(), c.reason); // what a screen reader reads for the dialog
        EXPECT_EQ (dialog.nameField.getDescription(), c.reason);
        EXPECT_EQ (userFiles(), filesBefore);
        EXPECT_EQ (store().getCurrentPreset(), "Mine");
        EXPECT_EQ (entries(), entriesBefore);
        EXPECT_EQ (list().getText(), "Mine");

        // Typing takes the reason away; closing does too.
        dialog.nameField.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        pump();
        EXPECT_FALSE (dialog.reason.isVisible());
        EXPECT_EQ (dialog.getDescription(), SaveWindow::prompt);
        dialog.cancelButton.triggerClick();
        pump();

        userFolder().setReadOnly (false);
        if (c.folder == Folder::unmakeable)
        {
            userFolder().deleteFile();
            ASSERT_TRUE (testing_support::writePreset (userFolder(), "Mine", 0.6f, 5));
        }
    }

    // The field itself takes no more than fits.
    dialog.nameField.clear();
    dialog.nameField.insertTextAtCaret (juce::String::repeatedString ("b", longest + 20));
    EXPECT_EQ (dialog.nameField.getText().length(), longest);
}

// A name that differs from a user preset only in letter case replaces it under the new
// spelling, whether the file system tells the two apart (Linux) or not (Windows).
TEST_F (PresetBarTest, ACaseOnlyDifferentNameReplacesThatUserPreset)
{
    auto& dialog = window().getSaveWindow();
    session->processor->parameters.getParameter ("Mix")->setValueNotifyingHost (0.9f);
    window().getSavePresetButton().triggerClick();
    pump();
    dialog.nameField.setText ("MINE", false);
    dialog.nameField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pump();

    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (userFiles(), juce::StringArray { "MINE.preset" });
    EXPECT_EQ (entries(), "1:INITIALIZE 2:Alpha 3:Beta 5:MINE");
    EXPECT_EQ (list().getText(), "MINE");
    EXPECT_EQ (store().getCurrentPreset(), "MINE");
    const auto saved = juce::parseXML (userFolder().getChildFile ("MINE.preset"));
    ASSERT_NE (saved, nullptr);
    EXPECT_NEAR (saved->getChildByAttribute ("id", "Mix")->getDoubleAttribute ("value"), 0.9, 1e-6);
}

// The host restores a project while the editor is open: the menu follows the store, and Delete
// offers what the menu shows, a user preset only.
TEST_F (PresetBarTest, AHostRestoreWithTheEditorOpenUpdatesTheMenu)
{
    list().setSelectedItemIndex (1, juce::sendNotificationAsync); // "Alpha"
    pump();

    const auto stateNamed = [] (const char* name) {
        const auto other = std::make_unique<AudioPluginAudioProcessor>();
        other->presetManager.setCurrentPreset (name);
        juce::MemoryBlock state;
        other->getStateInformation (state);
        return state;
    };

    struct Case { const char* restored; const char* shown; bool deleteOffered; };
    const Case cases[] = {
        { "Mine", "Mine", true },
        { "Beta", "Beta", false },
        { "Gone", "INITIALIZE", false }, // no such preset any more
        { "", "INITIALIZE", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.restored);
        const auto state = stateNamed (c.restored);
        session->processor->setStateInformation (state.getData(), (int) state.getSize());
        pump();

        EXPECT_EQ (store().getCurrentPreset(), c.restored);
        EXPECT_EQ (list().getText(), c.shown);

        window().getDeletePresetButton().triggerClick();
        pump();
        EXPECT_EQ (window().getDeleteWindow().isVisible(), c.deleteOffered);
        if (c.deleteOffered)
        {
            EXPECT_EQ (window().getDeleteWindow().nameLabel.getText(), c.shown);
        }
        window().getDeleteWindow().setVisible (false);
    }
}

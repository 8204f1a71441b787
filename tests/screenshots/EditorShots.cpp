// Drives the editor in a real window the way a user would and saves what it shows.
// Usage: quillon-editor-shots <output folder>   (needs a display; see run-shots.sh)

#include "editor/FocusRing.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "../support/MessagePump.h"
#include "../support/PresetFiles.h"

#include <cstdlib>
#include <iostream>

namespace
{
juce::File outputFolder;
int failures = 0;

void runFor (int milliseconds, const std::function<void()>& eachTurn = {})
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
    {
        while (testing_support::dispatchNextMessage()) {}
        if (eachTurn)
            eachTurn();
        juce::Thread::sleep (5);
    }
}

void check (bool condition, const char* what)
{
    std::cout << (condition ? "ok    " : "FAILED ") << what << "\n";
    if (! condition)
        ++failures;
}

juce::MouseEvent mouse (juce::Component& target, juce::Point<float> at, juce::Point<float> downAt, bool dragged, bool buttonDown)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at,
             buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, downAt, now, 1, dragged };
}

void click (juce::Component& target)
{
    const auto c = target.getLocalBounds().getCentre().toFloat();
    target.mouseEnter (mouse (target, c, c, false, false));
    target.mouseDown (mouse (target, c, c, false, true));
    target.mouseUp (mouse (target, c, c, false, false));
    target.mouseExit (mouse (target, c, c, false, false));
}

/** The editor as drawn, plus (when available) the real screen for one look at the window. */
void shot (juce::Component& editor, const juce::String& name)
{
    runFor (150);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    auto file = outputFolder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
}

void screen (const juce::String& name)
{
    runFor (300);
    juce::ChildProcess import;
    const auto path = outputFolder.getChildFile (name + ".png").getFullPathName();
    if (import.start (juce::StringArray { "import", "-window", "root", path }))
        import.waitForProcessToFinish (20000);
    std::cout << "wrote " << path << " (whole virtual screen)\n";
}

juce::Component* childAt (juce::Component& parent, juce::Rectangle<int> bounds)
{
    for (auto* c : parent.getChildren())
        if (c->getBounds() == bounds)
            return c;
    return nullptr;
}

/** Plays a block of a sine at the given peak through the processor, as a host would. */
void play (AudioPluginAudioProcessor& p, float peak)
{
    static double phase = 0.0;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int i = 0; i < 512; ++i)
    {
        const auto v = peak * static_cast<float> (std::sin (phase));
        phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v * 0.5f);
    }
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: quillon-editor-shots <output folder>\n";
        return 2;
    }

    // Settings and presets in a scratch home, never the user's.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quillon-shots-" + juce::Uuid().toString());
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    // Factory presets are also looked up in the system data folders: only the scratch one.
    setenv ("XDG_DATA_DIRS", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    outputFolder.createDirectory();

    {
        const juce::ScopedJuceInitialiser_GUI juce;

        auto processor = std::make_unique<AudioPluginAudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);

        const auto presetRoot = PresetManager::defaultPresetRoot();
        testing_support::writePreset (presetRoot.getChildFile ("Factory Presets"), "Dark Room", 0.3f, 18);
        testing_support::writePreset (presetRoot.getChildFile ("Factory Presets"), "Surf Lead", 0.55f, 7);

        std::unique_ptr<AudioPluginAudioProcessorEditor> editor (
            static_cast<AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        // Menus close themselves unless the process has the keyboard focus.
        editor->toFront (true);
        editor->grabKeyboardFocus();
        runFor (500);

        auto& window = editor->getMainWindow();

        for (const auto width : { 509, 1527, 1018 })
        {
            editor->setSize (width, AudioPluginAudioProcessorEditor::heightFor (width));
            shot (*editor, "editor-" + juce::String (width));
        }
        screen ("screen-1018");
        check (window.getResponseList().getText() == "HR-12", "first opening shows HR-12");

        // A knob moved with the bubble showing, the HiFi switch on.
        click (*childAt (window, { 1463, 405, 115, 115 }));
        auto& mixKnob = *childAt (window, { 256, 338, 345, 345 });
        const auto c = mixKnob.getLocalBounds().getCentre().toFloat();
        mixKnob.mouseEnter (mouse (mixKnob, c, c, false, false));
        mixKnob.mouseDown (mouse (mixKnob, c, c, false, true));
        for (int step = 1; step <= 8; ++step)
        {
            mixKnob.mouseDrag (mouse (mixKnob, c.translated (0.0f, -10.0f * (float) step), c, true, true));
            runFor (20);
        }
        shot (*editor, "knob-moved-hifi-on-bubble");
        mixKnob.mouseUp (mouse (mixKnob, c.translated (0.0f, -80.0f), c, true, false));
        check (processor->parameters.getRawParameterValue ("HiFi")->load() > 0.5f, "HiFi on");

        // The response menu, opened by clicking the list.
        auto& responses = window.getResponseList();
        click (responses);
        runFor (300);
        check (responses.isPopupActive(), "response menu open");
        shot (*editor, "response-menu-open");
        juce::PopupMenu::dismissAllActiveMenus();
        runFor (200);

        // The top of the menu, with the tall first heading.
        responses.setSelectedItemIndex (0, juce::sendNotificationAsync);
        runFor (200);
        click (responses);
        runFor (300);
        shot (*editor, "response-menu-top");
        juce::PopupMenu::dismissAllActiveMenus();
        runFor (200);

        // The hidden version toggle.
        click (window.getVersionToggle());
        shot (*editor, "version-shown");
        check (window.getVersionLabel().isVisible(), "version label shown");
        click (window.getVersionToggle());

        // Pick "Spring King" (the last of the first group) and step over the boundary.
        responses.setSelectedItemIndex (6, juce::sendNotificationAsync);
        runFor (200);
        shot (*editor, "response-before-step");
        click (window.getNextResponseButton());
        runFor (300);
        shot (*editor, "response-after-step");
        check (responses.getSelectedItemIndex() == 7 && (int) processor->parameters.state["SelectedIR"] == 7,
               "next arrow steps across the group boundary to 7");

        // Audio through the plug-in: the meters follow it; then a loud output lights the lamp.
        runFor (600, [&] { play (*processor, 0.25f); });
        shot (*editor, "meters-with-audio");
        processor->parameters.getParameter ("Input Gain")->setValueNotifyingHost (1.0f);
        processor->parameters.getParameter ("Output Gain")->setValueNotifyingHost (1.0f);
        runFor (600, [&] { play (*processor, 1.4f); }); // hotter than full scale
        shot (*editor, "clip-lamp-lit");
        check (processor->outputLevelLeft.load() > 0.0f, "output above full scale");

        // Save a preset through the dialog.
        click (window.getSavePresetButton());
        runFor (200);
        auto& save = window.getSaveWindow();
        // A factory preset's name is refused: the dialog keeps the name and says why, legibly
        // at every window size.
        save.nameField.insertTextAtCaret ("dark room");
        save.nameField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runFor (200);
        check (save.isVisible() && save.getReason() == "A factory preset has this name", "a factory name is refused, saying why");
        for (const auto width : { 509, 1527, 1018 })
        {
            editor->setSize (width, AudioPluginAudioProcessorEditor::heightFor (width));
            shot (*editor, "save-refused-" + juce::String (width));
        }
        save.nameField.clear();
        save.nameField.insertTextAtCaret ("Bright Tank");
        shot (*editor, "save-dialog");
        save.nameField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        runFor (200);
        shot (*editor, "after-save");
        check (window.getPresetList().getText() == "Bright Tank", "saved preset shown in the bar");

        // Step presets: from the user preset round to INITIALIZE, then to the first factory preset.
        click (window.getNextPresetButton());
        click (window.getNextPresetButton());
        runFor (300);
        shot (*editor, "preset-stepped");
        check (processor->presetManager.getCurrentPreset() == "Dark Room", "stepped to the first factory preset");
        check (window.getResponseList().getSelectedItemIndex() == 18, "its response followed");

        // Back to the user preset and delete it.
        click (window.getPreviousPresetButton());
        click (window.getPreviousPresetButton());
        runFor (300);
        click (window.getDeletePresetButton());
        runFor (200);
        shot (*editor, "delete-dialog");
        click (window.getDeleteWindow().deleteButton);
        runFor (300);
        shot (*editor, "after-delete");
        check (window.getPresetList().getSelectedItemIndex() == -1, "nothing selected after the delete");
        screen ("screen-final");

        // Keyboard use: from the editor (where a host's window activation leaves the focus) Tab
        // to the Mix knob, whose outline then shows, scaled with the window.
        editor->grabKeyboardFocus();
        for (int i = 0; i < 30 && ! mixKnob.hasKeyboardFocus (false); ++i)
        {
            editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
            runFor (20);
        }
        check (mixKnob.hasKeyboardFocus (false), "Tab reaches the Mix knob");
        check (FocusRing::isShownFor (mixKnob), "its outline shows");
        for (const auto width : { 1018, 1527 })
        {
            editor->setSize (width, AudioPluginAudioProcessorEditor::heightFor (width));
            shot (*editor, "keyboard-focus-mix-" + juce::String (width));
        }
        editor->setSize (1018, AudioPluginAudioProcessorEditor::heightFor (1018));

        // The design panel on the playing response, a few rows moved, at every size; then with
        // the keyboard on a row.
        FocusRing::mouseUsed();
        click (window.getDesignButton());
        runFor (200);
        auto& design = window.getDesignPanel();
        check (design.isVisible(), "design panel open");
        design.control (0).setValue (3.0, juce::sendNotificationSync);
        design.control (4).setValue (3.4, juce::sendNotificationSync);
        design.control (6).setValue (3.0, juce::sendNotificationSync);
        runFor (300);
        // The picture is read on its own thread.
        for (int i = 0; i < 200 && design.getPicture().shownDesign() != design.getDesign(); ++i)
            runFor (50);
        check (design.getPicture().shownDesign() == design.getDesign(), "the picture shows the design");
        for (const auto width : { 509, 1527, 1018 })
        {
            editor->setSize (width, AudioPluginAudioProcessorEditor::heightFor (width));
            shot (*editor, "design-panel-" + juce::String (width));
        }
        check (processor->getDesign().has_value() && processor->getDesign()->springs == 3, "the design plays");
        editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
        runFor (50);
        shot (*editor, "design-panel-keyboard-1018");
        click (design.doneButton);
        runFor (200);
        shot (*editor, "design-marked");
        check (window.getResponseList().getText().endsWith (" *"), "the list marks the design's base");

        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
    }

    home.deleteRecursively();
    std::cout << (failures == 0 ? "all checks passed\n" : "some checks failed\n");
    return failures == 0 ? 0 : 1;
}

// The editor as a screen reader and a keyboard user meet it. JUCE builds its accessibility
// tree and moves the keyboard focus only for components on screen, so these tests open a real
// window (a virtual display under CTest) and run in their own program.
#include "EditorHarness.h"
#include "editor/FocusRing.h"
#include "../support/PresetFiles.h"

#include <set>

using namespace EditorHarness;

namespace
{
using Action = juce::AccessibilityActionType;

/** What the host hears, in order: "<parameter> begin/value/end". */
struct HostLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add (index, "value"); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add (index, "begin"); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add (index, "end"); }

    void add (int index, const char* what) { events.add (juce::String (ParameterIDs::all[index]) + " " + what); }
    std::string take()
    {
        const auto text = events.joinIntoString (", ").toStdString();
        events.clear();
        return text;
    }

    juce::StringArray events;
};

std::string gesture (const char* id)
{
    return std::string (id) + " begin, " + id + " value, " + id + " end";
}

juce::String roleName (juce::AccessibilityRole role)
{
    using R = juce::AccessibilityRole;
    switch (role)
    {
        case R::button:       return "button";
        case R::toggleButton: return "toggle button";
        case R::comboBox:     return "combo box";
        case R::slider:       return "slider";
        case R::progressBar:  return "progress bar";
        case R::staticText:   return "static text";
        case R::label:        return "label";
        case R::editableText: return "editable text";
        case R::group:        return "group";
        case R::dialogWindow: return "dialog";
        case R::image:        return "image";
        case R::popupMenu:    return "menu";
        case R::menuItem:     return "menu item";
        default:              return "other";
    }
}

/** "title | role | value": a toggle's value is its checked state. */
juce::String describe (const juce::AccessibilityHandler& handler)
{
    const auto state = handler.getCurrentState();
    juce::String value;
    if (state.isCheckable())
        value = state.isChecked() ? "checked" : "not checked";
    else if (auto* valueInterface = handler.getValueInterface())
        value = valueInterface->getCurrentValueAsString();

    return handler.getTitle() + " | " + roleName (handler.getRole()) + " | " + value;
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

bool near (juce::Colour a, juce::Colour b)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= 8 && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= 8
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= 8;
}

struct AccessibleEditor : ::testing::Test
{
    void SetUp() override
    {
        presetRoot().deleteRecursively();
        ASSERT_TRUE (testing_support::writePreset (presetRoot().getChildFile ("Factory Presets"), "Alpha", 0.2f, 2));
        ASSERT_TRUE (testing_support::writePreset (presetRoot().getChildFile ("User Presets"), "Mine", 0.6f, 5));
        writeSettingsWidth ({});
        FocusRing::mouseUsed();

        session = std::make_unique<Session>();
        if (session->processor->impulseResponses.size() != ImpulseResponseCatalogue::numEntries)
            GTEST_SKIP() << "responses not in this build";

        session->open();
        session->show();
        ASSERT_NE (root(), nullptr) << "the editor is not on screen";
        session->processor->addListener (&host);
    }

    void TearDown() override
    {
        if (session != nullptr)
            session->processor->removeListener (&host);
        session.reset();
        presetRoot().deleteRecursively();
    }

    juce::AccessibilityHandler* root() { return session->editor->getAccessibilityHandler(); }
    MainWindow& window() { return session->window(); }
    juce::RangedAudioParameter& parameter (const char* id) { return *session->processor->parameters.getParameter (id); }

    /** The tree under the editor, depth first, as a screen reader walks it. */
    std::vector<juce::AccessibilityHandler*> walk()
    {
        std::vector<juce::AccessibilityHandler*> all;
        std::function<void (juce::AccessibilityHandler&)> visit = [&] (juce::AccessibilityHandler& h) {
            for (auto* child : h.getChildren())
            {
                all.push_back (child);
                visit (*child);
            }
        };
        visit (*root());
        return all;
    }

    std::string table()
    {
        juce::StringArray rows;
        for (auto* h : walk())
            rows.add (describe (*h));
        return rows.joinIntoString ("\n").toStdString();
    }

    juce::AccessibilityHandler& handler (const juce::String& title)
    {
        for (auto* h : walk())
            if (h->getTitle() == title)
                return *h;

        ADD_FAILURE() << "nothing titled " << title;
        return *root();
    }

    juce::String value (const juce::String& title)
    {
        auto* valueInterface = handler (title).getValueInterface();
        return valueInterface != nullptr ? valueInterface->getCurrentValueAsString() : juce::String ("(no value)");
    }

    static juce::String focusedTitle()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr ? focused->getTitle() : juce::String ("(nothing)");
    }

    void press (const juce::KeyPress& key) { session->press (key); }
    void press (int keyCode, juce::ModifierKeys mods = {}) { press (juce::KeyPress (keyCode, mods, 0)); }

    /** Tab until `title` has the keyboard focus. */
    void tabTo (const juce::String& title)
    {
        for (int i = 0; i < 30 && focusedTitle() != title; ++i)
            press (juce::KeyPress::tabKey);
        ASSERT_EQ (focusedTitle(), title);
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            press (juce::KeyPress ((int) c, {}, c));
    }

    /** A mouse press and release at a point of the window, through the window system's path. */
    void click (juce::Point<int> designPoint)
    {
        const auto at = designPoint.toFloat() * ((float) session->editor->getWidth() / (float) MainWindow::designWidth);
        auto* peer = session->editor->getPeer();
        const auto now = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 50);
        pump();
    }

    juce::Component& control (const juce::String& title)
    {
        for (auto* c : window().getChildren())
            if (c->getTitle() == title)
                return *c;

        ADD_FAILURE() << "no control titled " << title;
        return window();
    }

    HostLog host;
    std::unique_ptr<Session> session;
};
}

TEST_F (AccessibleEditor, TreeNamesEveryControlOnceWithItsRoleAndValue)
{
    auto& p = *session->processor;
    p.inputLevelLeft = -12.5f;
    p.inputLevelRight = -14.0f;
    p.outputLevelLeft = -100.0f;
    p.outputLevelRight = 3.25f;

    EXPECT_EQ (table(), "Quillon | group | \n"
                        "Bypass | toggle button | not checked\n"
                        "Modulation | toggle button | checked\n"
                        "Preset | combo box | INITIALIZE\n"
                        "Previous preset | button | \n"
                        "Next preset | button | \n"
                        "Save preset | button | \n"
                        "Delete preset | button | \n"
                        "Mix | slider | 33%\n"
                        "Response | combo box | HR-12\n"
                        "Previous response | button | \n"
                        "Next response | button | \n"
                        "Design | button | \n"
                        "Decay | slider | 0%\n"
                        "Pre Delay | slider | 0.00ms\n"
                        "Drive | slider | 0%\n"
                        "Highpass | slider | Off\n"
                        "Lowpass | slider | Off\n"
                        "HiFi | toggle button | not checked\n"
                        "Input level | progress bar | Left -12.5 dB, right -14.0 dB\n"
                        "Input clip | static text | not lit\n"
                        "Input Gain | slider | 0.00dB\n"
                        "Output Gain | slider | 0.00dB\n"
                        "Output level | progress bar | Left -100.0 dB, right 3.2 dB\n"
                        "Output clip | static text | lit\n"
                        "Show version | toggle button | not checked");

    // Titles are what a screen reader says and what its user searches for: never empty or
    // shared, and nothing that is only a picture.
    std::set<juce::String> titles;
    for (auto* h : walk())
    {
        EXPECT_TRUE (h->getTitle().isNotEmpty()) << describe (*h);
        EXPECT_TRUE (titles.insert (h->getTitle()).second) << describe (*h);
        EXPECT_NE (h->getRole(), juce::AccessibilityRole::image) << describe (*h);
    }

    // The knobs expose their parameter's range in its own units.
    const auto range = handler ("Input Gain").getValueInterface()->getRange();
    EXPECT_EQ (range.getMinimumValue(), -18.0);
    EXPECT_EQ (range.getMaximumValue(), 18.0);
}

// Speech-control users say what the panel shows ("click Modulation") and the software matches
// it against the accessible titles, so each title holds its control's printed label, word for
// word; the host's parameter names stay as they are.
TEST_F (AccessibleEditor, EveryTitleHoldsTheLabelPrintedOnThePanel)
{
    auto& w = window();
    const auto child = [&w] (const std::function<bool (juce::Component&)>& matches) -> juce::Component* {
        for (auto* c : w.getChildren())
            if (matches (*c))
                return c;
        return nullptr;
    };
    const auto knob = [&] (const char* id) { return child ([id] (juce::Component& c) { return c.getComponentID() == id; }); };
    // The switches carry no parameter ID (a host asks for the parameter under the mouse only
    // for knobs): found by their place.
    const auto at = [&] (juce::Rectangle<int> r) { return child ([r] (juce::Component& c) { return c.getBounds() == r; }); };
    auto& save = w.getSaveWindow();
    auto& remove = w.getDeleteWindow();

    const std::pair<juce::String, juce::Component*> rows[] = {
        { "BYPASS", at ({ 99, 56, 154, 58 }) },       { "MODULATION", at ({ 278, 56, 154, 58 }) },
        { "MIX", knob (ParameterIDs::mix) },          { "DECAY", knob (ParameterIDs::decay) },
        { "PRE DELAY", knob (ParameterIDs::preDelay) }, { "DRIVE", knob (ParameterIDs::drive) },
        { "HIGHPASS", knob (ParameterIDs::highpass) }, { "LOWPASS", knob (ParameterIDs::lowpass) },
        { "HIFI", at ({ 1463, 405, 115, 115 }) },
        { "INPUT", knob (ParameterIDs::inputGain) },  { "OUTPUT", knob (ParameterIDs::outputGain) },
        { "SAVE PRESET", &save },                     { "NAME YOUR PRESET", &save.nameField },
        { "SAVE", &save.saveButton },                 { "CANCEL", &save.cancelButton },
        { "DELETE PRESET?", &remove },                { "DELETE", &remove.deleteButton },
        { "CANCEL", &remove.cancelButton },
    };

    // Lower case words, punctuation dropped, with a space either side.
    const auto words = [] (const juce::String& text) {
        juce::String kept;
        for (auto c : text.toLowerCase())
            kept << (juce::CharacterFunctions::isLetterOrDigit (c) ? c : juce::juce_wchar (' '));
        auto tokens = juce::StringArray::fromTokens (kept, " ", "");
        tokens.removeEmptyStrings();
        return " " + tokens.joinIntoString (" ") + " ";
    };
    // The labels as the artwork generator draws them into the pictures.
    const juce::File artwork (QUILLON_ARTWORK_SOURCE);
    const auto drawn = artwork.getChildFile ("Panels.cpp").loadFileAsString() + artwork.getChildFile ("Controls.cpp").loadFileAsString();
    ASSERT_TRUE (drawn.isNotEmpty()) << artwork.getFullPathName();

    for (const auto& [label, control] : rows)
    {
        SCOPED_TRACE (label.toStdString());
        EXPECT_TRUE (drawn.contains ("\"" + label + "\"")) << "not drawn by tools/artgen";
        ASSERT_NE (control, nullptr);
        auto* h = control->getAccessibilityHandler();
        ASSERT_NE (h, nullptr);
        EXPECT_TRUE (words (h->getTitle()).contains (words (label))) << h->getTitle();
    }
}

TEST_F (AccessibleEditor, DialogsNameTheirTextFieldAndButtons)
{
    window().getSavePresetButton().triggerClick();
    pump();
    auto& save = *window().getSaveWindow().getAccessibilityHandler();
    ASSERT_EQ (save.getRole(), juce::AccessibilityRole::dialogWindow);
    EXPECT_EQ (save.getDescription(), "Name your preset");

    juce::StringArray rows;
    for (auto* child : save.getChildren())
        rows.add (describe (*child));
    EXPECT_EQ (rows.joinIntoString ("\n").toStdString(), "Name your preset | editable text | \n"
                                                         "Save | button | \n"
                                                         "Cancel | button | ");
    window().getSaveWindow().setVisible (false);

    window().getPresetList().setSelectedItemIndex (2, juce::sendNotificationAsync); // "Mine"
    pump();
    window().getDeletePresetButton().triggerClick();
    pump();
    auto& remove = *window().getDeleteWindow().getAccessibilityHandler();
    ASSERT_EQ (remove.getRole(), juce::AccessibilityRole::dialogWindow);
    EXPECT_EQ (remove.getDescription(), "This user preset will be removed");

    rows.clear();
    for (auto* child : remove.getChildren())
        rows.add (describe (*child));
    EXPECT_EQ (rows.joinIntoString ("\n").toStdString(), "Mine | label | Mine\n"
                                                         "Delete | button | \n"
                                                         "Cancel | button | ");
}

TEST_F (AccessibleEditor, ScreenReaderActionsReachTheParametersAsHostGestures)
{
    auto* preDelay = handler ("Pre Delay").getValueInterface();
    ASSERT_NE (preDelay, nullptr);
    EXPECT_FALSE (preDelay->isReadOnly());
    preDelay->setValue (20.0);
    EXPECT_EQ (parameter ("Pre Delay").getCurrentValueAsText(), "20.00ms");
    EXPECT_EQ (preDelay->getCurrentValueAsString(), "20.00ms");
    EXPECT_EQ (host.take(), gesture ("Pre Delay"));

    preDelay->setValueAsString ("35");
    EXPECT_EQ (preDelay->getCurrentValueAsString(), "35.00ms");
    preDelay->setValue (500.0); // beyond the range: held at its end
    EXPECT_EQ (preDelay->getCurrentValueAsString(), "80.00ms");
    EXPECT_EQ (host.take(), gesture ("Pre Delay") + ", " + gesture ("Pre Delay"));

    auto& hifi = handler ("HiFi");
    ASSERT_TRUE (hifi.getActions().invoke (Action::toggle));
    EXPECT_EQ (parameter ("HiFi").getValue(), 1.0f);
    EXPECT_TRUE (hifi.getCurrentState().isChecked());
    EXPECT_EQ (host.take(), gesture ("HiFi"));

    ASSERT_TRUE (handler ("Next response").getActions().invoke (Action::press));
    pump();
    EXPECT_EQ (window().getResponseList().getSelectedItemIndex(), 24);
    EXPECT_EQ ((int) session->selectedResponse(), 24);
    EXPECT_EQ (value ("Response"), window().getResponseList().getItemText (24));

    // The version: a toggle a screen reader can press, then the label to read.
    ASSERT_TRUE (handler ("Show version").getActions().invoke (Action::toggle));
    EXPECT_TRUE (window().getVersionLabel().isVisible());
    EXPECT_EQ (handler ("v1.0.0").getRole(), juce::AccessibilityRole::label);
}

TEST_F (AccessibleEditor, HostSideChangesShowInTheAccessibleValues)
{
    parameter ("Mix").setValueNotifyingHost (0.75f);
    parameter ("Lowpass").setValueNotifyingHost (parameter ("Lowpass").convertTo0to1 (1000.0f));
    parameter ("Bypass").setValueNotifyingHost (1.0f);
    pump();
    EXPECT_EQ (value ("Mix"), "75%");
    EXPECT_EQ (value ("Lowpass"), parameter ("Lowpass").getCurrentValueAsText());
    EXPECT_TRUE (value ("Lowpass").endsWith ("Hz"));
    EXPECT_TRUE (handler ("Bypass").getCurrentState().isChecked());

    // A preset replaces the whole state.
    session->processor->presetManager.loadPreset ("Alpha");
    pump();
    EXPECT_EQ (value ("Mix"), "20%");
    EXPECT_EQ (value ("Response"), window().getResponseList().getItemText (2));

    // Meters and lamps are read when asked, from what the audio thread last published.
    session->processor->inputLevelLeft = 0.5f;
    session->processor->inputLevelRight = -60.0f;
    EXPECT_EQ (value ("Input level"), "Left 0.5 dB, right -60.0 dB");
    EXPECT_EQ (value ("Input clip"), "lit");
    EXPECT_TRUE (handler ("Input level").getValueInterface()->isReadOnly());
}

TEST_F (AccessibleEditor, TabVisitsTheControlsInReadingOrderAndWrapsRound)
{
    // Window activation and clicks on what is no control leave the focus on the editor, so
    // Space and the arrows keep reaching the host.
    ASSERT_TRUE (session->editor->hasKeyboardFocus (false)) << focusedTitle();
    click ({ 300, 915 }); // the input meter
    click ({ 150, 250 }); // the background
    ASSERT_TRUE (session->editor->hasKeyboardFocus (false)) << focusedTitle();

    juce::StringArray order;
    for (int i = 0; i < 22; ++i)
    {
        press (juce::KeyPress::tabKey);
        order.add (focusedTitle());
    }
    // Every element a screen reader can land on that can be operated, Tab reaches too.
    EXPECT_EQ (order.joinIntoString (", ").toStdString(),
               "Bypass, Modulation, Preset, Previous preset, Next preset, Save preset, Delete preset, Mix, "
               "Response, Previous response, Next response, Design, Decay, Pre Delay, Drive, Highpass, Lowpass, HiFi, "
               "Input Gain, Output Gain, Show version, Bypass");

    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (focusedTitle(), "Show version");
    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (focusedTitle(), "Output Gain");

    // The version toggle answers Space as the switches do.
    press (juce::KeyPress::tabKey);
    press (juce::KeyPress::spaceKey);
    EXPECT_TRUE (window().getVersionLabel().isVisible());
}

// A plug-in window holds the editor inside a component of the host wrapper's (the VST3 one on
// Windows does). Under that window, every element has a name, and the window's activation,
// which gives the editor the keyboard focus, never lands a screen reader on a nameless one.
TEST_F (AccessibleEditor, InAHostWindowNoElementIsNamelessAndActivationLandsOnANamedOne)
{
    auto& editor = *session->editor;
    editor.removeFromDesktop();
    juce::Component hostWindow;
    hostWindow.setSize (editor.getWidth(), editor.getHeight());
    hostWindow.addAndMakeVisible (editor);
    editor.setTopLeftPosition (0, 0);
    hostWindow.setTopLeftPosition (20, 20);
    hostWindow.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    hostWindow.setVisible (true);
    hostWindow.toFront (true);
    settle();

    auto* top = hostWindow.getAccessibilityHandler();
    ASSERT_NE (top, nullptr);
    std::vector<juce::AccessibilityHandler*> all;
    std::function<void (juce::AccessibilityHandler&)> visit = [&] (juce::AccessibilityHandler& h) {
        for (auto* child : h.getChildren())
        {
            all.push_back (child);
            visit (*child);
        }
    };
    visit (*top);

    ASSERT_FALSE (all.empty());
    EXPECT_EQ (all.front()->getTitle(), "Quillon");
    for (auto* h : all)
        EXPECT_TRUE (h->getTitle().isNotEmpty()) << describe (*h);

    editor.grabKeyboardFocus();
    pump();
    EXPECT_TRUE (editor.hasKeyboardFocus (false)) << focusedTitle(); // keys still reach the host
    for (auto* h : all)
    {
        if (h->hasFocus (false))
        {
            EXPECT_TRUE (h->getTitle().isNotEmpty()) << describe (*h);
        }
    }

    hostWindow.removeChildComponent (&editor);
    hostWindow.removeFromDesktop();
}

TEST_F (AccessibleEditor, KnobKeysStepTheParameterOneGestureEach)
{
    auto& mix = parameter ("Mix");
    mix.setValueNotifyingHost (0.5f);
    tabTo ("Mix");
    host.take();

    const auto shift = juce::ModifierKeys::shiftModifier;
    struct Case { int key; int mods; double expected; };
    const Case cases[] = {
        { juce::KeyPress::upKey, 0, 0.51 },       { juce::KeyPress::rightKey, 0, 0.52 },
        { juce::KeyPress::downKey, 0, 0.51 },     { juce::KeyPress::leftKey, 0, 0.50 },
        { juce::KeyPress::upKey, shift, 0.501 },  { juce::KeyPress::downKey, shift, 0.500 },
        { juce::KeyPress::pageUpKey, 0, 0.60 },   { juce::KeyPress::pageDownKey, 0, 0.50 },
        { juce::KeyPress::endKey, 0, 1.0 },       { juce::KeyPress::pageUpKey, 0, 1.0 }, // held at the end
        { juce::KeyPress::homeKey, 0, 0.0 },      { juce::KeyPress::downKey, 0, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto before = mix.getValue();
        press (c.key, juce::ModifierKeys (c.mods));
        SCOPED_TRACE (juce::KeyPress (c.key, juce::ModifierKeys (c.mods), 0).getTextDescription().toStdString());
        EXPECT_NEAR (mix.getValue(), c.expected, 1e-6);
        EXPECT_EQ (host.take(), mix.getValue() != before ? gesture ("Mix") : std::string());
        EXPECT_EQ (value ("Mix"), mix.getCurrentValueAsText());
    }

    // Keys with Ctrl, Alt or Command belong to the host.
    press (juce::KeyPress::upKey, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (mix.getValue(), 0.0f);
    EXPECT_EQ (host.take(), "");
}

TEST_F (AccessibleEditor, SpaceAndReturnToggleSwitchesAndPressButtons)
{
    tabTo ("HiFi");
    press (juce::KeyPress::spaceKey);
    EXPECT_EQ (parameter ("HiFi").getValue(), 1.0f);
    EXPECT_TRUE (handler ("HiFi").getCurrentState().isChecked());
    EXPECT_EQ (host.take(), gesture ("HiFi"));
    press (juce::KeyPress::returnKey);
    EXPECT_EQ (parameter ("HiFi").getValue(), 0.0f);
    EXPECT_EQ (host.take(), gesture ("HiFi"));

    tabTo ("Previous response");
    press (juce::KeyPress::spaceKey);
    EXPECT_EQ (window().getResponseList().getSelectedItemIndex(), 22);
}

TEST_F (AccessibleEditor, ReturnOpensTheResponseMenuWhichTheKeyboardWorksAndEscapeCloses)
{
    auto& list = window().getResponseList();
    tabTo ("Response");

    press (juce::KeyPress::returnKey);
    settle();
    ASSERT_TRUE (list.isPopupActive());
    EXPECT_TRUE (list.getAccessibilityHandler()->getCurrentState().isExpanded());
    // The open menu reads item by item; the item the keyboard is on has the focus.
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    auto& menuHandler = *menu->getAccessibilityHandler();
    EXPECT_EQ (menuHandler.getRole(), juce::AccessibilityRole::popupMenu);
    const auto focusedItem = [&menuHandler] {
        for (auto* item : menuHandler.getChildren())
            if (item->hasFocus (false))
                return describe (*item).toStdString();
        return std::string();
    };
    EXPECT_EQ (focusedItem(), "HR-12 | menu item | checked");
    press (juce::KeyPress::downKey);
    EXPECT_EQ (focusedItem(), (list.getItemText (24) + " | menu item | ").toStdString());

    press (juce::KeyPress::escapeKey);
    settle();
    EXPECT_FALSE (list.isPopupActive());
    EXPECT_EQ (list.getSelectedItemIndex(), 23);
    EXPECT_EQ (focusedTitle(), "Response");

    // Space opens it too; Down then Return picks the entry after the current one.
    tabTo ("Response");
    press (juce::KeyPress::spaceKey);
    settle();
    ASSERT_TRUE (list.isPopupActive());
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::returnKey);
    settle();
    EXPECT_FALSE (list.isPopupActive());
    EXPECT_EQ (list.getSelectedItemIndex(), 24);
    EXPECT_EQ ((int) session->selectedResponse(), 24);
}

TEST_F (AccessibleEditor, PresetDialogsWorkWithoutAMouse)
{
    auto& save = window().getSaveWindow();
    tabTo ("Save preset");
    press (juce::KeyPress::returnKey);
    ASSERT_TRUE (save.isVisible());
    EXPECT_EQ (focusedTitle(), "Name your preset");

    // Escape leaves it open with what was typed; Cancel closes it and gives the focus back to
    // the button that opened it.
    type ("Keys");
    press (juce::KeyPress::escapeKey);
    ASSERT_TRUE (save.isVisible());
    EXPECT_EQ (focusedTitle(), "Name your preset");
    press (juce::KeyPress::tabKey);
    press (juce::KeyPress::tabKey);
    EXPECT_EQ (focusedTitle(), "Cancel");
    press (juce::KeyPress::escapeKey);
    ASSERT_TRUE (save.isVisible());
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (save.isVisible());
    EXPECT_EQ (focusedTitle(), "Save preset");

    press (juce::KeyPress::spaceKey);
    ASSERT_TRUE (save.isVisible());
    type (" 1");
    press (juce::KeyPress::tabKey);
    EXPECT_EQ (focusedTitle(), "Save");
    press (juce::KeyPress::tabKey);
    EXPECT_EQ (focusedTitle(), "Cancel");
    press (juce::KeyPress::tabKey); // Tab stays inside the dialog
    EXPECT_EQ (focusedTitle(), "Name your preset");
    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (focusedTitle(), "Save");
    press (juce::KeyPress::returnKey);

    EXPECT_FALSE (save.isVisible());
    EXPECT_TRUE (presetRoot().getChildFile ("User Presets").getChildFile ("Keys 1.preset").existsAsFile());
    EXPECT_EQ (session->processor->presetManager.getCurrentPreset(), "Keys 1");
    EXPECT_EQ (value ("Preset"), "Keys 1");
    EXPECT_EQ (focusedTitle(), "Save preset");

    // Deleting it: the dialog opens on Cancel, so Return alone deletes nothing.
    auto& remove = window().getDeleteWindow();
    tabTo ("Delete preset");
    press (juce::KeyPress::returnKey);
    ASSERT_TRUE (remove.isVisible());
    EXPECT_EQ (focusedTitle(), "Cancel");
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (remove.isVisible());
    EXPECT_EQ (focusedTitle(), "Delete preset");

    // Escape closes this one, again without deleting.
    press (juce::KeyPress::returnKey);
    ASSERT_TRUE (remove.isVisible());
    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (remove.isVisible());
    EXPECT_EQ (focusedTitle(), "Delete preset");

    press (juce::KeyPress::returnKey);
    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (focusedTitle(), "Delete");
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (remove.isVisible());
    EXPECT_FALSE (presetRoot().getChildFile ("User Presets").getChildFile ("Keys 1.preset").exists());
}

TEST_F (AccessibleEditor, FocusOutlineShowsOnlyWhileTheKeyboardIsInUse)
{
    auto& mix = control ("Mix");
    // The outline's outer ring crosses the top of the knob's bounds at its middle.
    const auto ringPixel = [&mix] { return snapshot (mix).getPixelAt (mix.getWidth() / 2, 1); };
    const auto withoutRing = ringPixel();
    ASSERT_FALSE (near (withoutRing, FocusRing::outer));

    tabTo ("Mix");
    EXPECT_TRUE (near (ringPixel(), FocusRing::outer));

    // A click elsewhere hides it and leaves the focus where it was; the next key shows it again.
    click ({ 150, 250 });
    EXPECT_EQ (focusedTitle(), "Mix");
    EXPECT_EQ (ringPixel(), withoutRing);
    press (juce::KeyPress::upKey);
    EXPECT_TRUE (near (ringPixel(), FocusRing::outer));

    // A click on the knob itself draws none either.
    click (control ("Mix").getBounds().getCentre());
    EXPECT_FALSE (near (ringPixel(), FocusRing::outer));

    // A click on a switch neither takes the focus nor outlines it.
    click (control ("HiFi").getBounds().getCentre());
    EXPECT_EQ (focusedTitle(), "Mix");
    EXPECT_EQ (parameter ("HiFi").getValue(), 1.0f);

    // A dialog opened and closed with the mouse leaves no button focused behind it.
    click (window().getSavePresetButton().getBounds().getCentre());
    ASSERT_TRUE (window().getSaveWindow().isVisible());
    EXPECT_EQ (focusedTitle(), "Name your preset");
    click (window().getSaveWindow().cancelButton.getBounds().getCentre());
    EXPECT_FALSE (window().getSaveWindow().isVisible());
    EXPECT_TRUE (session->editor->hasKeyboardFocus (false)) << focusedTitle();
}

// JUCE's list box reports no change when the entry it shows is chosen again: the preset bar
// reloads it all the same, chosen with the mouse or with the keyboard.
TEST_F (AccessibleEditor, ChoosingTheShownPresetAgainReloadsIt)
{
    auto& list = window().getPresetList();
    auto& mix = parameter ("Mix");
    const auto mixOf = [&mix] { return mix.convertFrom0to1 (mix.getValue()); };

    // The keyboard: Return opens the menu on the shown entry, Return chooses it.
    tabTo ("Preset");
    press (juce::KeyPress::downKey); // "Alpha", loaded (0.2)
    settle (100);
    ASSERT_EQ (list.getText(), "Alpha");
    ASSERT_NEAR (mixOf(), 0.2f, 1e-6f);
    mix.setValueNotifyingHost (0.9f);
    press (juce::KeyPress::returnKey);
    settle();
    ASSERT_TRUE (list.isPopupActive());
    press (juce::KeyPress::returnKey);
    settle();
    EXPECT_FALSE (list.isPopupActive());
    EXPECT_EQ (list.getText(), "Alpha");
    EXPECT_NEAR (mixOf(), 0.2f, 1e-6f);

    // The mouse: a click opens it, a press and release on the shown entry chooses it.
    mix.setValueNotifyingHost (0.9f);
    click (list.getBounds().getCentre());
    settle();
    ASSERT_TRUE (list.isPopupActive());
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    juce::Component* shownItem = nullptr;
    for (auto* item : menu->getAccessibilityHandler()->getChildren())
        if (item->getTitle() == "Alpha")
            shownItem = &item->getComponent();
    ASSERT_NE (shownItem, nullptr);

    auto* peer = session->editor->getPeer();
    const auto at = peer->globalToLocal (shownItem->getScreenBounds().getCentre().toFloat());
    const auto send = [peer, at] (juce::ModifierKeys mods) {
        // The menu reads the button state the window system reports alongside the event.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        settle (100);
    };
    send ({});
    settle (300); // the menu ignores a release in its first quarter second
    send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    send ({});
    settle();

    EXPECT_FALSE (list.isPopupActive());
    EXPECT_EQ (list.getText(), "Alpha");
    EXPECT_NEAR (mixOf(), 0.2f, 1e-6f);
}

// A refused save says why where a screen reader finds it: as the dialog's description, on the
// focused name field and as a line of text in the dialog.
TEST_F (AccessibleEditor, ARefusedSaveSaysWhyInTheTree)
{
    tabTo ("Save preset");
    press (juce::KeyPress::returnKey);
    ASSERT_TRUE (window().getSaveWindow().isVisible());
    type ("ALPHA");
    press (juce::KeyPress::returnKey);

    auto& dialog = *window().getSaveWindow().getAccessibilityHandler();
    const juce::String why ("A factory preset has this name");
    EXPECT_EQ (dialog.getDescription(), why);
    EXPECT_EQ (focusedTitle(), "Name your preset");
    EXPECT_EQ (handler ("Name your preset").getDescription(), why);

    juce::StringArray rows;
    for (auto* child : dialog.getChildren())
        rows.add (describe (*child));
    EXPECT_EQ (rows.joinIntoString ("\n"), "Name your preset | editable text | \n" + why + " | label | " + why + "\n"
                                          "Save | button | \n"
                                          "Cancel | button | ");
}

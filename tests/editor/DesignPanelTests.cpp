// The design panel as a screen reader and a keyboard user meet it: in a real window (a
// virtual display under CTest), like the rest of the accessibility tests.
#include "EditorHarness.h"
#include "editor/FocusRing.h"

using namespace EditorHarness;
namespace sg = quillon::springgen;

namespace
{
struct DesignPanelTest : ::testing::Test
{
    void SetUp() override
    {
        // A void width only deletes the settings file, so nothing saved by an earlier test remains
        // when the editor opens.
        writeSettingsWidth ({});
        FocusRing::mouseUsed();
        // Checked before the editor opens: a skip here returns from SetUp, and the test body does
        // not run.
        if (session.processor->impulseResponses.size() != ImpulseResponseCatalogue::numEntries)
            GTEST_SKIP() << "responses not in this build";

        session.open();
        session.show();
        // A fatal failure in SetUp also keeps the test body from running, so the tests can use
        // handlers without checking this one again.
        ASSERT_NE (session.editor->getAccessibilityHandler(), nullptr) << "the editor is not on screen";
    }

    DesignPanel& panel() { return session.window().getDesignPanel(); }

    static juce::String focusedTitle()
    {
        // Focus is global to JUCE and null when no component has it; the placeholder keeps that
        // case distinct from a focused control with an empty title.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr ? focused->getTitle() : juce::String ("(nothing)");
    }

    void press (int keyCode, juce::ModifierKeys mods = {}) { session.press (juce::KeyPress (keyCode, mods, 0)); }

    /** "title | value" for each child of the panel in the accessibility tree. */
    std::string rows()
    {
        juce::StringArray lines;
        for (auto* child : panel().getAccessibilityHandler()->getChildren())
        {
            auto* value = child->getValueInterface();
            const auto role = child->getRole();
            lines.add (child->getTitle() + " | "
                       + (role == juce::AccessibilityRole::slider ? "slider" : role == juce::AccessibilityRole::image ? "image" : "button")
                       + " | " + (value != nullptr ? value->getCurrentValueAsString() : juce::String()));
        }
        return lines.joinIntoString ("\n").toStdString();
    }

    /** Pumps the message loop until the picture shows the panel's design (it is read on a thread
        of its own). */
    bool pictureCaughtUp()
    {
        for (int i = 0; i < 400; ++i)
        {
            if (panel().getPicture().shownDesign() == panel().getDesign())
                return true;
            juce::Thread::sleep (25);
            pump();
        }
        return false;
    }

    Session session;
};
}

TEST_F (DesignPanelTest, RowsReadTheirNameAndValueWithUnitAndMoveTheDesign)
{
    sg::Design design;
    design.base = 5;
    design.springs = 3;
    design.lengthMs = 28.0;
    design.tensionKHz = 4.1;
    design.dispersion = 0.72;
    design.decaySec = 2.4;
    design.damping = 0.6;
    design.dripDb = 3.0;
    design.width = 0.45;
    session.processor->setDesign (design);
    pump();

    auto* button = session.window().getDesignButton().getAccessibilityHandler();
    ASSERT_NE (button, nullptr);
    ASSERT_TRUE (button->getActions().invoke (juce::AccessibilityActionType::press));
    pump();
    ASSERT_TRUE (panel().isVisible());

    auto& dialog = *panel().getAccessibilityHandler();
    EXPECT_EQ (dialog.getRole(), juce::AccessibilityRole::dialogWindow);
    EXPECT_EQ (dialog.getTitle(), "Spring design");
    EXPECT_EQ (dialog.getDescription(), "Built on " + session.window().getResponseList().getItemText (5).upToFirstOccurrenceOf (" *", false, false));
    EXPECT_EQ (rows(), "Springs | slider | 3 springs\n"
                       "Length | slider | 28.0 ms\n"
                       "Tension | slider | 4.10 kHz\n"
                       "Dispersion | slider | 0.72\n"
                       "Decay | slider | 2.4 s\n"
                       "Damping | slider | 0.60\n"
                       "Drip | slider | +3.0 dB\n"
                       "Width | slider | 45 %\n"
                       "Response picture | image | \n"
                       "Revert | button | \n"
                       "Done | button | ");

    // A screen reader's value (typed with its unit or set as a number) reaches the design
    // that plays; ends and signs read as shown.
    struct Case { const char* title; const char* typed; double number; const char* shown; std::function<double (const sg::Design&)> played; };
    const Case cases[] = {
        { "Springs", "1", 0, "1 spring", [] (const sg::Design& d) { return (double) d.springs; } },
        { "Springs", nullptr, 9.0, "4 springs", [] (const sg::Design& d) { return (double) d.springs; } },
        { "Length", "41.5 ms", 0, "41.5 ms", [] (const sg::Design& d) { return d.lengthMs; } },
        { "Tension", nullptr, 2.5, "2.50 kHz", [] (const sg::Design& d) { return d.tensionKHz; } },
        { "Dispersion", "0.6", 0, "0.60", [] (const sg::Design& d) { return d.dispersion; } },
        { "Decay", nullptr, 6.0, "6.0 s", [] (const sg::Design& d) { return d.decaySec; } },
        { "Damping", nullptr, 0.25, "0.25", [] (const sg::Design& d) { return d.damping; } },
        { "Drip", "-4.5 dB", 0, "-4.5 dB", [] (const sg::Design& d) { return d.dripDb; } },
        { "Drip", nullptr, -0.01, "0.0 dB", [] (const sg::Design& d) { return d.dripDb; } },
        { "Width", "80 %", 0, "80 %", [] (const sg::Design& d) { return d.width * 100.0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        juce::AccessibilityValueInterface* value = nullptr;
        for (auto* child : dialog.getChildren())
            if (child->getTitle() == c.title)
                value = child->getValueInterface();
        ASSERT_NE (value, nullptr);

        if (c.typed != nullptr)
            value->setValueAsString (c.typed);
        else
            value->setValue (c.number);
        EXPECT_EQ (value->getCurrentValueAsString(), c.shown);

        const auto played = session.processor->getDesign();
        ASSERT_TRUE (played.has_value());
        EXPECT_NEAR (c.played (*played), value->getCurrentValueAsString().retainCharacters ("-0123456789.").getDoubleValue(), 0.051);
        EXPECT_EQ (played->base, 5);
    }
}

TEST_F (DesignPanelTest, KeyboardOpensWalksStepsAndEscapeReturnsToTheList)
{
    // The limit of 30 makes an unreachable button fail the assertion below instead of looping
    // forever.
    for (int i = 0; i < 30 && focusedTitle() != "Design"; ++i)
        press (juce::KeyPress::tabKey);
    ASSERT_EQ (focusedTitle(), "Design");
    EXPECT_EQ (session.window().getDesignButton().getExplicitFocusOrder(),
               session.window().getNextResponseButton().getExplicitFocusOrder() + 1) << "right after the list's arrows";

    press (juce::KeyPress::returnKey);
    ASSERT_TRUE (panel().isVisible());
    EXPECT_EQ (focusedTitle(), "Springs");

    // Tab goes round the panel in its order and stays inside it.
    juce::StringArray order;
    // Ten presses for ten controls: starting on Springs, the last must come back to Springs, which
    // shows the wrap.
    for (int i = 0; i < 10; ++i)
    {
        press (juce::KeyPress::tabKey);
        order.add (focusedTitle());
    }
    EXPECT_EQ (order.joinIntoString (", ").toStdString(),
               "Length, Tension, Dispersion, Decay, Damping, Drip, Width, Revert, Done, Springs");

    // The keys move the focused row; each move plays.
    const auto base = sg::designOf (sg::catalogue()[23]);
    // Home comes first so that End has to move the value; only the result of End is checked.
    press (juce::KeyPress::homeKey);
    press (juce::KeyPress::endKey);
    ASSERT_TRUE (session.processor->getDesign().has_value());
    EXPECT_EQ (session.processor->getDesign()->springs, 4);
    press (juce::KeyPress::leftKey);
    EXPECT_EQ (session.processor->getDesign()->springs, 3);
    // Tab moves from Springs to Length, so the next keys change the length while the spring count
    // stays at 3.
    press (juce::KeyPress::tabKey);
    press (juce::KeyPress::rightKey);
    EXPECT_NEAR (session.processor->getDesign()->lengthMs, base.lengthMs + 0.35, 1e-9);
    press (juce::KeyPress::pageDownKey);
    // Page Down takes off 3.5, ten times the arrow's 0.35, leaving the length 3.15 below the
    // catalogue's. The 1e-9 tolerance means the stored value is not rounded to the one decimal
    // shown.
    EXPECT_NEAR (session.processor->getDesign()->lengthMs, base.lengthMs + 0.35 - 3.5, 1e-9);
    EXPECT_EQ (session.window().getResponseList().getText(), "HR-12 *");

    // Escape closes; the keyboard is back on the response list, which Return opens as before.
    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (focusedTitle(), "Response");

    // Revert and Done by keyboard: the focus lands on the list again.
    for (int i = 0; i < 30 && focusedTitle() != "Design"; ++i)
        press (juce::KeyPress::tabKey);
    // Space opens the panel this time, where Return did before.
    press (juce::KeyPress::spaceKey);
    ASSERT_TRUE (panel().isVisible());
    // Going backwards from the first row wraps to the last control, so two presses reach Revert.
    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier); // Done
    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier); // Revert
    EXPECT_EQ (focusedTitle(), "Revert");
    press (juce::KeyPress::returnKey);
    // Reverting leaves no design at all rather than one equal to the catalogue's, and the list
    // entry loses its " *".
    EXPECT_FALSE (session.processor->getDesign().has_value());
    EXPECT_EQ (session.window().getResponseList().getText(), "HR-12");
    // Done follows Revert in the tab order, so one Tab reaches it.
    press (juce::KeyPress::tabKey);
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (focusedTitle(), "Response");
}

// The picture of the designed response and what it says to a screen reader: numbers measured
// from the response (the entry's when the panel opens on it, the design's after every move).
TEST_F (DesignPanelTest, PictureReadsTheDesignedResponseInNumbers)
{
    auto* button = session.window().getDesignButton().getAccessibilityHandler();
    ASSERT_NE (button, nullptr);
    ASSERT_TRUE (button->getActions().invoke (juce::AccessibilityActionType::press));
    pump();
    ASSERT_TRUE (panel().isVisible());
    ASSERT_TRUE (pictureCaughtUp());

    auto& picture = panel().getPicture();
    auto* handler = picture.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::image);
    EXPECT_EQ (handler->getTitle(), "Response picture");
    EXPECT_EQ (handler->getDescription(), picture.getReading().describe());
    EXPECT_TRUE (handler->getDescription().matchesWildcard ("Echoes every * ms, decays in * s, chirps up to * kHz", false))
        << handler->getDescription();
    EXPECT_TRUE (picture.getReading().picture.isValid());

    // HR-12 as the catalogue has it: echoes every round trip of its first spring, its decay, its band.
    const auto base = sg::designOf (sg::catalogue()[23]);
    ASSERT_EQ (panel().getDesign(), base);
    EXPECT_NEAR (picture.getReading().echoMs, 2.0 * base.lengthMs + 0.3, 0.03 * 2.0 * base.lengthMs);
    EXPECT_NEAR (picture.getReading().decaySec, base.decaySec, 0.1 * base.decaySec);
    EXPECT_NEAR (picture.getReading().topKHz, 4.4, 0.6);

    // Each move is read again: longer echoes, a lower band, a longer decay.
    struct Move { int row; double value; std::function<double (const DesignPicture::Reading&)> read; double expected, tolerance; };
    const Move moves[] = {
        { 1, 40.0, [] (const DesignPicture::Reading& r) { return r.echoMs; }, 80.3, 2.4 },
        { 2, 2.5, [] (const DesignPicture::Reading& r) { return r.topKHz; }, 2.7, 0.4 },
        { 4, 4.0, [] (const DesignPicture::Reading& r) { return r.decaySec; }, 4.0, 0.4 },
    };
    for (const auto& move : moves)
    {
        SCOPED_TRACE (move.row);
        panel().control (move.row).setValue (move.value, juce::sendNotificationSync);
        ASSERT_TRUE (pictureCaughtUp());
        EXPECT_NEAR (move.read (picture.getReading()), move.expected, move.tolerance);
        EXPECT_EQ (handler->getDescription(), picture.getReading().describe());
    }
}

/*
 * Checks the editor's outer behaviour: where its settings are kept, how its size is chosen and
 * restored, and whether each control is tied to the right parameter. Tests that open a Session
 * write the stored width first, because the editor takes its size from it on opening. The window
 * inside keeps a design size of 1826 by 1018 and is scaled to the editor by a transform, so the
 * control positions used here are design coordinates.
 */
#include "EditorHarness.h"

using namespace EditorHarness;

TEST (EditorShell, SettingsFileLivesInTheUserConfigFolder)
{
    const auto expected = scratch.getChildFile (".config/Ondrel Audio/Quillon/Quillon.settings");
    EXPECT_EQ (SettingsFile::location().getFullPathName(), expected.getFullPathName());
}

TEST (EditorShell, OpensAtTheStoredWidthWithinLimitsKeepingTheRatio)
{
    struct Case { juce::var stored; int width; int height; };
    // A missing value gives the default of 1018; the others are held between half of that, 509,
    // and one and a half times it, 1527. The height is width * 1018 / 1826 with the fraction
    // dropped: 1018 gives 567.5 and so 567, and 509 gives 283.8 and so 283.
    const Case cases[] = {
        { juce::var(), 1018, 567 },
        { 1200.0, 1200, 669 },
        { 3000, 1527, 851 },
        { 100, 509, 283 },
        { "not a number", 509, 283 }, // reads as 0, pulled up to the minimum
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        writeSettingsWidth (c.stored);

        Session session;
        auto& editor = session.open();
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);

        auto& window = session.window();
        // getBounds() ignores the transform and so shows the design size, while
        // getBoundsInParent() below includes it and must match the editor's width.
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (0, 0, 1826, 1018));
        EXPECT_FLOAT_EQ (window.getTransform().mat00, (float) c.width / 1826.0f);
        EXPECT_EQ (window.getBoundsInParent().getWidth(), c.width);
    }
}

TEST (EditorShell, WidthSurvivesClosingAndReopeningInAnotherInstance)
{
    writeSettingsWidth ({});
    {
        // The inner scope destroys the first instance and its editor before the second is made, so
        // the second has to find the width in what was stored.
        Session first;
        auto& editor = first.open();
        EXPECT_EQ (editor.getWidth(), 1018);
        editor.setSize (1300, AudioPluginAudioProcessorEditor::heightFor (1300));
    }
    EXPECT_TRUE (SettingsFile::location().existsAsFile());

    Session second;
    auto& editor = second.open();
    EXPECT_EQ (editor.getWidth(), 1300);
    EXPECT_EQ (editor.getHeight(), AudioPluginAudioProcessorEditor::heightFor (1300));
}

TEST (EditorShell, EveryParameterMovesWithItsControl)
{
    writeSettingsWidth ({});
    Session session;
    session.open();
    auto& window = session.window();

    auto findControl = [&window] (auto predicate) -> juce::Component* {
        for (auto* child : window.getChildren())
            if (predicate (*child))
                return child;
        return nullptr;
    };

    for (const auto* id : ParameterIDs::all)
    {
        SCOPED_TRACE (id);
        auto* parameter = session.processor->parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr);

        // Made a juce::String so that the comparisons below look at the text; comparing two plain
        // char pointers would compare addresses.
        const juce::String pid (id);
        const auto isButton = pid == ParameterIDs::bypass || pid == ParameterIDs::modulate || pid == ParameterIDs::hifi;
        juce::Component* control = nullptr;

        if (isButton)
        {
            // The three switches sit at fixed places; find them by where they are.
            const auto where = pid == ParameterIDs::bypass ? juce::Rectangle<int> (99, 56, 154, 58)
                             : pid == ParameterIDs::modulate ? juce::Rectangle<int> (278, 56, 154, 58)
                                                             : juce::Rectangle<int> (1463, 405, 115, 115);
            control = findControl ([&] (juce::Component& c) { return c.getBounds() == where; });
        }
        else
        {
            // Knobs carry their parameter's ID as component ID, which is also how the next test
            // recognises them.
            control = findControl ([&] (juce::Component& c) { return c.getComponentID() == pid; });
        }
        ASSERT_NE (control, nullptr);

        // getValue() is normalised to 0 to 1, so 0.5 is the middle of the travel whatever the
        // parameter's unit. A knob already at 1 could not move further up and would look
        // unconnected.
        const auto before = parameter->getValue();
        // Drag down for knobs that start at their top, up for the others.
        pressAndRelease (*control, isButton ? 0.0f : (before > 0.5f ? -60.0f : 60.0f));
        EXPECT_NE (parameter->getValue(), before);
    }
}

TEST (EditorShell, HostFindsTheParameterUnderEachKnobAndNoneUnderButtons)
{
    writeSettingsWidth ({});
    Session session;
    auto& editor = session.open();
    auto& window = session.window();

    const std::pair<const char*, int> knobs[] = {
        { "Input Gain", 1 }, { "Output Gain", 2 }, { "Decay", 3 }, { "Mix", 4 },
        { "Pre Delay", 5 }, { "Lowpass", 6 }, { "Highpass", 7 }, { "Drive", 10 },
    };

    int knobsFound = 0;
    for (auto* child : window.getChildren())
    {
        // -1 stands for "no parameter" and remains the expected answer for each child whose ID is
        // not in the table, such as buttons and labels.
        int expected = -1;
        for (const auto& [id, index] : knobs)
            if (child->getComponentID() == id)
                expected = index, ++knobsFound;

        EXPECT_EQ (editor.getControlParameterIndex (*child), expected) << child->getComponentID();
    }
    // The loop visits only children that exist, so a knob missing from the window would not fail
    // it; the count does.
    EXPECT_EQ (knobsFound, 8);
}

TEST (EditorShell, HiddenToggleShowsAndHidesTheVersion)
{
    writeSettingsWidth ({});
    Session session;
    session.open();
    auto& window = session.window();

    EXPECT_FALSE (window.getVersionLabel().isVisible());
    EXPECT_EQ (window.getVersionLabel().getText(), "v1.0.0");
    // Invisible over the background picture (only a keyboard-focus outline would show).
    auto& toggle = window.getVersionToggle();
    // The snapshot holds the toggle alone, without the picture behind it, so anything it paints
    // shows up as a pixel with alpha above 0.
    const auto picture = toggle.createComponentSnapshot (toggle.getLocalBounds(), false, 1.0f);
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            ASSERT_EQ (picture.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

    pressAndRelease (window.getVersionToggle());
    EXPECT_TRUE (window.getVersionLabel().isVisible());
    pressAndRelease (window.getVersionToggle());
    EXPECT_FALSE (window.getVersionLabel().isVisible());
}

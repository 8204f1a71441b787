#pragma once

#include "editor/PluginEditor.h"
#include "presets/SettingsFile.h"
#include "processor/PluginProcessor.h"

#include "../support/MessagePump.h"

#include <gtest/gtest.h>

namespace EditorHarness
{
extern juce::File scratch;

/** Delivers everything that is queued, so asynchronous selections reach their handlers. */
inline void pump()
{
    for (int i = 0; i < 1000 && testing_support::dispatchNextMessage(); ++i)
    {
    }
}

inline juce::File presetRoot() { return PresetManager::defaultPresetRoot(); }

/** Delivers messages for a while, window-system events included: a new window needs a moment
    to be mapped and focused. */
inline void settle (int milliseconds = 300)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
    {
        pump();
        juce::Thread::sleep (5);
    }
}

/** A processor with a sample rate (so response loads take effect at once) and its editor. */
struct Session
{
    Session()
    {
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
    }
    ~Session() { close(); }

    AudioPluginAudioProcessorEditor& open()
    {
        close();
        editor.reset (static_cast<AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        return *editor;
    }

    void close()
    {
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    MainWindow& window() { return editor->getMainWindow(); }

    /** Puts the open editor in a window of its own. JUCE builds the accessibility tree and
        moves the keyboard focus only for what is on screen (a virtual display under CTest). */
    void show()
    {
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        editor->toFront (true);
        settle();
    }

    /** A key as the window system delivers it: to the focused control, then up its parents. */
    void press (const juce::KeyPress& key)
    {
        editor->getPeer()->handleKeyPress (key);
        pump();
    }

    juce::var selectedResponse() const { return processor->parameters.state.getProperty ("SelectedIR"); }

    std::unique_ptr<AudioPluginAudioProcessor> processor = std::make_unique<AudioPluginAudioProcessor>();
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};

inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                                    bool dragged, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &target, now, downPosition, now, 1, dragged);
}

/** Press in the middle of the control, optionally drag upwards, release. */
inline void pressAndRelease (juce::Component& target, float dragUp = 0.0f)
{
    const auto centre = target.getLocalBounds().getCentre().toFloat();
    const auto end = centre.translated (0.0f, -dragUp);
    target.mouseDown (mouseEvent (target, centre, centre, false));
    if (dragUp != 0.0f)
        target.mouseDrag (mouseEvent (target, end, centre, true));
    target.mouseUp (mouseEvent (target, end, centre, dragUp != 0.0f, juce::ModifierKeys()));
}

inline void clickAt (juce::Component& target, juce::Point<int> position)
{
    const auto p = position.toFloat();
    target.mouseDown (mouseEvent (target, p, p, false));
}

inline void writeSettingsWidth (const juce::var& width)
{
    auto file = SettingsFile::location();
    file.deleteFile();
    if (width.isVoid())
        return;

    juce::PropertiesFile settings (file, SettingsFile::options());
    settings.setValue (SettingsFile::widthKey, width);
    settings.saveIfNeeded();
}
}

#include "PluginEditor.h"

#include "presets/SettingsFile.h"
#include "processor/PluginProcessor.h"

#include <iterator>

AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& p)
    : AudioProcessorEditor (&p),
      processorRef (p),
      settings (std::make_unique<juce::PropertiesFile> (SettingsFile::location(), SettingsFile::options())),
      mainWindow (p),
      verticalBlank (this, [this] { lastVerticalBlank = juce::Time::getMillisecondCounter(); })
{
    addAndMakeVisible (mainWindow);

    const auto width = settings->getIntValue (SettingsFile::widthKey, SettingsFile::defaultWidth);

    getConstrainer()->setFixedAspectRatio (aspectRatio);
    setSize (width, heightFor (width));
    setResizable (true, true);
    // Passes the current bounds through the constrainer: an out-of-range width comes back in range.
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // JUCE 7's constrainer rounds the height (1018 wide would open 568 high); keep the
    // truncating rule above for the opening size, as the limits themselves follow it.
    setSize (getWidth(), heightFor (getWidth()));

    // Focused itself when the host window is activated (no control is, so Space and the arrows
    // still reach the host); Tab from here enters the window.
    setWantsKeyboardFocus (true);

    startTimerHz (60);

    // The corner resizer works with the mouse only; screen readers see the window's content.
    for (auto* child : getChildren())
        if (child != &mainWindow)
            child->setAccessible (false);
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    settings->setValue (SettingsFile::widthKey, static_cast<double> (getWidth()));
}

int AudioPluginAudioProcessorEditor::heightFor (int width) noexcept
{
    return static_cast<int> (static_cast<float> (width) / static_cast<float> (aspectRatio));
}

void AudioPluginAudioProcessorEditor::resized()
{
    mainWindow.setBounds (0, 0, MainWindow::designWidth, MainWindow::designHeight);
    mainWindow.setTransform (juce::AffineTransform::scale (static_cast<float> (getWidth())
                                                           / static_cast<float> (MainWindow::designWidth)));
}

bool AudioPluginAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Tab on a control is JUCE's own focus move, which this must not take over.
    if (! hasKeyboardFocus (false) || key.getKeyCode() != juce::KeyPress::tabKey)
        return false;

    mainWindow.focusFromOutside (! key.getModifiers().isShiftDown());
    return true;
}

void AudioPluginAudioProcessorEditor::timerCallback()
{
    // JUCE 7's Windows windows keep every repaint until the display reports a vertical blank,
    // and some systems report none (Wine, where no DXGI output matches the monitor): then a
    // focus outline, a moved knob or a meter would never be drawn. While the blanks are
    // missing, this stands in for them.
    constexpr juce::uint32 blanksMissingAfter = 100; // ms, six frames at 60 Hz
    if (juce::Time::getMillisecondCounter() - lastVerticalBlank < blanksMissingAfter)
        return;

    if (auto* peer = getPeer())
    {
        mainWindow.refreshIndicators();
        peer->performAnyPendingRepaintsNow();
    }
}

std::unique_ptr<juce::AccessibilityHandler> AudioPluginAudioProcessorEditor::createAccessibilityHandler()
{
    // Only a frame round the "Quillon" group: screen readers skip it, so the window's
    // activation, which focuses it, is announced as the window itself and not as a nameless
    // element.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}

int AudioPluginAudioProcessorEditor::getControlParameterIndex (juce::Component& component)
{
    const auto id = component.getComponentID();
    if (id.isEmpty())
        return -1;

    for (int i = 0; i < static_cast<int> (std::size (ParameterIDs::all)); ++i)
        if (id == ParameterIDs::all[i])
            return i;

    return -1;
}

/*
 * Keeps one flag for whether the keyboard is in use and draws the outline that depends on it. The
 * flag is a plain bool and its changes repaint components, so it belongs to the message thread.
 */
#include "FocusRing.h"

namespace
{
// One keyboard focus exists per process, so one switch is enough for every open editor.
bool keyboardInUse = false;

void setKeyboardInUse (bool inUse)
{
    if (keyboardInUse == inUse)
        return;

    keyboardInUse = inUse;
    // The focus has not moved here, so no focus callback would repaint the control.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->repaint();
}
}

void FocusRing::keyboardUsed() { setKeyboardInUse (true); }
void FocusRing::mouseUsed() { setKeyboardInUse (false); }

bool FocusRing::isKeyboardInUse() { return keyboardInUse; }

bool FocusRing::isShownFor (const juce::Component& component)
{
    return keyboardInUse && component.hasKeyboardFocus (false);
}

void FocusRing::focusChanged (juce::Component& component, juce::Component::FocusChangeType cause)
{
    if (cause == juce::Component::focusChangedByTabKey)
        keyboardUsed();
    // Runs for gain and loss alike, so the control left behind erases its outline.
    component.repaint();
}

void FocusRing::draw (juce::Graphics& g, juce::Rectangle<float> area, bool round)
{
    const auto ring = [&g, round] (juce::Rectangle<float> r, float width, juce::Colour colour) {
        g.setColour (colour);
        if (round)
            g.drawEllipse (r, width);
        else
            g.drawRoundedRectangle (r, 2.0f * outerWidth, width);
    };

    // Strokes are centred on their path, hence the half widths: amber covers 0 to 6 pixels from
    // the edge, brown 6 to 9.
    ring (area.reduced (outerWidth * 0.5f), outerWidth, outer);
    ring (area.reduced (outerWidth + innerWidth * 0.5f), innerWidth, inner);
}

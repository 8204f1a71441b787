/*
 * Gives knobs, buttons and selectors keyboard control and a description for screen readers. Keys
 * and accessibility actions end in the same calls: a knob's changes pass through
 * moveParameterTo(), which limits them and tells the host, while buttons and selectors use JUCE's
 * own click and popup. A key handler returns true only for a key it used, so the others remain
 * available to parent components, and it reports to FocusRing only then. The accessibility classes
 * hold references to their controls, which must outlive them.
 */
#include "Controls.h"

namespace
{
// Ctrl is tested besides Command because they are separate keys on macOS. Shift is left out, since
// it selects the knob's fine step.
bool hasCommandModifier (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown();
}

bool isPressKey (const juce::KeyPress& key)
{
    return ! hasCommandModifier (key)
           && (key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey);
}

// Speaks to assistive technology in the parameter's own units, while the knob moves in 0 to 1; the
// conversions here go through the parameter's range.
class KnobValue : public juce::AccessibilityValueInterface
{
public:
    explicit KnobValue (ParameterKnob& k) : knob (k), parameter (k.getParameter()) {}

    bool isReadOnly() const override { return false; }

    double getCurrentValue() const override { return parameter.convertFrom0to1 (parameter.getValue()); }
    juce::String getCurrentValueAsString() const override { return parameter.getCurrentValueAsText(); }

    void setValue (double newValue) override
    {
        knob.moveParameterTo (parameter.convertTo0to1 (static_cast<float> (newValue)));
    }

    // The parameter's own text parsing, the same a host's text entry gets.
    void setValueAsString (const juce::String& text) override { knob.moveParameterTo (parameter.getValueForText (text)); }

    AccessibleValueRange getRange() const override
    {
        const auto& range = parameter.getNormalisableRange();
        // arrowStep is a fraction of the full travel, so it is scaled by the width of the range: a
        // range from -20 to 20 gives 40 times arrowStep. Without skew this equals one arrow key
        // press.
        return { { range.start, range.end }, (range.end - range.start) * ParameterKnob::arrowStep };
    }

private:
    ParameterKnob& knob;
    juce::RangedAudioParameter& parameter;
};

// Role and actions are fixed at construction from isToggleable(), so a button must be made
// toggleable before its handler is created. The checked state is read afresh at each query.
class ButtonHandler : public juce::AccessibilityHandler
{
public:
    explicit ButtonHandler (juce::Button& b)
        : AccessibilityHandler (b, b.isToggleable() ? juce::AccessibilityRole::toggleButton : juce::AccessibilityRole::button,
                                actionsFor (b)),
          button (b)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        auto state = AccessibilityHandler::getCurrentState();
        if (button.isToggleable())
        {
            state = state.withCheckable();
            if (button.getToggleState())
                state = state.withChecked();
        }
        return state;
    }

private:
    static juce::AccessibilityActions actionsFor (juce::Button& b)
    {
        auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [&b] { b.triggerClick(); });
        // Sets the state directly and notifies, so listeners hear of the change as they would
        // after a click.
        if (b.isToggleable())
            actions.addAction (juce::AccessibilityActionType::toggle,
                               [&b] { b.setToggleState (! b.getToggleState(), juce::sendNotification); });
        return actions;
    }

    juce::Button& button;
};

class SelectorHandler : public juce::AccessibilityHandler
{
public:
    explicit SelectorHandler (juce::ComboBox& b)
        : AccessibilityHandler (b, juce::AccessibilityRole::comboBox,
                                juce::AccessibilityActions()
                                    .addAction (juce::AccessibilityActionType::press, [&b] { b.showPopup(); })
                                    .addAction (juce::AccessibilityActionType::showMenu, [&b] { b.showPopup(); }),
                                { std::make_unique<ReadOnlyText> ([&b] {
                                      // With nothing selected the index is -1, and the placeholder
                                      // text is read out instead of an empty value.
                                      return b.getSelectedItemIndex() >= 0 ? b.getText() : b.getTextWhenNothingSelected();
                                  }) }),
          box (b)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // Open or closed is asked of the box each time, so the state also follows a popup opened
        // with the mouse.
        const auto state = AccessibilityHandler::getCurrentState().withExpandable();
        return box.isPopupActive() ? state.withExpanded() : state.withCollapsed();
    }

private:
    juce::ComboBox& box;
};
}

//==============================================================================
ParameterKnob::ParameterKnob (juce::RangedAudioParameter& parameterToControl)
    : parameter (parameterToControl)
{
    setTitle (parameter.getName (64));
    setWantsKeyboardFocus (true);
    // Clicks leave the keyboard focus where it was, so a click never makes Space or the arrows
    // reach a control instead of the host.
    setMouseClickGrabsKeyboardFocus (false);
}

void ParameterKnob::moveParameterTo (double normalisedValue)
{
    // Limited and narrowed to float before the comparison, so a step past the end, such as 1.0
    // plus arrowStep, becomes exactly 1.0 and counts as no change.
    const auto target = static_cast<float> (juce::jlimit (0.0, 1.0, normalisedValue));
    if (target == parameter.getValue())
        return;

    // The gesture brackets the change so that a host recording automation sees one complete edit.
    // The early return above spares it empty ones.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (target);
    parameter.endChangeGesture();
}

// Works on the normalised value, so a step covers the same share of the travel whatever the
// parameter's units. A recognised key counts as used even at the end of the range, so holding an
// arrow there does not start to reach the host.
bool ParameterKnob::keyPressed (const juce::KeyPress& key)
{
    if (hasCommandModifier (key))
        return false;

    const auto current = static_cast<double> (parameter.getValue());
    const auto step = key.getModifiers().isShiftDown() ? fineStep : arrowStep;
    const auto code = key.getKeyCode();
    double target = 0.0;

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        target = current + step;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        target = current - step;
    else if (code == juce::KeyPress::pageUpKey)
        target = current + pageStep;
    else if (code == juce::KeyPress::pageDownKey)
        target = current - pageStep;
    else if (code == juce::KeyPress::homeKey)
        target = 0.0;
    else if (code == juce::KeyPress::endKey)
        target = 1.0;
    else
        return false;

    FocusRing::keyboardUsed();
    moveParameterTo (target);
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> ParameterKnob::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<KnobValue> (*this) });
}

//==============================================================================
PictureButton::PictureButton (const juce::String& name)
    : WithFocusRing (name)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

bool PictureButton::keyPressed (const juce::KeyPress& key)
{
    if (! isPressKey (key) || ! isEnabled())
        return false;

    FocusRing::keyboardUsed();
    // JUCE delivers this click asynchronously, so the button's callback has not yet run when the
    // key is reported as used.
    triggerClick();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> PictureButton::createAccessibilityHandler()
{
    return std::make_unique<ButtonHandler> (*this);
}

//==============================================================================
Selector::Selector()
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

void Selector::showPopup()
{
    // The menu is a copy of these items; only the shown one carries the action, which runs
    // however that item is chosen, after the box has (not) changed its selection.
    const auto shown = getSelectedId();
    // The action runs once the menu has closed, by which time the editor may have deleted this
    // box; the safe pointer is then null.
    juce::Component::SafePointer<Selector> self (this);

    for (juce::PopupMenu::MenuItemIterator it (*getRootMenu(), true); it.next();)
    {
        auto& item = it.getItem();
        // Separators and headings have ID 0 and cannot be chosen. This also covers an empty
        // selection, where shown is 0 and no item may get the action.
        if (item.itemID == 0)
            continue;

        // The items persist between openings, so old actions must be cleared: if 3 was shown last
        // time and 5 is now, 3 loses its action and 5 gains one.
        if (item.itemID == shown)
            item.action = [self] {
                if (self != nullptr && self->onChosenAgain != nullptr)
                    self->onChosenAgain();
            };
        else
            item.action = nullptr;
    }

    ComboBox::showPopup();
}

bool Selector::keyPressed (const juce::KeyPress& key)
{
    if (isPressKey (key))
    {
        FocusRing::keyboardUsed();
        // JUCE's box opens (asynchronously, once) on Return; Space does the same here.
        return ComboBox::keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    // The modifier test comes first, so the box never sees, and cannot act on, a key combination
    // meant for the host.
    if (hasCommandModifier (key) || ! ComboBox::keyPressed (key))
        return false;

    FocusRing::keyboardUsed();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> Selector::createAccessibilityHandler()
{
    return std::make_unique<SelectorHandler> (*this);
}

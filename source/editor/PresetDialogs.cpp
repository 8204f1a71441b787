/*
 * Builds two full-window overlays, one asking for a preset name and one confirming a deletion.
 * Both draw a background picture at the origin and place their controls at fixed design
 * coordinates, leaving scaling to the editor's transform. The ways of closing them handled here go
 * through setVisible (false), where the base class passes the keyboard focus on before hiding.
 * Nothing is saved or deleted here: the button actions are installed from outside through onClick.
 */
#include "PresetDialogs.h"

#include "FocusRing.h"

#include <BinaryData.h>

namespace
{
// Both resized() methods repeat this width as the literal 1023, so the three have to change
// together.
constexpr int panelWidth = 1023;
constexpr int panelHeight = 628;
}

// Whole-number centring: an 1826 by 1018 dialog gives x = 803 / 2 = 401 and y = 390 / 2 = 195. A
// dialog smaller than the panel gets a negative origin.
juce::Rectangle<int> PresetDialog::panelBounds (int dialogWidth, int dialogHeight) noexcept
{
    return { (dialogWidth - panelWidth) / 2, (dialogHeight - panelHeight) / 2, panelWidth, panelHeight };
}

//==============================================================================
PresetDialogBase::PresetDialogBase (const juce::String& title, const juce::String& text, bool escapeClosesIt)
    : escapeCloses (escapeClosesIt)
{
    setTitle (title);
    setDescription (text);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

// The order matters: once hidden, the dialog no longer holds the focus, so hasKeyboardFocus
// (true), which also counts its children, would fail. focusAfterClosing is a plain pointer and not
// owned, so its target must outlive its use here.
void PresetDialogBase::setVisible (bool shouldBeVisible)
{
    // Handed over before hiding, and only to a keyboard user: after a click, a focused button
    // would take the next Space from the host. Otherwise JUCE gives it back to the editor.
    if (! shouldBeVisible && focusAfterClosing != nullptr && FocusRing::isKeyboardInUse() && hasKeyboardFocus (true)
        && focusAfterClosing->isShowing())
        focusAfterClosing->grabKeyboardFocus();

    Component::setVisible (shouldBeVisible);
}

bool PresetDialogBase::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;

    // Taken either way, so that Escape never reaches the controls beneath a dialog.
    if (escapeCloses)
    {
        // Called before hiding, because setVisible asks FocusRing whether the keyboard is in use
        // when it decides about the focus.
        FocusRing::keyboardUsed();
        setVisible (false);
    }
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> PresetDialogBase::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::dialogWindow);
}

//==============================================================================
SaveWindow::SaveWindow()
    : PresetDialogBase ("Save preset", prompt, false),
      juce::ComponentMovementWatcher (this),
      background (EditorAssets::image (BinaryData::save_user_preset_window_png, BinaryData::save_user_preset_window_pngSize)),
      saveImage (EditorAssets::image (BinaryData::save_button_png, BinaryData::save_button_pngSize)),
      cancelImage (EditorAssets::image (BinaryData::cancel_button_png, BinaryData::cancel_button_pngSize))
{
    // The field, the buttons and the label look up their style through this parent.
    setLookAndFeel (&style);

    nameField.setFont (style.getFont().withHeight (33.0f));
    nameField.setJustification (juce::Justification::centred);
    nameField.setIndents (nameField.getLeftIndent(), 0);
    // Zero means no length limit; setMaximumNameLength() can set one later.
    nameField.setInputRestrictions (0, allowedCharacters);
    nameField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    nameField.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    nameField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    // Whatever SAVE does at the time of the key press.
    nameField.onReturnKey = [this] {
        // onClick is empty until it is installed, and calling an empty std::function throws.
        if (saveButton.onClick)
            saveButton.onClick();
    };
    nameField.onTextChange = [this] { clearReason(); };
    nameField.setTitle ("Name your preset"); // the words above the field
    saveButton.setTitle ("Save");
    cancelButton.setTitle ("Cancel");

    EditorAssets::setButtonPicture (saveButton, saveImage);
    EditorAssets::setButtonPicture (cancelButton, cancelImage);

    // Dark red on the cream panel, as large as the field's own text so it reads at the
    // smallest window size too.
    reason.setFont (style.getFont().withHeight (33.0f));
    reason.setJustificationType (juce::Justification::centred);
    reason.setColour (juce::Label::textColourId, juce::Colour (0xffa3231b));
    // Full scale keeps JUCE from squeezing a long line to fit the width.
    reason.setMinimumHorizontalScale (1.0f);

    addAndMakeVisible (nameField);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    // Added hidden, since the label's visibility is also the flag that clearReason() tests.
    addChildComponent (reason);
}

// One call sets both restrictions, so the allowed characters must be passed again or they would be
// lost.
void SaveWindow::setMaximumNameLength (int characters)
{
    nameField.setInputRestrictions (characters, allowedCharacters);
}

void SaveWindow::showReason (const juce::String& why)
{
    reason.setText (why, juce::dontSendNotification);
    reason.setTitle (why);
    reason.setVisible (true);
    setDescription (why);
    nameField.setDescription (why);
    juce::AccessibilityHandler::postAnnouncement (why, juce::AccessibilityHandler::AnnouncementPriority::high);
}

// Runs on each text change, so it returns at once when no reason is showing. Otherwise it puts
// back the description given in the constructor.
void SaveWindow::clearReason()
{
    if (! reason.isVisible())
        return;

    reason.setVisible (false);
    reason.setText ({}, juce::dontSendNotification);
    setDescription (prompt);
    nameField.setDescription ({});
}

// Clearing on hide keeps an old reason from greeting the next opening; the typed name is left as
// it is.
void SaveWindow::visibilityChanged()
{
    PresetDialogBase::visibilityChanged();
    if (! isVisible())
        clearReason();
}

SaveWindow::~SaveWindow()
{
    // style is a member and dies before the Component base, so it is detached first; JUCE asserts
    // when a LookAndFeel is destroyed while still in use.
    setLookAndFeel (nullptr);
}

// Presses on the field and buttons go to those children. In an 1826 wide dialog a press at x = 400
// closes it, while x = 401 is already the panel.
void SaveWindow::mouseDown (const juce::MouseEvent& e)
{
    if (! PresetDialog::panelBounds (getWidth(), getHeight()).contains (e.getPosition()))
        setVisible (false);
}

void SaveWindow::paint (juce::Graphics& g)
{
    if (background.isValid())
        g.drawImageAt (background, 0, 0);
}

void SaveWindow::resized()
{
    saveButton.setBounds (665, 581, 227, 68);
    cancelButton.setBounds (934, 581, 227, 68);
    nameField.setBounds (648, 465, 530, 67);
    // Fills the gap between the field, ending at 465 + 67 = 532, and the buttons at 581, inset 40
    // from both panel edges.
    reason.setBounds (PresetDialog::panelBounds (getWidth(), getHeight()).getX() + 40, 532, 1023 - 80, 46);
}

// The watcher reports changes in whether the dialog is really on screen, including those caused by
// a parent. A component must be showing to take the focus.
void SaveWindow::componentVisibilityChanged()
{
    if (isShowing())
        nameField.grabKeyboardFocus();
}

//==============================================================================
DeleteWindow::DeleteWindow()
    : PresetDialogBase ("Delete preset", "This user preset will be removed", true),
      background (EditorAssets::image (BinaryData::delete_user_preset_window_png, BinaryData::delete_user_preset_window_pngSize)),
      deleteImage (EditorAssets::image (BinaryData::delete_button_png, BinaryData::delete_button_pngSize)),
      cancelImage (EditorAssets::image (BinaryData::cancel_button_png, BinaryData::cancel_button_pngSize))
{
    setLookAndFeel (&style);

    nameLabel.setFont (style.getFont().withHeight (40.0f).boldened());
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xff788e76));

    deleteButton.setTitle ("Delete");
    cancelButton.setTitle ("Cancel");
    EditorAssets::setButtonPicture (deleteButton, deleteImage);
    EditorAssets::setButtonPicture (cancelButton, cancelImage);

    addAndMakeVisible (nameLabel);
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (cancelButton);
}

DeleteWindow::~DeleteWindow()
{
    setLookAndFeel (nullptr);
}

void DeleteWindow::mouseDown (const juce::MouseEvent& e)
{
    if (! PresetDialog::panelBounds (getWidth(), getHeight()).contains (e.getPosition()))
        setVisible (false);
}

void DeleteWindow::paint (juce::Graphics& g)
{
    if (background.isValid())
        g.drawImageAt (background, 0, 0);
}

// The buttons share the save dialog's positions, so CANCEL stays in the same place in both.
void DeleteWindow::resized()
{
    deleteButton.setBounds (665, 581, 227, 68);
    cancelButton.setBounds (934, 581, 227, 68);
    nameLabel.setBounds ((getWidth() - 1023) / 2, 472, 1023, 75);
}

// Follows this component's own visible flag. Hiding also arrives here, and isShowing() then keeps
// the focus from being taken back.
void DeleteWindow::visibilityChanged()
{
    if (isShowing())
        cancelButton.grabKeyboardFocus();
}

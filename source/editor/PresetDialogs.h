#pragma once

#include "Styles.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Shared by both dialogs: a press on the dialog itself beside the centred panel closes it. */
namespace PresetDialog
{
    juce::Rectangle<int> panelBounds (int dialogWidth, int dialogHeight) noexcept;
}

/** What the two dialogs share for keyboard and screen-reader users: a dialog in the
    accessibility tree, Tab kept inside it, and on closing with the keyboard the focus back on
    `focusAfterClosing` (the button that opened it). Escape closes the delete dialog; the save
    dialog only closes through CANCEL or a click beside its panel, so a typed name is never
    dismissed by a stray Escape. */
class PresetDialogBase : public juce::Component
{
public:
    PresetDialogBase (const juce::String& title, const juce::String& text, bool escapeClosesIt);

    void setVisible (bool shouldBeVisible) override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Component* focusAfterClosing = nullptr;

private:
    const bool escapeCloses;
};

/** Full-window overlay asking for a user preset name. The main window installs what the
    SAVE and CANCEL buttons do; Return in the field does whatever SAVE does. A save that fails
    leaves it open with the typed name and one line saying why: on the panel, as the dialog's
    and the name field's description (so the focused field reads it out) and as an
    announcement. Typing or closing takes the line away. */
class SaveWindow : public PresetDialogBase,
                   private juce::ComponentMovementWatcher
{
public:
    SaveWindow();
    ~SaveWindow() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr const char* allowedCharacters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_ ";
    static constexpr const char* prompt = "Name your preset";

    void setMaximumNameLength (int characters);
    void showReason (const juce::String& why);
    void clearReason();
    juce::String getReason() const { return reason.getText(); }

    RotarySliderStyle<147> style;
    juce::TextEditor nameField;
    PictureButton saveButton { "SAVE" };
    PictureButton cancelButton { "CANCEL" };
    juce::Label reason;

    void visibilityChanged() override;

private:
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override;

    juce::Image background;
    juce::Image saveImage;
    juce::Image cancelImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveWindow)
};

/** Full-window overlay confirming the deletion of the current user preset. Opening it puts
    the keyboard focus on CANCEL, so a stray Return deletes nothing. */
class DeleteWindow : public PresetDialogBase
{
public:
    DeleteWindow();
    ~DeleteWindow() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    RotarySliderStyle<147> style;
    juce::Label nameLabel { "PRESETNAME", {} };
    PictureButton deleteButton { "DELETE" };
    PictureButton cancelButton { "CANCEL" };

private:
    juce::Image background;
    juce::Image deleteImage;
    juce::Image cancelImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeleteWindow)
};

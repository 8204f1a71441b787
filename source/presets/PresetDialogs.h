#pragma once

#include "editor/Styles.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Shared by both dialogs: a press on the dialog itself beside the centred panel closes it. */
namespace PresetDialog
{
    juce::Rectangle<int> panelBounds (int dialogWidth, int dialogHeight) noexcept;
}

/** Full-window overlay asking for a user preset name. The main window installs what the
    SAVE and CANCEL buttons do; Return in the field does whatever SAVE does. */
class SaveWindow : public juce::Component,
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

    RotarySliderStyle<147> style;
    juce::TextEditor nameField;
    juce::ImageButton saveButton { "SAVE" };
    juce::ImageButton cancelButton { "CANCEL" };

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

/** Full-window overlay confirming the deletion of the current user preset. */
class DeleteWindow : public juce::Component
{
public:
    DeleteWindow();
    ~DeleteWindow() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    RotarySliderStyle<147> style;
    juce::Label nameLabel { "PRESETNAME", {} };
    juce::ImageButton deleteButton { "DELETE" };
    juce::ImageButton cancelButton { "CANCEL" };

private:
    juce::Image background;
    juce::Image deleteImage;
    juce::Image cancelImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeleteWindow)
};

#pragma once

#include "DesignPicture.h"
#include "DesignSlider.h"
#include "PresetDialogs.h"

#include <springgen/Design.h>

#include <array>

/** Full-window overlay with the eight controls of a spring design, in the generator's panel
    order, a picture of the designed response beside them, and REVERT and DONE. The main window says what it shows (show) and what its moves and
    buttons do; the panel itself only turns rows into a design. Escape closes it like DONE. */
class DesignPanel : public PresetDialogBase
{
public:
    DesignPanel();

    static constexpr int numControls = 8;

    /** Shows `design` (built on the entry named `baseName`) without reporting a change. */
    void show (const quillon::springgen::Design& design, const juce::String& baseName);

    /** The design the rows show. */
    quillon::springgen::Design getDesign() const;

    /** Every move of a row, with the whole design. */
    std::function<void (const quillon::springgen::Design&)> onChange;

    DesignSlider& control (int index) { return *rows[(size_t) index]; }
    DesignPicture& getPicture() noexcept { return picture; }

    PictureButton revertButton { "REVERT" };
    PictureButton doneButton { "DONE" };

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    static juce::Rectangle<int> panelBounds (int width, int height) noexcept;

private:
    std::array<std::unique_ptr<DesignSlider>, numControls> rows;
    DesignPicture picture;
    int base = 0;
    juce::String baseName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesignPanel)
};

/*
 * Writes the editor's pictures as PNG files into a folder given on the command line. The folder
 * and the fonts are prepared first; then a table pairs file names with functions that paint one
 * picture, and a loop calls them in table order and saves the results. The exit status is 2 for a
 * missing argument and 1 for a folder, font or picture that fails.
 */
#include "Pictures.h"

#include <iostream>

// quillon-artgen OUTDIR: writes every picture of the editor into OUTDIR.
int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: quillon-artgen OUTDIR\n";
        return 2;
    }

    // A relative OUTDIR counts from the current directory; getChildFile takes an absolute path as
    // it stands.
    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    // A folder that already exists counts as success, so the tool can run again on the same one.
    if (! outDir.createDirectory())
    {
        std::cerr << "cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    const juce::File fontDir (QUILLON_ARTGEN_FONT_DIR);
    if (! art::loadFonts (fontDir))
    {
        std::cerr << "cannot load FreeSans.ttf / FreeSansBold.ttf from " << fontDir.getFullPathName()
                  << " (Debian package fonts-freefont-ttf)\n";
        return 1;
    }

    using Maker = std::function<juce::Image()>;
    // Makers that need an argument sit in a lambda, because Maker takes none. Nothing is painted
    // until the loop calls the entry.
    const std::pair<const char*, Maker> pictures[] = {
        { "background.png", art::background },
        { "main_slider.png", art::mainKnobStrip },
        { "small_slider1.png", [] { return art::smallKnobStrip (1); } },
        { "small_slider2.png", [] { return art::smallKnobStrip (2); } },
        { "small_slider3.png", [] { return art::smallKnobStrip (3); } },
        { "small_slider4.png", [] { return art::smallKnobStrip (4); } },
        { "input_output_slider.png", art::gainKnobStrip },
        { "switch.png", art::switchStrip },
        { "bypass_button.png", [] { return art::stateButtonStrip (art::palette::lampRed); } },
        { "modulation_button.png", [] { return art::stateButtonStrip (art::palette::lampAmber); } },
        { "meter.png", art::meterStrip },
        { "clipping.png", art::clipStrip },
        { "preset_dropdown.png", art::presetDropdown },
        { "preset_left_button.png", [] { return art::roundIcon (art::Icon::left); } },
        { "preset_right_button.png", [] { return art::roundIcon (art::Icon::right); } },
        { "save_icon.png", [] { return art::roundIcon (art::Icon::save); } },
        { "delete_icon.png", [] { return art::roundIcon (art::Icon::remove); } },
        { "reverb_arrow_up.png", [] { return art::responseArrow (true); } },
        { "reverb_arrow_down.png", [] { return art::responseArrow (false); } },
        { "save_user_preset_window.png", art::saveDialog },
        { "delete_user_preset_window.png", art::deleteDialog },
        { "save_button.png", [] { return art::dialogButton (art::DialogButton::save); } },
        { "cancel_button.png", [] { return art::dialogButton (art::DialogButton::cancel); } },
        { "delete_button.png", [] { return art::dialogButton (art::DialogButton::remove); } },
    };

    // An optional second argument picks pictures by name, handy while drawing one of them.
    const auto only = argc > 2 ? juce::String::fromUTF8 (argv[2]) : juce::String();

    // The first failure ends the run: pictures earlier in the table are then already on disk,
    // later ones are not written.
    for (const auto& [name, make] : pictures)
    {
        // A case-sensitive substring match: "small_slider" writes four files, "reverb_arrow" two.
        // A text that matches no name writes nothing and the exit status is 0.
        if (only.isNotEmpty() && ! juce::String (name).contains (only))
            continue;
        const auto file = outDir.getChildFile (name);
        const auto image = make();
        if (! image.isValid() || ! art::writePng (image, file))
        {
            std::cerr << "failed to write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << name << " " << image.getWidth() << "x" << image.getHeight() << " "
                  << file.getSize() << " bytes\n";
    }
    return 0;
}

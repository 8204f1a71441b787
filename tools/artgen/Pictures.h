#pragma once

#include "ArtCommon.h"

// Every picture the editor uses. Sizes and frame layouts are fixed by the editor code:
// each control shows one frame, unscaled, at its own bounds.
namespace art
{
namespace layout
{
    // Editor design space and the bounds of the controls drawn over the background.
    constexpr int width = 1826, height = 1018;

    const Rectangle<int> bypass { 99, 56, 154, 58 };
    const Rectangle<int> modulation { 278, 56, 154, 58 };
    const Rectangle<int> presetList { 554, 57, 728, 55 };
    const Rectangle<int> presetLeft { 1312, 64, 41, 41 };
    const Rectangle<int> presetRight { 1355, 65, 42, 40 };
    const Rectangle<int> presetSave { 1531, 65, 40, 40 };
    const Rectangle<int> presetDelete { 1588, 65, 40, 40 };
    const Rectangle<int> versionToggle { 846, 886, 133, 75 };
    const Rectangle<int> inputGain { 534, 882, 80, 68 };
    const Rectangle<int> outputGain { 1209, 882, 80, 68 };
    const Rectangle<int> inputMeter { 137, 895, 344, 42 };
    const Rectangle<int> outputMeter { 1316, 895, 344, 42 };
    const Rectangle<int> responseList { 697, 429, 653, 69 };
    const Rectangle<int> inputClip { 487, 903, 26, 26 };
    const Rectangle<int> outputClip { 1666, 903, 26, 26 };
    const Rectangle<int> mix { 256, 338, 345, 345 };
    const Rectangle<int> decay { 638, 523, 115, 115 };
    const Rectangle<int> preDelay { 800, 523, 115, 115 };
    const Rectangle<int> drive { 961, 523, 115, 115 };
    const Rectangle<int> highpass { 1124, 523, 115, 115 };
    const Rectangle<int> lowpass { 1288, 523, 115, 115 };
    const Rectangle<int> hifi { 1463, 405, 115, 115 };
    const Rectangle<int> responseUp { 1304, 435, 29, 29 };
    const Rectangle<int> responseDown { 1304, 464, 29, 29 };

    // Dialogs (same coordinates).
    const Rectangle<int> dialogPanel { 401, 195, 1023, 628 };
    const Rectangle<int> dialogConfirm { 665, 581, 227, 68 };
    const Rectangle<int> dialogCancel { 934, 581, 227, 68 };
    const Rectangle<int> nameField { 648, 465, 530, 67 };
    const Rectangle<int> nameLabel { 401, 472, 1023, 75 };
} // namespace layout

constexpr int knobFrames = 129;
constexpr int gainKnobFrames = 147;
constexpr int meterFrames = 147;

// Pointer angle of frame k of n, in radians clockwise from straight up.
float knobAngle (int k, int n);

Image mainKnobStrip();                 // 345 x 44505
Image smallKnobStrip (int variant);    // 115 x 14835, variant 1..4
Image gainKnobStrip();                 // 80 x 9996
Image stateButtonStrip (Colour lamp);  // 154 x 116
Image switchStrip();                   // 115 x 230
Image meterStrip();                    // 344 x 2646
Image clipStrip();                     // 26 x 52
Image presetDropdown();                // 726 x 54

enum class Icon { left, right, save, remove };
Image roundIcon (Icon icon);           // 40 x 40
Image responseArrow (bool up);         // 29 x 29

enum class DialogButton { save, cancel, remove };
Image dialogButton (DialogButton kind); // 227 x 68

Image background();                    // 1826 x 1018, RGB
Image saveDialog();                    // 1826 x 1018
Image deleteDialog();                  // 1826 x 1018

} // namespace art

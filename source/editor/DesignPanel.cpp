/*
 * Turns a spring design into slider rows and back; besides the row values, the panel itself keeps
 * only the design's base and the base's name. show() loads the rows silently, and from then on a
 * moved row rebuilds the whole design through getDesign(), hands it to the picture and then to
 * onChange. The rows, rowTable() and designControls() are tied by index alone, so their orders
 * must agree. Painting, layout and the outside-click test share the geometry of panelBounds().
 */
#include "DesignPanel.h"

#include "DesignArt.h"

#include <cmath>

namespace sg = quillon::springgen;

namespace
{
constexpr int panelWidth = 1500;
constexpr int rowsWidth = 840;
constexpr int panelHeight = 800;
constexpr int rowHeight = 56;
constexpr int rowGap = 4;

struct Row
{
    const char* name;
    std::function<juce::String (double)> format;
};

juce::String fixed (double value, int decimals, const char* unit)
{
    return juce::String (value, decimals) + unit;
}

// Names and units as the panel prints them, in designControls() order.
const std::array<Row, DesignPanel::numControls>& rowTable()
{
    // Built once, on the first call. Width has to stay last, because the constructor gives
    // rows.back() the per cent parser.
    static const std::array<Row, DesignPanel::numControls> table { {
        { "Springs", [] (double v) { const auto n = juce::roundToInt (v); return juce::String (n) + (n == 1 ? " spring" : " springs"); } },
        { "Length", [] (double v) { return fixed (v, 1, " ms"); } },
        { "Tension", [] (double v) { return fixed (v, 2, " kHz"); } },
        { "Dispersion", [] (double v) { return fixed (v, 2, ""); } },
        { "Decay", [] (double v) { return fixed (v, 1, " s"); } },
        { "Damping", [] (double v) { return fixed (v, 2, ""); } },
        // Rounded first, so a value just below zero reads "0.0 dB" rather than "-0.0 dB".
        { "Drip", [] (double v) { const auto r = std::round (v * 10.0) / 10.0; return (r > 0.0 ? "+" : "") + fixed (r == 0.0 ? 0.0 : r, 1, " dB"); } },
        { "Width", [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + " %"; } },
    } };
    return table;
}
}

DesignPanel::DesignPanel()
    : PresetDialogBase ("Spring design", {}, true)
{
    const auto& controls = sg::designControls();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& control = controls[i];
        // A null member pointer marks the one control held as a whole number, design.springs; its
        // row is the stepped one.
        rows[i] = std::make_unique<DesignSlider> (rowTable()[i].name, control.minimum, control.maximum,
                                                  control.value == nullptr, rowTable()[i].format);
        rows[i]->onValueChange = [this] {
            picture.show (getDesign());
            if (onChange)
                onChange (getDesign());
        };
        addAndMakeVisible (*rows[i]);
    }

    // Width is typed and spoken in per cent.
    rows.back()->valueFromTextFunction = [] (const juce::String& text) {
        // Undoes the row's own format: "120 %" loses the space and the sign, reads as 120 and
        // becomes 1.2, the scale the slider works in.
        return text.retainCharacters ("+-0123456789.").getDoubleValue() / 100.0;
    };

    revertButton.setTitle ("Revert");
    doneButton.setTitle ("Done");
    EditorAssets::setButtonPicture (revertButton, DesignArt::buttonFace ("REVERT", false));
    EditorAssets::setButtonPicture (doneButton, DesignArt::buttonFace ("DONE", true));
    addAndMakeVisible (revertButton);
    addAndMakeVisible (doneButton);
    addAndMakeVisible (picture);

    // The picture is read after the rows; the keyboard passes it by.
    int order = 0;
    for (auto& row : rows)
        row->setExplicitFocusOrder (++order);
    picture.setExplicitFocusOrder (++order);
    revertButton.setExplicitFocusOrder (++order);
    doneButton.setExplicitFocusOrder (++order);
}

void DesignPanel::show (const sg::Design& design, const juce::String& name)
{
    // No row shows the base, so it is kept here for getDesign() to put back.
    base = design.base;
    baseName = name;
    setDescription ("Built on " + name);

    const auto& controls = sg::designControls();
    // Without dontSendNotification each row would fire onValueChange while later rows still held
    // the previous design, and onChange would report a mixture. The picture therefore has to be
    // told separately below.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setValue (controls[i].value == nullptr ? (double) design.springs : design.*controls[i].value,
                           juce::dontSendNotification);
    picture.show (design);
    repaint();
}

sg::Design DesignPanel::getDesign() const
{
    sg::Design design;
    design.base = base;

    const auto& controls = sg::designControls();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The slider holds a double, so the spring count is rounded rather than truncated: 2.9999
        // gives 3.
        if (controls[i].value == nullptr)
            design.springs = juce::roundToInt (rows[i]->getValue());
        else
            design.*controls[i].value = rows[i]->getValue();
    }
    return design;
}

juce::Rectangle<int> DesignPanel::panelBounds (int width, int height) noexcept
{
    // In the 1826 x 1018 window this gives x = (1826 - 1500) / 2 = 163 and y = (1018 - 800) / 2 =
    // 109.
    return { (width - panelWidth) / 2, (height - panelHeight) / 2, panelWidth, panelHeight };
}

void DesignPanel::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the panel's bare surface arrive here too and must leave it open.
    if (! panelBounds (getWidth(), getHeight()).contains (e.getPosition()))
        setVisible (false);
}

void DesignPanel::paint (juce::Graphics& g)
{
    const auto panel = panelBounds (getWidth(), getHeight());
    DesignArt::drawDialog (g, getLocalBounds().toFloat(), panel.toFloat());

    g.setColour (DesignArt::ink);
    g.setFont (DesignArt::lettering (true, 50.0f, 0.12f));
    g.drawText ("SPRING DESIGN", panel.withTrimmedTop (48).withHeight (60), juce::Justification::centred, false);

    g.setColour (DesignArt::inkSoft);
    g.setFont (DesignArt::lettering (true, 23.0f, 0.16f));
    g.drawText ("BUILT ON " + baseName.toUpperCase(), panel.withTrimmedTop (114).withHeight (32),
                juce::Justification::centred, false);
}

void DesignPanel::resized()
{
    const auto panel = panelBounds (getWidth(), getHeight());
    auto area = panel.reduced (60, 0).withTrimmedTop (168);
    const int gap = 50;
    // The 1500 wide panel less its margins leaves 1380; 840 for rows and 50 for the gap leave the
    // picture 490. Its height is that of the rows, 8 * 56 + 7 * 4 = 476.
    picture.setBounds (area.removeFromRight (area.getWidth() - rowsWidth - gap).withHeight (8 * rowHeight + 7 * rowGap));
    area.removeFromRight (gap);

    for (auto& row : rows)
    {
        row->setBounds (area.removeFromTop (rowHeight));
        area.removeFromTop (rowGap);
    }

    // The buttons start 120 above the panel's bottom, 680 below its top. The rows end at 168 + 476
    // = 644, so 36 stay clear between them.
    const int buttonsTop = panel.getBottom() - 22 - 30 - 68;
    revertButton.setBounds (panel.getCentreX() - 227 - 20, buttonsTop, 227, 68);
    doneButton.setBounds (panel.getCentreX() + 20, buttonsTop, 227, 68);
}

void DesignPanel::visibilityChanged()
{
    PresetDialogBase::visibilityChanged();
    // This also runs when the panel is hidden, and isShowing() is false then, so focus is taken
    // only on opening.
    if (isShowing())
        rows.front()->grabKeyboardFocus();
}

/*
 * Extends a JUCE linear slider into a full row with its name on the left and its value on the
 * right. trackArea() is the one source of geometry: the layout, the drawing and the hit test all
 * follow from it, so thumb and mouse agree. The base class paints the track through Look, then
 * paint() adds the texts. Keys change the value through setValue(), so onValueChange listeners
 * hear of them as they do of drags.
 */
#include "DesignSlider.h"

#include "DesignArt.h"

namespace
{
// Room at either end of the track for the thumb, which is centred on the value.
constexpr int thumbRoom = 18;
}

DesignSlider::DesignSlider (const juce::String& name, double minimum, double maximum, bool stepped,
                            std::function<juce::String (double)> format)
    : isStepped (stepped)
{
    setTitle (name);
    setSliderStyle (juce::Slider::LinearHorizontal);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // An interval of 1 snaps the value to whole steps, while 0 leaves it continuous.
    setRange (minimum, maximum, stepped ? 1.0 : 0.0);
    textFromValueFunction = std::move (format);
    // What a screen reader's text entry gives: the number, whatever unit is typed after it.
    valueFromTextFunction = [] (const juce::String& text) {
        return text.retainCharacters ("+-0123456789.").getDoubleValue();
    };
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setLookAndFeel (&look);
}

DesignSlider::~DesignSlider()
{
    // The look is a member and is destroyed before the Slider base, so the base must let go of it
    // first.
    setLookAndFeel (nullptr);
}

juce::Rectangle<int> DesignSlider::trackArea() const
{
    // A row 880 wide gives a track from x = 248 to 692. The 18 pixels at each end hold the thumb's
    // radius of 15 and its outline.
    return getLocalBounds().withTrimmedLeft (labelWidth).withTrimmedRight (valueWidth).reduced (thumbRoom, 0);
}

void DesignSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    const auto row = getLocalBounds().reduced (16, 0).toFloat();
    g.setColour (DesignArt::ink);
    g.setFont (DesignArt::lettering (true, 27.0f, 0.08f));
    g.drawText (getTitle().toUpperCase(), row.withWidth ((float) labelWidth - 16.0f), juce::Justification::centredLeft, false);

    g.setFont (DesignArt::lettering (false, 29.0f, 0.0f));
    // Adding 16 cancels the row's inset, so the text area starts at the full width less
    // valueWidth, where the track's thumb room ends.
    g.drawText (getTextFromValue (getValue()), row.withLeft (row.getRight() - (float) valueWidth + 16.0f),
                juce::Justification::centredRight, false);
}

bool DesignSlider::hitTest (int x, int y)
{
    // The thumb room is added back so that the thumb can be grabbed by its outer half at either
    // end.
    return trackArea().expanded (thumbRoom, 0).contains (x, y);
}

bool DesignSlider::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Combinations with these modifiers are left unhandled, so they can travel on to the parent as
    // shortcuts.
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto span = getMaximum() - getMinimum();
    // On a range of 50 an arrow moves 0.5, with Shift 0.05, and a page 5. A stepped row ignores
    // Shift, as less than one step would snap back.
    const auto step = isStepped ? 1.0 : span * (mods.isShiftDown() ? 0.001 : 0.01);
    const auto page = isStepped ? 1.0 : span * 0.1;
    const auto code = key.getKeyCode();
    auto target = getValue();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        target += step;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        target -= step;
    else if (code == juce::KeyPress::pageUpKey)
        target += page;
    else if (code == juce::KeyPress::pageDownKey)
        target -= page;
    else if (code == juce::KeyPress::homeKey)
        target = getMinimum();
    else if (code == juce::KeyPress::endKey)
        target = getMaximum();
    else
        return false;

    // Reached only for keys this row takes, so other keys don't bring up the outline.
    FocusRing::keyboardUsed();
    setValue (juce::jlimit (getMinimum(), getMaximum(), target), juce::sendNotificationSync);
    return true;
}

juce::Slider::SliderLayout DesignSlider::Look::getSliderLayout (juce::Slider& slider)
{
    return { static_cast<DesignSlider&> (slider).trackArea(), {} };
}

void DesignSlider::Look::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position, float,
                                           float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto& row = static_cast<DesignSlider&> (slider);
    // Both ends count as steps, hence the added one: a range of 1 to 6 gives 6 ticks. Zero tells
    // drawTrack() to draw none.
    const auto steps = row.isStepped ? juce::roundToInt (row.getMaximum() - row.getMinimum()) + 1 : 0;
    DesignArt::drawTrack (g, juce::Rectangle<int> (x, y, width, height).toFloat(), position, steps);
}

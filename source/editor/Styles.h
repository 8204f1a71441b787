#pragma once

#include "Controls.h"
#include "EditorAssets.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Drawing shared by both list-box styles; the two differ only in the separator rule. */
namespace MenuLook
{
    enum class Separator
    {
        lowRule, // the preset list's rule, sitting in the lower part of a full-height row
        topRule  // the response list's thin rule at the top of a short row
    };

    juce::PopupMenu::Options optionsFor (juce::ComboBox& box, juce::Label& label);

    juce::Label* createTextBox();
    void positionText (juce::ComboBox& box, juce::Label& label, const juce::Font& font);

    void drawItem (juce::LookAndFeel& lf, juce::Graphics& g, juce::Rectangle<int> area, Separator separator,
                   bool isSeparator, bool isActive, bool isHighlighted, bool hasSubMenu,
                   const juce::String& text, const juce::String& shortcutKeyText,
                   const juce::Drawable* icon, const juce::Colour* textColour, juce::Font font);

    void drawSectionHeader (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& name,
                            juce::Font font, juce::Colour colour);

    void idealItemSize (const juce::Font& popupFont, Separator separator, const juce::String& text,
                        bool isSeparator, int standardHeight, int& idealWidth, int& idealHeight);

    /** Which frame of an n-frame strip a position 0..1 shows. */
    inline int frameIndex (double proportion, int numFrames) noexcept
    {
        return static_cast<int> (static_cast<float> (proportion) * static_cast<float> (numFrames - 1));
    }

    void drawFrame (juce::Graphics& g, const juce::Image& strip, int frame, int numFrames);
    void drawBubbleBody (juce::Graphics& g, juce::Rectangle<float> body);
}

/** Filmstrip knob style: shows frame k of an N-frame vertical strip, unscaled, at the
    knob's top-left corner (the editor scales everything through one transform). Also
    gives the preset list its face and menu look. Built without a strip it is just a font
    source for the preset dialogs. */
template <int N>
class RotarySliderStyle : public juce::LookAndFeel_V4
{
public:
    static_assert (N >= 1, "a strip has at least one frame");
    static constexpr int numFrames = N;

    RotarySliderStyle() : RotarySliderStyle (juce::Image {}) {}

    explicit RotarySliderStyle (juce::Image stripImage)
        : strip (std::move (stripImage)),
          font (EditorAssets::makeFont (EditorAssets::regularTypeface(), 32.0f))
    {
    }

    const juce::Image& getStrip() const noexcept { return strip; }
    const juce::Font& getFont() const noexcept { return font; }

    static int frameFor (double proportion) noexcept { return MenuLook::frameIndex (proportion, N); }

    void drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                           juce::Slider&) override
    {
        MenuLook::drawFrame (g, strip, frameFor (sliderPos), N);
    }

    juce::Font getSliderPopupFont (juce::Slider&) override { return font; }

    void drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>&,
                     const juce::Rectangle<float>& body) override
    {
        MenuLook::drawBubbleBody (g, body);
    }

    void drawComboBox (juce::Graphics& g, int, int, bool isButtonDown, int, int, int, int,
                       juce::ComboBox& box) override
    {
        g.setOpacity (box.isMouseOver (true) ? 0.5f : (isButtonDown ? 0.25f : 1.0f));
        if (strip.isValid())
            g.drawImageAt (strip, 0, 0);
    }

    juce::Font getComboBoxFont (juce::ComboBox&) override { return font; }
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override { return MenuLook::createTextBox(); }

    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override
    {
        MenuLook::positionText (box, label, getComboBoxFont (box));
    }

    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override
    {
        return MenuLook::optionsFor (box, label);
    }

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override
    {
        g.fillAll (juce::Colour (0xffe1e1e1));
        g.setColour (juce::Colour (0xff000000));
        g.drawRect (0, 0, width, height, 1);

        setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffcfd9d0));
        setColour (juce::PopupMenu::textColourId, juce::Colour (0xff000000));
        setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff000000));
    }

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override
    {
        MenuLook::drawItem (*this, g, area, MenuLook::Separator::lowRule, isSeparator, isActive, isHighlighted,
                            hasSubMenu, text, shortcutKeyText, icon, textColour, getPopupMenuFont());
    }

    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     const juce::String& name) override
    {
        MenuLook::drawSectionHeader (g, area, name, getPopupMenuFont().boldened(), juce::Colour (0xff788e76));
    }

    juce::Font getPopupMenuFont() override { return font; }

    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardHeight,
                                    int& idealWidth, int& idealHeight) override
    {
        MenuLook::idealItemSize (getPopupMenuFont(), MenuLook::Separator::lowRule, text, isSeparator,
                                 standardHeight, idealWidth, idealHeight);
    }

    int getPopupMenuBorderSize() override { return 22; }

    // The preset name field's blinking caret is decoration to a screen reader.
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override
    {
        auto* caret = LookAndFeel_V4::createCaretComponent (keyFocusOwner);
        caret->setAccessible (false);
        return caret;
    }

private:
    juce::Image strip;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotarySliderStyle)
};

/** The response list: a transparent box over the background and a tall, scrolling menu
    with bold headings. */
class LookAndFeel2 : public juce::LookAndFeel_V4
{
public:
    LookAndFeel2();

    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override {}
    juce::Font getComboBoxFont (juce::ComboBox&) override { return regularFont; }
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override { return regularFont; }
    void drawPopupMenuUpDownArrow (juce::Graphics&, int width, int height, bool isScrollUpArrow) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardHeight,
                                    int& idealWidth, int& idealHeight) override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSize() override { return 22; }

    /** What a heading row measures: an ordinary row with its text, twice as tall for the
        first group so the menu opens with some air above it. */
    void getIdealSectionHeaderSize (const juce::String& text, int standardHeight, int& idealWidth, int& idealHeight);

private:
    juce::Font regularFont;
    juce::Font boldFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel2)
};

/** Two-state picture button cut from a two-frame strip: upper half off, lower half on
    (or the other way round when flipped). Reads as a toggle button to screen readers. */
class StateButton : public PictureButton
{
public:
    StateButton (const juce::Image& strip, bool clickingTogglesState, bool flipped = false);
    ~StateButton() override = default;
};

/*
 * Measures and draws the drop-down menus, and cuts the pictures for two-state buttons. The
 * MenuLook functions do the shared work; the look-and-feel classes forward to them with their own
 * font and Separator value, so a change there shows in both lists. Measuring and drawing must
 * agree, because idealItemSize() settles the row height that drawItem() later has to fill.
 * Headings take a detour: their size is answered smaller than wanted, so that JUCE's own
 * enlargement brings it back.
 */
#include "Styles.h"

namespace MenuLook
{
// Row height follows the box: positionText() makes the label 2 lower than the box, so a 50 high
// box gives a standard height of 48. Giving the menu the box's parent draws it inside the editor,
// under the same transform, instead of in a desktop window of its own.
juce::PopupMenu::Options optionsFor (juce::ComboBox& box, juce::Label& label)
{
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (label.getHeight())
        .withParentComponent (box.getParentComponent());
}

// The ComboBox takes ownership of the label. Letting clicks through means a press on the text
// reaches the box and opens the menu.
juce::Label* createTextBox()
{
    auto* label = new juce::Label();
    label->setInterceptsMouseClicks (false, false);
    return label;
}

// Leaves 39 free on the right: in a 400 wide box the text runs from 7 to 361. The label's height
// also becomes the menu's standard row height in optionsFor().
void positionText (juce::ComboBox& box, juce::Label& label, const juce::Font& font)
{
    label.setBounds (7, 1, box.getWidth() - 46, box.getHeight() - 2);
    label.setFont (font);
}

// The font comes by value, so shrinking it for a low row leaves the caller's font alone. Sizes are
// clamped at zero because a narrow or low area would otherwise give negative rectangles.
void drawItem (juce::LookAndFeel& lf, juce::Graphics& g, juce::Rectangle<int> area, Separator separator,
               bool isSeparator, bool isActive, bool isHighlighted, bool hasSubMenu, const juce::String& text,
               const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour,
               juce::Font font)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        const auto hh = juce::jmax (0, h);
        g.setColour (juce::Colour (0xff000000));

        if (separator == Separator::lowRule)
        {
            // A 60 high row puts the rule at y + 30 with a height of 60 - 23 - 12 - 14 = 11. At 49
            // or less the height comes to zero and no rule is drawn.
            const auto t = juce::jmin (hh, 23);
            g.fillRect (x + 38, y + 7 + t, juce::jmax (0, w - 76),
                        juce::jmax (0, hh - t - juce::jmin (hh - t, 12) - 14));
        }
        else
        {
            // The 13 high row from idealItemSize() leaves a rule 3 thick at its top edge.
            g.fillRect (x + 36, y, juce::jmax (0, w - 72), hh - juce::jmin (hh, 10));
        }
        return;
    }

    auto colour = textColour != nullptr ? *textColour : lf.findColour (juce::PopupMenu::textColourId);

    if (isHighlighted)
    {
        g.setColour (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (x + 25, y + 2, juce::jmax (0, w - 50), juce::jmax (0, h - 4));
        // Replaces even an item's own text colour while it is highlighted.
        colour = lf.findColour (juce::PopupMenu::highlightedTextColourId);
    }

    g.setColour (colour);
    // Has to follow setColour, which would bring back the colour's own opacity. The dimming
    // carries over to the arrow and the texts below.
    if (! isActive)
        g.setOpacity (0.3f);

    // A 41 high row allows 41 / 1.3 = 31.5, so the 32 high menu font is reduced slightly.
    if (font.getHeight() > static_cast<float> (h) / 1.3f)
        font.setHeight (static_cast<float> (h) / 1.3f);

    auto textArea = area;
    // This column is taken off with or without an icon, so the texts of the rows line up.
    const auto iconArea = textArea.removeFromLeft (juce::jmin (w, 40));

    if (icon != nullptr)
        icon->drawWithin (g, iconArea.toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    if (hasSubMenu)
    {
        // The arrow is sized from the font: an ascent of 25 gives a = 15, so a triangle 15 tall
        // and 9 wide. Taking 50 off the right first keeps the text and the shortcut clear of it.
        const auto a = 0.6f * font.getAscent();
        textArea.removeFromRight (juce::jmin (textArea.getWidth(), 50));
        const auto x0 = static_cast<float> (textArea.getRight());
        const auto yc = static_cast<float> (y + h / 2);

        juce::Path arrow;
        arrow.addTriangle (x0, yc - a / 2.0f, x0, yc + a / 2.0f, x0 + 0.6f * a, yc);
        g.fillPath (arrow);
    }

    g.setFont (font);
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto small = font;
        small.setHeight (font.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        g.drawFittedText (shortcutKeyText, textArea, juce::Justification::centredRight, 1);
    }
}

// The text sits at the bottom of the upper four fifths: in an 82 high row it ends at 65, so extra
// height turns into space above the heading.
void drawSectionHeader (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& name, juce::Font font,
                        juce::Colour colour)
{
    g.setFont (font);
    g.setColour (colour);
    g.drawFittedText (name, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      static_cast<int> (static_cast<float> (area.getHeight()) * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

void idealItemSize (const juce::Font& popupFont, Separator separator, const juce::String& text, bool isSeparator,
                    int standardHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // The low rule needs a full row to sit in, the top rule a short one. Without a standard
        // height both get 10.
        idealHeight = standardHeight > 0 ? (separator == Separator::lowRule ? standardHeight : 13) : 10;
        return;
    }

    auto font = popupFont;

    if (standardHeight > 0)
    {
        // The font is capped before the text is measured below, so the width matches the reduced
        // size.
        const auto limit = static_cast<float> (standardHeight) / 1.15f;
        if (font.getHeight() > limit)
            font.setHeight (limit);
        // Truncated: a standard height of 48 gives 41. Without one, or with a negative one, the
        // font decides: 32 * 1.15 rounds to 37.
        idealHeight = static_cast<int> (static_cast<double> (standardHeight) / 1.15);
    }
    else
    {
        idealHeight = juce::roundToInt (font.getHeight() * 1.15f);
    }

    // Adds a row height on both sides: a text 200 wide in a 41 high row asks for 282.
    idealWidth = EditorAssets::stringWidth (font, text) + 2 * idealHeight;
}

// Frames are stacked downwards: in a 1000 high strip of 10, frame 3 is read from 300 to 400. The
// frame is not clamped, so callers must keep it within 0 to numFrames - 1, and numFrames must not
// be zero.
void drawFrame (juce::Graphics& g, const juce::Image& strip, int frame, int numFrames)
{
    if (! strip.isValid())
        return;

    const auto fh = strip.getHeight() / numFrames;
    g.drawImage (strip, 0, 0, strip.getWidth(), fh, 0, frame * fh, strip.getWidth(), fh, false);
}

void drawBubbleBody (juce::Graphics& g, juce::Rectangle<float> body)
{
    g.setColour (juce::Colour::fromRGB (20, 20, 20));
    g.fillRoundedRectangle (body, 5.0f);
    g.setColour (juce::Colour (0xffffffff));
    g.drawRoundedRectangle (body, 5.0f, 1.5f);
}
} // namespace MenuLook

//==============================================================================
LookAndFeel2::LookAndFeel2()
    : regularFont (EditorAssets::makeFont (EditorAssets::regularTypeface(), 32.0f)),
      boldFont (EditorAssets::makeFont (EditorAssets::boldTypeface(), 32.0f))
{
}

juce::Label* LookAndFeel2::createComboBoxTextBox (juce::ComboBox&)
{
    return MenuLook::createTextBox();
}

void LookAndFeel2::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    MenuLook::positionText (box, label, getComboBoxFont (box));
}

juce::PopupMenu::Options LookAndFeel2::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    return MenuLook::optionsFor (box, label);
}

void LookAndFeel2::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (0xffc0cbbe));
    g.setColour (juce::Colour (0xff000000));
    g.drawRect (0, 0, width, height, 1);

    // drawItem() looks these colours up on the style. The background is painted before the rows,
    // so they are in place by then.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffeaede9));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xff000000));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff000000));
}

void LookAndFeel2::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                      bool isActive, bool isHighlighted, bool, bool hasSubMenu,
                                      const juce::String& text, const juce::String& shortcutKeyText,
                                      const juce::Drawable* icon, const juce::Colour* textColour)
{
    // The tick flag is dropped, so a ticked item looks like the others.
    MenuLook::drawItem (*this, g, area, MenuLook::Separator::topRule, isSeparator, isActive, isHighlighted,
                        hasSubMenu, text, shortcutKeyText, icon, textColour, getPopupMenuFont());
}

void LookAndFeel2::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                               const juce::String& sectionName)
{
    MenuLook::drawSectionHeader (g, area, sectionName, boldFont, juce::Colour (0xff000000));
}

// With a height of 24 the up arrow has its base at 28.8 and its tip at 14.4, the down arrow its
// base at -5.6 and its tip at 8.8. Both reach past the strip they are given.
void LookAndFeel2::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    const auto w = static_cast<float> (width), h = static_cast<float> (height);
    const auto cx = 0.5f * w;
    const auto a = 2.0f * 0.3f * h;
    const auto y1 = isScrollUpArrow ? 1.2f * h : 0.6f * h - 20.0f;
    const auto y2 = isScrollUpArrow ? 0.6f * h : 1.2f * h - 20.0f;

    juce::Path arrow;
    arrow.addTriangle (cx - a, y1, cx + a, y1, cx, y2);
    g.setColour (juce::Colour (0xff000000));
    g.fillPath (arrow);
}

void LookAndFeel2::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardHeight,
                                              int& idealWidth, int& idealHeight)
{
    MenuLook::idealItemSize (getPopupMenuFont(), MenuLook::Separator::topRule, text, isSeparator, standardHeight,
                             idealWidth, idealHeight);
}

void LookAndFeel2::getIdealSectionHeaderSize (const juce::String& text, int standardHeight, int& idealWidth,
                                              int& idealHeight)
{
    getIdealPopupMenuItemSize (text, false, standardHeight, idealWidth, idealHeight);

    // Matched by the exact text, so renaming this heading would lose the extra space above it.
    if (text == "RIPPLE")
        idealHeight *= 2;
}

void LookAndFeel2::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                         int standardHeight, int& idealWidth, int& idealHeight,
                                                         const juce::PopupMenu::Options& options)
{
    // JUCE 7 has no size query for headings: it measures them as items of standard height -1
    // and then adds half the height and a quarter of the width. Answer with the size we want
    // shrunk by that much, so the heading ends up (to within a pixel) at its intended size.
    if (! isSeparator && standardHeight < 0)
    {
        int wantedWidth = 0, wantedHeight = 0;
        // The real row height comes from the options, as the negative argument would size the
        // heading from the font alone.
        getIdealSectionHeaderSize (text, options.getStandardItemHeight(), wantedWidth, wantedHeight);

        // Whole-number division can fall short, hence the loops. For 41 the start is 27, which
        // JUCE would grow to 40, so 28 is answered and becomes 42. A width of 282 starts at 225
        // and ends at 226, which grows to exactly 282.
        idealHeight = (wantedHeight * 2) / 3;
        while (idealHeight + idealHeight / 2 < wantedHeight)
            ++idealHeight;

        idealWidth = (wantedWidth * 4) / 5;
        while (idealWidth + idealWidth / 4 < wantedWidth)
            ++idealWidth;
        return;
    }

    getIdealPopupMenuItemSize (text, isSeparator, standardHeight, idealWidth, idealHeight);
}

//==============================================================================
StateButton::StateButton (const juce::Image& strip, bool clickingTogglesState, bool flipped)
    : PictureButton (juce::String())
{
    juce::Image upper, lower;

    if (strip.isValid())
    {
        const auto w = strip.getWidth();
        // An odd height loses its last row: 101 gives two halves of 50. With an invalid strip both
        // images stay null.
        const auto h2 = strip.getHeight() / 2;
        upper = strip.getClippedImage ({ 0, 0, w, h2 });
        lower = strip.getClippedImage ({ 0, h2, w, h2 });
    }

    const auto& off = flipped ? lower : upper;
    const auto& on = flipped ? upper : lower;

    // JUCE's ImageButton shows the third picture while pressed and also while toggled on, which
    // makes it the on state. The closing alpha threshold of zero lets transparent parts of the
    // picture take clicks too.
    setImages (false, false, true,
               off, 1.0f, juce::Colours::transparentBlack,
               off, 1.0f, juce::Colours::transparentBlack,
               on, 1.0f, juce::Colours::transparentBlack,
               0.0f);
    // When this is false a click leaves the state alone, and the caller has to set it.
    setClickingTogglesState (clickingTogglesState);
}

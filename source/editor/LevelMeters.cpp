/*
 * Shows stereo levels as filmstrip frames and describes them to screen readers. Each refresh
 * callback just requests a repaint, and paint() then loads the current levels from the shared
 * atomics. The meter smooths what it draws through follow(), while the lamp and the accessibility
 * values use the levels as loaded, so a reader may hear a lower figure than the falling bar shows.
 */
#include "LevelMeters.h"

#include "Controls.h"
#include "EditorAssets.h"
#include "processor/PluginProcessor.h"

#include <BinaryData.h>

// The pointers are kept, not owned: both must be non-null and outlive the meter.
GainMeter::GainMeter (std::atomic<float>* left, std::atomic<float>* right)
    : strip (EditorAssets::image (BinaryData::meter_png, BinaryData::meter_pngSize)),
      leftLevel (left),
      rightLevel (right),
      refresh (this, [this] { repaint(); })
{
}

namespace
{
    // The meters survive whatever they read: NaN counts as silence and anything else is held
    // to the published range, so the ballistics never turn into infinity or NaN.
    float withinPublishedRange (float decibels) noexcept
    {
        // The order of the comparison matters: NaN fails >= and lands on the floor, as does minus
        // infinity, while plus infinity is held to the ceiling.
        return decibels >= AudioPluginAudioProcessor::levelFloor
                   ? juce::jmin (decibels, AudioPluginAudioProcessor::levelCeiling)
                   : AudioPluginAudioProcessor::levelFloor;
    }
}

float GainMeter::follow (float shown, float level) noexcept
{
    shown = withinPublishedRange (shown);
    level = withinPublishedRange (level);
    // A rise is shown at once; a fall covers 3 % of the remaining gap per call. From 0 towards -20
    // the bar reads -0.6, then about -1.18, slowing as it nears the level.
    const auto coefficient = level > shown ? 1.0 : 0.03;
    return static_cast<float> (static_cast<double> (shown) + static_cast<double> (level - shown) * coefficient);
}

int GainMeter::frameFor (float decibels) noexcept
{
    const auto v = decibels > -20.0f ? juce::jmin (decibels, 0.0f) : -20.0f;   // NaN gives the bottom
    // Maps -20 to 0 dB onto frames 0 to 146, rounded down: -10 dB gives frame 73. The strip
    // therefore needs 147 frames.
    return static_cast<int> ((v + 20.0f) * 146.0f / 20.0f);
}

void GainMeter::paint (juce::Graphics& g)
{
    // The bars advance one step per paint, so the speed of their fall follows the repaint rate.
    // They also advance when the strip is invalid, as this comes before that check.
    shownLeft = follow (shownLeft, leftLevel->load());
    shownRight = follow (shownRight, rightLevel->load());

    if (! strip.isValid())
        return;

    const auto w = getWidth();
    // This height is also used as the height of a frame in the strip, so changing the component's
    // height shifts which rows each frame number selects.
    const auto b = (getHeight() - 6) / 2;
    g.drawImage (strip, 0, 0, w, b, 0, frameFor (shownLeft) * b, w, b, false);
    g.drawImage (strip, 0, getHeight() / 2 + 5, w, b, 0, frameFor (shownRight) * b, w, b, false);
}

//==============================================================================
Clip::Clip (std::atomic<float>* left, std::atomic<float>* right)
    : strip (EditorAssets::image (BinaryData::clipping_png, BinaryData::clipping_pngSize)),
      leftLevel (left),
      rightLevel (right),
      refresh (this, [this] { repaint(); })
{
}

void Clip::paint (juce::Graphics& g)
{
    if (! strip.isValid())
        return;

    // The strip holds the unlit frame on top and the lit one directly below it, so a lit lamp
    // reads from y = h.
    const auto lit = isLit (leftLevel->load(), rightLevel->load());
    const auto w = getWidth(), h = getHeight();
    // The lamp's bounds equal a frame, so the frame is stretched onto itself.
    g.drawImage (strip, 0, 0, w, h, 0, lit ? h : 0, w, h, false);
}

//==============================================================================
namespace
{
class MeterValue : public juce::AccessibilityValueInterface
{
public:
    MeterValue (const std::atomic<float>& l, const std::atomic<float>& r) : left (l), right (r) {}

    bool isReadOnly() const override { return true; }
    double getCurrentValue() const override
    {
        // One number has to stand for both channels, so the louder wins: -12 and -6 report -6. The
        // text value still gives both.
        return juce::jmax (withinPublishedRange (left.load()), withinPublishedRange (right.load()));
    }
    juce::String getCurrentValueAsString() const override { return GainMeter::describe (left.load(), right.load()); }
    void setValue (double) override {}
    void setValueAsString (const juce::String&) override {}
    AccessibleValueRange getRange() const override
    {
        // The 0.1 interval matches the single decimal that describe() prints.
        return { { AudioPluginAudioProcessor::levelFloor, AudioPluginAudioProcessor::levelCeiling }, 0.1 };
    }

private:
    const std::atomic<float>& left;
    const std::atomic<float>& right;
};
}

juce::String GainMeter::describe (float leftDecibels, float rightDecibels)
{
    // Levels are limited before printing, so NaN is spoken as the floor value.
    return "Left " + juce::String (withinPublishedRange (leftDecibels), 1) + " dB, right "
           + juce::String (withinPublishedRange (rightDecibels), 1) + " dB";
}

std::unique_ptr<juce::AccessibilityHandler> GainMeter::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::progressBar, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<MeterValue> (*leftLevel, *rightLevel) });
}

std::unique_ptr<juce::AccessibilityHandler> Clip::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::staticText, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces { std::make_unique<ReadOnlyText> ([this] {
            // Evaluated whenever a reader asks, with the same test as paint(), so the spoken state
            // follows the same rule as the picture.
            return isLit (leftLevel->load(), rightLevel->load()) ? juce::String ("lit") : juce::String ("not lit");
        }) });
}

#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

/** A juce::dsp::DelayLine<float> taken over for one span of samples: push() and pop() do what
    pushSample() and popSample() do, bit for bit, on the line's own buffer, positions and delay.

    The line's calls make an integer division per push and per pop to wrap a position, and the
    third-order Lagrange read works out its four weights again at every pop; a delay that holds
    for a span needs them once. Nothing else may use the line between construction and store(),
    which hands the positions and the delay back to it. Real-time safe: no allocation. */
template <typename Interpolation>
class DelayLineSpan
{
public:
    using Line = juce::dsp::DelayLine<float, Interpolation>;
    static constexpr bool lagrange = std::is_same_v<Interpolation, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;
    static_assert (lagrange || std::is_same_v<Interpolation, juce::dsp::DelayLineInterpolationTypes::None>,
                   "only the interpolations the chain uses are mirrored");

    explicit DelayLineSpan (Line& lineToUse) noexcept;

    /** Line::setDelay: clamped to the line's longest delay, split into whole and fractional parts. */
    forcedinline void setDelay (float newDelay) noexcept
    {
        delay = juce::jlimit (0.0f, longestDelay, newDelay);
        delayInt = static_cast<int> (std::floor (delay));
        delayFrac = delay - static_cast<float> (delayInt);

        if constexpr (lagrange)
        {
            // The interpolator reads one sample ahead of the delay's whole part.
            if (delayInt >= 1)
            {
                delayFrac++;
                delayInt--;
            }
            updateWeights();
        }
    }

    /** A second read position on the line: the same delay arithmetic as setDelay(), kept apart
        so that read() can look at another delay without moving anything. */
    struct Tap
    {
        int delayInt = 0;
        float delayFrac = 0.0f, c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;
    };

    Tap tapAt (float newDelay) const noexcept
    {
        static_assert (lagrange, "taps are read with the Lagrange weights");
        Tap tap;
        const float d = juce::jlimit (0.0f, longestDelay, newDelay);
        tap.delayInt = static_cast<int> (std::floor (d));
        tap.delayFrac = d - static_cast<float> (tap.delayInt);
        if (tap.delayInt >= 1)
        {
            tap.delayFrac++;
            tap.delayInt--;
        }
        weightsFor (tap.delayFrac, tap.c1, tap.c2, tap.c3, tap.c4);
        return tap;
    }

    /** What pop() would return with the line at the tap's delay; moves nothing. Read it before
        the pop() of the same channel and sample. */
    forcedinline float read (int channel, const Tap& tap) const noexcept
    {
        return interpolate (channel, tap.delayInt, tap.delayFrac, tap.c1, tap.c2, tap.c3, tap.c4);
    }

    forcedinline void push (int channel, float x) noexcept
    {
        int& position = writePos[channel];
        samples[channel][position] = x;
        position = position == 0 ? totalSize - 1 : position - 1;
    }

    forcedinline float pop (int channel) noexcept
    {
        int& position = readPos[channel];
        float result;

        if constexpr (lagrange)
            result = interpolate (channel, delayInt, delayFrac, c1, c2, c3, c4);
        else
        {
            result = samples[channel][wrap (position + delayInt)];
        }

        position = position == 0 ? totalSize - 1 : position - 1;
        return result;
    }

    /** Hands the positions and the delay back to the line. */
    void store() noexcept;

private:
    // The line's % on an index below 3 x totalSize: a read index is at most one position
    // (below totalSize) plus the delay's whole part (below totalSize) plus 3.
    forcedinline int wrap (int index) const noexcept
    {
        if (index >= totalSize)
            index -= totalSize;
        if (index >= totalSize)
            index -= totalSize;
        return index;
    }

    /** Lagrange3rd's read at the channel's read position, with its operations in its order. */
    forcedinline float interpolate (int channel, int whole, float fraction, float w1, float w2, float w3, float w4) const noexcept
    {
        int index1 = readPos[channel] + whole;
        int index2 = index1 + 1, index3 = index2 + 1, index4 = index3 + 1;
        if (index4 >= totalSize)
        {
            index1 = wrap (index1);
            index2 = wrap (index2);
            index3 = wrap (index3);
            index4 = wrap (index4);
        }

        const float* s = samples[channel];
        return s[index1] * w1 + fraction * (s[index2] * w2 + s[index3] * w3 + s[index4] * w4);
    }

    // Lagrange3rd's weights, with its operations in its order.
    forcedinline void updateWeights() noexcept { weightsFor (delayFrac, c1, c2, c3, c4); }

    static forcedinline void weightsFor (float fraction, float& w1, float& w2, float& w3, float& w4) noexcept
    {
        const auto d1 = fraction - 1.f;
        const auto d2 = fraction - 2.f;
        const auto d3 = fraction - 3.f;
        w1 = -d1 * d2 * d3 / 6.f;
        w2 = d2 * d3 * 0.5f;
        w3 = -d1 * d3 * 0.5f;
        w4 = d1 * d2 / 6.f;
    }

    static constexpr int maxChannels = 2;

    Line& line;
    int numChannels = 0;
    float* samples[maxChannels] {};
    int writePos[maxChannels] {}, readPos[maxChannels] {};
    int totalSize = 0, delayInt = 0;
    float longestDelay = 0.0f;   // the line's own answer: its ring's margin differs between JUCE versions
    float delay = 0.0f, delayFrac = 0.0f;
    float c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;
};

namespace delay_line_access
{
    template <typename Line>
    struct Members
    {
        juce::AudioBuffer<float> Line::* bufferData;
        std::vector<int> Line::* writePos;
        std::vector<int> Line::* readPos;
        float Line::* delay;
        float Line::* delayFrac;
        int Line::* delayInt;
        int Line::* totalSize;
    };

   #if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wnon-template-friend"
   #endif
    template <typename Line>
    struct Tag
    {
        friend constexpr Members<Line> membersOf (Tag) noexcept;
    };
   #if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic pop
   #endif

    // An explicit instantiation may name private members: the one way to reach the line's
    // own state without a copy of it. A JUCE that renames them stops the build here.
    template <typename Line, auto buffer, auto write, auto read, auto delay, auto fraction, auto whole, auto size>
    struct Expose
    {
        friend constexpr Members<Line> membersOf (Tag<Line>) noexcept
        {
            return { buffer, write, read, delay, fraction, whole, size };
        }
    };

    using LagrangeLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;
    using PlainLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>;

    template struct Expose<LagrangeLine, &LagrangeLine::bufferData, &LagrangeLine::writePos, &LagrangeLine::readPos,
                           &LagrangeLine::delay, &LagrangeLine::delayFrac, &LagrangeLine::delayInt, &LagrangeLine::totalSize>;
    template struct Expose<PlainLine, &PlainLine::bufferData, &PlainLine::writePos, &PlainLine::readPos,
                           &PlainLine::delay, &PlainLine::delayFrac, &PlainLine::delayInt, &PlainLine::totalSize>;
}

template <typename Interpolation>
DelayLineSpan<Interpolation>::DelayLineSpan (Line& lineToUse) noexcept : line (lineToUse)
{
    constexpr auto m = membersOf (delay_line_access::Tag<Line> {});
    auto& buffer = line.*m.bufferData;
    numChannels = juce::jmin (maxChannels, buffer.getNumChannels(), static_cast<int> ((line.*m.writePos).size()));
    jassert (numChannels == buffer.getNumChannels());

    for (int c = 0; c < numChannels; ++c)
    {
        samples[c] = buffer.getWritePointer (c);
        writePos[c] = (line.*m.writePos)[static_cast<size_t> (c)];
        readPos[c] = (line.*m.readPos)[static_cast<size_t> (c)];
    }

    totalSize = line.*m.totalSize;
    longestDelay = static_cast<float> (line.getMaximumDelayInSamples());
    delay = line.*m.delay;
    delayInt = line.*m.delayInt;
    delayFrac = line.*m.delayFrac;
    if constexpr (lagrange)
        updateWeights();
}

template <typename Interpolation>
void DelayLineSpan<Interpolation>::store() noexcept
{
    constexpr auto m = membersOf (delay_line_access::Tag<Line> {});
    for (int c = 0; c < numChannels; ++c)
    {
        (line.*m.writePos)[static_cast<size_t> (c)] = writePos[c];
        (line.*m.readPos)[static_cast<size_t> (c)] = readPos[c];
    }
    line.*m.delay = delay;
    line.*m.delayInt = delayInt;
    line.*m.delayFrac = delayFrac;
}

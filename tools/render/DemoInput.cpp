#include "DemoInput.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    struct Note
    {
        double start;     // seconds
        double frequency; // Hz
        float pan;        // 0 left .. 1 right
        float velocity;
    };

    /** One plucked string: a noise burst circulating in a delay loop through a two-point average. */
    void pluck (juce::AudioBuffer<float>& out, double sampleRate, const Note& note, std::uint32_t& seed)
    {
        const auto period = sampleRate / note.frequency;
        const auto length = static_cast<size_t> (period);
        const auto fraction = static_cast<float> (period - static_cast<double> (length));
        std::vector<float> loop (length + 1);

        for (auto& v : loop)
        {
            seed = seed * 1664525u + 1013904223u;   // LCG: the same phrase on every machine
            v = (static_cast<float> (seed >> 8) / 8388608.0f - 1.0f) * note.velocity;
        }

        // Soften the attack a little: a bright burst through a one-pole low-pass.
        float smoothed = 0.0f;
        for (auto& v : loop)
            v = smoothed += 0.6f * (v - smoothed);

        const auto first = static_cast<int> (note.start * sampleRate);
        const int total = out.getNumSamples();
        const float gains[] = { std::sqrt (1.0f - note.pan), std::sqrt (note.pan) };
        const float loss = 0.4985f + 0.0005f * (1.0f - fraction);
        size_t index = 0;

        for (int n = first; n < total; ++n)
        {
            const size_t next = (index + 1) % loop.size();
            const float y = loop[index];
            loop[index] = loss * (loop[index] + loop[next]);
            index = next;

            for (int c = 0; c < out.getNumChannels(); ++c)
                out.addSample (c, n, y * gains[c]);
        }
    }
}

juce::AudioBuffer<float> makePluckedPhrase (double sampleRate)
{
    // An open-string arpeggio up and down, then a strummed chord left to ring.
    const Note notes[] = {
        { 0.00, 82.41, 0.35f, 0.8f },  { 0.30, 110.00, 0.40f, 0.7f }, { 0.60, 146.83, 0.45f, 0.7f },
        { 0.90, 196.00, 0.55f, 0.7f }, { 1.20, 246.94, 0.60f, 0.6f }, { 1.50, 329.63, 0.65f, 0.6f },
        { 1.80, 246.94, 0.60f, 0.5f }, { 2.10, 196.00, 0.55f, 0.5f },
        { 2.60, 82.41, 0.30f, 0.8f },  { 2.62, 123.47, 0.38f, 0.7f }, { 2.64, 164.81, 0.46f, 0.7f },
        { 2.66, 207.65, 0.54f, 0.6f }, { 2.68, 246.94, 0.62f, 0.6f }, { 2.70, 329.63, 0.70f, 0.6f },
    };

    juce::AudioBuffer<float> out (2, static_cast<int> (5.0 * sampleRate));
    out.clear();
    std::uint32_t seed = 0x51u;

    for (const auto& note : notes)
        pluck (out, sampleRate, note, seed);

    // A gentle fade over the last half second, then -6 dBFS peak.
    const int fade = static_cast<int> (0.5 * sampleRate);
    const int total = out.getNumSamples();
    out.applyGainRamp (total - fade, fade, 1.0f, 0.0f);

    const float peak = out.getMagnitude (0, total);
    if (peak > 0.0f)
        out.applyGain (0.5f / peak);

    return out;
}

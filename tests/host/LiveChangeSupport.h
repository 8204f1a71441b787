#pragma once

// What the tests of changes made while playing share: the host's rate and block, a steady
// input, and states that select another response or a design.

#include "HostSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace live_changes
{
    using namespace juce;
    using namespace host_support;

    constexpr double rate = 48000.0;
    constexpr int hostBlock = 64;

    /** A steady 440 Hz sine at -12 dBFS on both channels. */
    struct Sine
    {
        double phase = 0.0;

        void fill (AudioBuffer<float>& buffer)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto v = static_cast<float> (0.25 * std::sin (phase));
                phase += 2.0 * MathConstants<double>::pi * 440.0 / rate;
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, v);
            }
        }
    };

    /** The instance's state with another response selected (and Modulate as given), or a
        design on it when design is not null. */
    inline MemoryBlock stateSelecting (AudioPluginInstance& instance, int response, bool modulate = false,
                                       const XmlElement* design = nullptr)
    {
        MemoryBlock saved;
        instance.getStateInformation (saved);
        auto xml = pluginStateIn (saved);
        if (xml == nullptr)
        {
            ADD_FAILURE() << "no plug-in state in the host's blob";
            return {};
        }
        xml->setAttribute ("SelectedIR", response);
        for (auto* param : xml->getChildIterator())
            if (param->getStringAttribute ("id") == "Modulate")
                param->setAttribute ("value", modulate ? 1.0 : 0.0);
        xml->deleteAllChildElementsWithTagName ("DESIGN");
        if (design != nullptr)
            xml->addChildElement (new XmlElement (*design));
        return hostStateFor (*xml);
    }

    inline void restore (AudioPluginInstance& instance, const MemoryBlock& state)
    {
        instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    /** A design on "HR-12" as the plug-in stores it, with its spring length and decay. */
    inline XmlElement designOn23 (double lengthMs, double decaySec)
    {
        XmlElement design ("DESIGN");
        design.setAttribute ("base", 23);
        design.setAttribute ("springs", 2);
        design.setAttribute ("length", lengthMs);
        design.setAttribute ("tension", 4.1);
        design.setAttribute ("dispersion", 0.76);
        design.setAttribute ("decay", decaySec);
        design.setAttribute ("damping", 0.6);
        design.setAttribute ("drip", 3.0);
        design.setAttribute ("width", 0.4);
        return design;
    }

    inline std::unique_ptr<AudioPluginInstance> prepared()
    {
        auto instance = load (Format::vst3, rate, hostBlock);
        if (instance != nullptr)
            instance->prepareToPlay (rate, hostBlock);
        return instance;
    }
}

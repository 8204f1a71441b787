#pragma once

// Loading the built plug-in through JUCE's own hosting: shared by the host test files.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace host_support
{
    using namespace juce;

    enum class Format { vst3, lv2 };

    inline File vst3Bundle()
    {
        // The package tests point the host at an installed or unpacked bundle instead of the build's.
        const auto other = SystemStats::getEnvironmentVariable ("QUILLON_VST3_BUNDLE", {});
       #if JUCE_WINDOWS
        // JUCE 7's Windows host loads the module file inside the bundle, not the bundle folder.
        if (other.isNotEmpty())
            return File (other).getChildFile ("Contents\\x86_64-win\\Quillon.vst3");
        return File (QUILLON_VST3_BINARY_DIR).getChildFile ("Quillon.vst3");
       #else
        if (other.isNotEmpty())
            return File (other);
        return File (QUILLON_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
       #endif
    }
   #ifdef QUILLON_LV2_BUNDLE
    inline File lv2Bundle()  { return File (QUILLON_LV2_BUNDLE); }
   #endif

    struct Host
    {
        AudioPluginFormat& format;
        PluginDescription description;
    };

    // Scans once per format and keeps the format object alive for the whole run.
    inline const Host& hostFor (Format which)
    {
        static VST3PluginFormat vst3;

        static const Host vst3Host = []
        {
            OwnedArray<PluginDescription> found;
            vst3.findAllTypesForFile (found, vst3Bundle().getFullPathName());
            return Host { vst3, found.size() == 1 ? *found[0] : PluginDescription() };
        }();

        if (which == Format::vst3)
            return vst3Host;

       #ifdef QUILLON_LV2_BUNDLE
        static LV2PluginFormat lv2;

        static const Host lv2Host = []
        {
            // JUCE's LV2 host finds plug-ins by scanning a folder of bundles, then loads by URI.
            PluginDescription result;
            FileSearchPath path (lv2Bundle().getParentDirectory().getFullPathName());

            for (const auto& identifier : lv2.searchPathsForPlugins (path, true, false))
            {
                OwnedArray<PluginDescription> found;
                lv2.findAllTypesForFile (found, identifier);

                for (auto* d : found)
                    if (d->fileOrIdentifier == "https://ondrel.audio/plugins/quillon")
                        result = *d;
            }
            return Host { lv2, result };
        }();

        return lv2Host;
       #else
        return vst3Host;
       #endif
    }

    inline std::unique_ptr<AudioPluginInstance> load (Format which, double rate = 48000.0, int block = 512)
    {
        const auto& host = hostFor (which);
        String error;
        auto instance = host.format.createInstanceFromDescription (host.description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    inline AudioProcessorParameter* parameter (AudioPluginInstance& instance, const String& name)
    {
        // Ours, not the host bypass that a wrapper may also call "Bypass".
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name && p != instance.getBypassParameter())
                return p;
        ADD_FAILURE() << "no parameter " << name;
        return nullptr;
    }

    // Latency and parameter news travel through the message thread of the host.
    inline void settle() { MessageManager::getInstance()->runDispatchLoopUntil (100); }

    // A response chosen while audio plays is built on the plug-in's own thread and fades in over
    // the next blocks. A test that feeds blocks faster than real time gives the build the time
    // real playback would have given it (generously: under Wine it is slower).
    inline void letTheBuildFinish() { Thread::sleep (1000); }

    inline File factoryPresetFolder() { return File (QUILLON_FACTORY_PRESETS); }

    // The plug-in's own state blob (root "op") as a VST3 host stores it for the component.
    inline MemoryBlock hostStateFor (const XmlElement& pluginState)
    {
        MemoryBlock pluginBlob;
        AudioProcessor::copyXmlToBinary (pluginState, pluginBlob);
        XmlElement host ("VST3PluginState");
        host.createNewChildElement ("IComponent")->addTextElement (pluginBlob.toBase64Encoding());
        MemoryBlock blob;
        AudioProcessor::copyXmlToBinary (host, blob);
        return blob;
    }

    // The plug-in's state inside a VST3 host's blob (the component state begins with it).
    inline std::unique_ptr<XmlElement> pluginStateIn (const MemoryBlock& hostBlob)
    {
        auto host = AudioProcessor::getXmlFromBinary (hostBlob.getData(), static_cast<int> (hostBlob.getSize()));
        if (host == nullptr || host->getChildByName ("IComponent") == nullptr)
            return {};
        MemoryBlock component;
        component.fromBase64Encoding (host->getChildByName ("IComponent")->getAllSubText());
        return AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
    }
}

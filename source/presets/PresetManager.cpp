#include "PresetManager.h"

// Stand-in until the preset store lands: just enough for the editor.
namespace
{
juce::File factoryFolder() { return PresetManager::defaultPresetRoot().getChildFile ("Factory Presets"); }
juce::File userFolder() { return PresetManager::defaultPresetRoot().getChildFile ("User Presets"); }

juce::StringArray list (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.preset"))
        names.add (f.getFileNameWithoutExtension());
    names.sortNatural();
    return names;
}
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& stateToUse)
    : state (stateToUse)
{
    userFolder().createDirectory();
}

juce::File PresetManager::defaultPresetRoot()
{
   #if JUCE_LINUX
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = xdg.isNotEmpty() ? juce::File (xdg) : juce::File ("~/.local/share");
   #else
    const auto base = juce::File::getSpecialLocation (juce::File::commonDocumentsDirectory);
   #endif
    return base.getChildFile ("Ondrel Audio").getChildFile ("Quillon");
}

juce::String PresetManager::getCurrentPreset() const
{
    const juce::ScopedLock lock (currentPresetLock);
    return currentPreset;
}

void PresetManager::setCurrentPreset (const juce::String& name)
{
    const juce::ScopedLock lock (currentPresetLock);
    currentPreset = name;
}

juce::StringArray PresetManager::getFactoryPresets() const { return list (factoryFolder()); }
juce::StringArray PresetManager::getUserPresets() const { return list (userFolder()); }

bool PresetManager::isFactoryPreset (const juce::String& name) const
{
    for (const auto& f : factoryFolder().findChildFiles (juce::File::findFiles, false, "*"))
        if (f.getFileNameWithoutExtension() == name)
            return true;
    return false;
}

bool PresetManager::loadPreset (const juce::String& name)
{
    for (const auto& folder : { userFolder(), factoryFolder() })
    {
        const auto file = folder.getChildFile (name + ".preset");
        if (! file.existsAsFile())
            continue;

        if (auto xml = juce::XmlDocument::parse (file))
        {
            state.replaceState (juce::ValueTree::fromXml (*xml));
            setCurrentPreset (name);
            return true;
        }
        return false;
    }
    return false;
}

bool PresetManager::savePreset (const juce::String& name)
{
    const auto file = userFolder().getChildFile (name + ".preset");
    bool ok = false;
    if (auto xml = state.copyState().createXml())
        ok = xml->writeTo (file);
    setCurrentPreset (name);
    return ok;
}

bool PresetManager::deletePreset (const juce::String& name)
{
    const auto ok = userFolder().getChildFile (name + ".preset").deleteFile();
    setCurrentPreset ({});
    return ok;
}

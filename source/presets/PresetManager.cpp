#include "PresetManager.h"

#include "StateSanitiser.h"
#include "processor/Parameters.h"

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& stateToUse)
    : PresetManager (stateToUse, defaultFactoryFolder(), defaultPresetRoot().getChildFile (userFolderName))
{
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& stateToUse, const juce::File& presetRoot)
    : PresetManager (stateToUse, presetRoot.getChildFile (factoryFolderName), presetRoot.getChildFile (userFolderName))
{
}

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& stateToUse,
                              const juce::File& factoryFolderToUse,
                              const juce::File& userFolderToUse)
    : state (stateToUse),
      factoryFolder (factoryFolderToUse),
      userFolder (userFolderToUse)
{
    if (! userFolder.isDirectory())
        userFolder.createDirectory();

    if (state.state.hasProperty (namePropertyId))
        currentPreset = state.state.getProperty (namePropertyId).toString();
}

juce::File PresetManager::defaultPresetRoot()
{
    static const juce::File root = []
    {
       #if JUCE_LINUX || JUCE_BSD
        // An empty or relative XDG_DATA_HOME is to be ignored.
        const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        const auto base = juce::File::isAbsolutePath (dataHome)
                              ? juce::File (dataHome)
                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
       #else
        const auto base = juce::File::getSpecialLocation (juce::File::commonDocumentsDirectory);
       #endif
        return base.getChildFile ("Ondrel Audio").getChildFile ("Quillon");
    }();

    return root;
}

juce::File PresetManager::defaultFactoryFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    const auto searchPath = factoryFolderSearchPath (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}),
                                                     juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {}),
                                                     juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    for (const auto& folder : searchPath)
        if (folder.isDirectory())
            return folder;

    // Nothing installed anywhere: the per-user place, where scripts/setup.sh puts them.
    return searchPath.getFirst();
   #else
    return defaultPresetRoot().getChildFile (factoryFolderName);
   #endif
}

juce::Array<juce::File> PresetManager::factoryFolderSearchPath (const juce::String& dataHome,
                                                               const juce::String& dataDirs,
                                                               const juce::File& home)
{
    juce::Array<juce::File> result;
    const auto add = [&result] (const juce::File& base)
    {
        result.addIfNotAlreadyThere (base.getChildFile ("Ondrel Audio").getChildFile ("Quillon").getChildFile (factoryFolderName));
    };

    add (juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome) : home.getChildFile (".local/share"));

    auto folders = juce::StringArray::fromTokens (dataDirs.isEmpty() ? juce::String ("/usr/local/share:/usr/share") : dataDirs, ":", {});
    for (const auto& folder : folders)
        if (folder.startsWithChar ('/')) // relative entries are to be ignored
            add (juce::File (folder));

    return result;
}

bool PresetManager::isSafeName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f)
            return false;
    }

    return true;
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

juce::StringArray PresetManager::listPresets (const juce::File& folder) const
{
    juce::StringArray names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension))
    {
        // A file such as "..preset" could be listed but never loaded.
        const auto name = file.getFileNameWithoutExtension();

        if (isSafeName (name))
            names.add (name);
    }

    names.sortNatural();
    return names;
}

juce::StringArray PresetManager::getFactoryPresets() const { return listPresets (factoryFolder); }
juce::StringArray PresetManager::getUserPresets() const    { return listPresets (userFolder); }

bool PresetManager::isFactoryPreset (const juce::String& name) const
{
    for (const auto& file : factoryFolder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileNameWithoutExtension() == name)
            return true;

    return false;
}

juce::File PresetManager::findPresetFile (const juce::String& name) const
{
    const auto fileName = name + fileExtension;

    // Factory subfolders first, so an installed preset cannot be shadowed by a user file.
    for (const auto& folder : factoryFolder.findChildFiles (juce::File::findDirectories, false, "*"))
        if (const auto file = folder.getChildFile (fileName); file.existsAsFile())
            return file;

    for (const auto& folder : { userFolder, factoryFolder })
        if (const auto file = folder.getChildFile (fileName); file.existsAsFile())
            return file;

    return {};
}

bool PresetManager::loadPreset (const juce::String& name)
{
    if (! isSafeName (name))
        return false;

    const auto file = findPresetFile (name);

    if (file == juce::File() || file.getSize() > maxFileSize)
        return false;

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return false;

    auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        size -= 3;
    }

    // Replacing the tree with a foreign one would make every later save unrestorable.
    const auto xml = StateSanitiser::parseXmlText (text, size);

    if (xml == nullptr || ! xml->hasTagName (state.state.getType()))
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);
    StateSanitiser::repair (tree, state);
    replaceParameterState (state, tree);

    setCurrentPreset (name);
    return true;
}

bool PresetManager::savePreset (const juce::String& name)
{
    if (! isSafeName (name))
        return false;

    // Someone may have removed the folder since construction.
    if (! userFolder.isDirectory())
        userFolder.createDirectory();

    bool written = false;

    if (const auto xml = state.copyState().createXml())
        written = xml->writeTo (userFolder.getChildFile (name + fileExtension));

    setCurrentPreset (name);
    return written;
}

bool PresetManager::deletePreset (const juce::String& name)
{
    if (! isSafeName (name))
        return false;

    const auto file = userFolder.getChildFile (name + fileExtension);
    const bool deleted = ! file.isDirectory() && file.deleteFile();

    setCurrentPreset ({});
    return deleted;
}

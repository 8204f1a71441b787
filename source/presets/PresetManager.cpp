/*
 * Keeps presets as XML files of the parameter state, in one folder for factory presets and one for
 * the user's. Loading finds a file by name, has its text checked and its values repaired, and only
 * then replaces the live state. Saving and deleting change files in the user folder alone, once
 * the name has passed its tests. The current name follows a successful load or save and is read
 * and written under a lock.
 */
#include "PresetManager.h"

#include "StateSanitiser.h"
#include "processor/Parameters.h"

#include <cstring>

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
    // A failure here is not reported; savePreset tries again and tells the user.
    if (! userFolder.isDirectory())
        userFolder.createDirectory();

    // A state that is already filled may carry its preset's name; otherwise the current name
    // starts empty.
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
    // Order matters: the per-user folder comes first and so wins over a system-wide one.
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
    // A dataDirs entry may name the same base as dataHome; the earlier position is kept.
    const auto add = [&result] (const juce::File& base)
    {
        result.addIfNotAlreadyThere (base.getChildFile ("Ondrel Audio").getChildFile ("Quillon").getChildFile (factoryFolderName));
    };

    // Added unconditionally, so the list is never empty and defaultFactoryFolder can fall back to
    // its first element. With dataHome and dataDirs empty and home /home/u, the bases are
    // /home/u/.local/share, /usr/local/share and /usr/share, in that order.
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

        // Both kinds of slash are refused on every platform. "a/b" and "c:x" fail, while "a.b"
        // passes, as a dot inside a name does not change the folder.
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f)
            return false;
    }

    return true;
}

juce::String PresetManager::getCurrentPreset() const
{
    // The copy is made under the lock, so another thread cannot assign the string while it is
    // being read.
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

    // Natural order puts "Spring 2" before "Spring 10".
    names.sortNatural();
    return names;
}

juce::StringArray PresetManager::getFactoryPresets() const { return listPresets (factoryFolder); }
juce::StringArray PresetManager::getUserPresets() const    { return listPresets (userFolder); }

// Compares the exact spelling with files directly in the factory folder, whatever their extension;
// isFactoryName also looks into subfolders and ignores letter case.
bool PresetManager::isFactoryPreset (const juce::String& name) const
{
    for (const auto& file : factoryFolder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileNameWithoutExtension() == name)
            return true;

    return false;
}

// The name goes straight into a path, so callers check it with isSafeName first. A default File
// means that nothing was found.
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

    // The size is tested before reading, so a file above 1,048,576 bytes is never loaded into
    // memory.
    if (file == juce::File() || file.getSize() > maxFileSize)
        return false;

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return false;

    auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    // isByteOrderMark looks at three bytes, hence the size test before it.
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
    // Must come before the replacement: repair takes values for unusable or absent parameters from
    // the live state, which still holds the old ones here.
    StateSanitiser::repair (tree, state);
    replaceParameterState (state, tree);

    // Reached only on success, so a refused file leaves the previous name in place.
    setCurrentPreset (name);
    return true;
}

namespace
{
    // Windows opens a device for these, whatever follows the first dot, in any letter case.
    bool isWindowsDeviceName (const juce::String& name)
    {
        // "con.backup" gives CON, and "Aux .x" gives AUX because trimEnd drops the space before
        // the dot.
        const auto base = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();

        if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL")
            return true;

        // COM1 matches; COM0 fails the digit range and COM10 the length.
        return base.length() == 4 && (base.startsWith ("COM") || base.startsWith ("LPT"))
               && base.getLastCharacter() >= '1' && base.getLastCharacter() <= '9';
    }

    constexpr int longestWindowsPath = 259;  // MAX_PATH less its terminating zero
    constexpr int longestFileName = 255;     // NTFS and the usual Linux file systems
}

bool PresetManager::isFactoryName (const juce::String& name) const
{
    if (name.equalsIgnoreCase (initialiseName))
        return true;

    // Together with the loop below, this covers the factory places findPresetFile searches: the
    // folder itself and its direct subfolders.
    auto names = listPresets (factoryFolder);

    for (const auto& folder : factoryFolder.findChildFiles (juce::File::findDirectories, false, "*"))
        names.addArray (listPresets (folder));

    return names.contains (name, true);
}

int PresetManager::maximumNameLength() const
{
    const auto extension = (int) std::strlen (fileExtension);
    // The 1 is the separator between folder and file. For a folder path of 60 characters this
    // gives 259 - 60 - 1 - 7 = 191, below the 255 - 7 = 248 a file name allows, so 191 is the
    // limit. A very deep folder could make it zero or negative, which the jmax below raises to 1.
    const auto inThisFolder = longestWindowsPath - userFolder.getFullPathName().length() - 1 - extension;
    return juce::jmax (1, juce::jmin (longestFileName - extension, inThisFolder));
}

juce::String PresetManager::refusedBecause (const juce::String& name) const
{
    // Comes first so that an empty or blank name gets this reason, not the one for unsafe names or
    // trailing spaces.
    if (name.trim().isEmpty())
        return "A name needs a letter or a digit";

    if (! isSafeName (name))
        return "This name cannot be a file name";

    if (name.endsWithChar (' ') || name.endsWithChar ('.'))
        return "A name cannot end with a space or a dot";

    if (name.length() > maximumNameLength())
        return "This name is too long";

    if (isWindowsDeviceName (name))
        return "Windows keeps this name for a device";

    // Left until last, as it is the only test that lists folders on disk.
    if (isFactoryName (name))
        return "A factory preset has this name";

    return {};
}

juce::Result PresetManager::savePreset (const juce::String& name)
{
    if (const auto reason = refusedBecause (name); reason.isNotEmpty())
        return juce::Result::fail (reason);

    // Someone may have removed the folder since construction.
    if (! userFolder.isDirectory() && ! userFolder.createDirectory())
        return juce::Result::fail ("The user preset folder cannot be made");

    const auto target = userFolder.getChildFile (name + fileExtension);

    // Letter case only: the existing file takes the new spelling first, as Windows would
    // otherwise keep the old one when the write replaces it.
    juce::StringArray otherSpellings;
    // Saving "Dub" while "dub" exists collects "dub" here.
    for (const auto& existing : getUserPresets())
        if (existing.equalsIgnoreCase (name) && existing != name)
            otherSpellings.add (existing);

    // Skipped when the exact spelling already exists, since the move would then replace that file
    // before the new one is written. Otherwise the first other spelling is renamed, and any
    // further ones are deleted after the write has succeeded.
    if (! otherSpellings.isEmpty() && ! getUserPresets().contains (name)
        && ! userFolder.getChildFile (otherSpellings[0] + fileExtension).moveFileTo (target))
        return juce::Result::fail ("The preset could not be renamed");

    // copyState brings the tree up to date with the parameters before it is copied.
    const auto xml = state.copyState().createXml();

    if (xml == nullptr || ! xml->writeTo (target))
        return juce::Result::fail (userFolder.hasWriteAccess() ? "The preset could not be written: is the disk full?"
                                                               : "The user preset folder is read-only");

    // Where names ignore case the other spelling is the file just written.
    for (const auto& existing : getUserPresets())
        if (const auto file = userFolder.getChildFile (existing + fileExtension);
            existing.equalsIgnoreCase (name) && existing != name && file != target)
            file.deleteFile();

    setCurrentPreset (name);
    return juce::Result::ok();
}

bool PresetManager::deletePreset (const juce::String& name)
{
    if (! isSafeName (name))
        return false;

    const auto file = userFolder.getChildFile (name + fileExtension);
    // deleteFile would also remove an empty folder of this name, hence the directory test. It
    // reports success when there is no such file, so a missing preset counts as deleted.
    const bool deleted = ! file.isDirectory() && file.deleteFile();

    setCurrentPreset ({});
    return deleted;
}

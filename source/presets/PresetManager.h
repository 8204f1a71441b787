#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The preset store: lists, loads, saves and deletes preset files, and remembers the name of
    the current preset. Message thread, except get/setCurrentPreset, which the host's state
    save and restore may call from elsewhere.

    Names come from outside (the host's project, the preset menu, the save field): a name that
    could leave its folder is refused by load, save and delete, which then change nothing. */
class PresetManager
{
public:
    /** Uses defaultFactoryFolder and the user folder under defaultPresetRoot. */
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    /** Uses both folders under presetRoot instead, so tests run in a folder of their own. */
    PresetManager (juce::AudioProcessorValueTreeState& state, const juce::File& presetRoot);

    PresetManager (juce::AudioProcessorValueTreeState& state, const juce::File& factoryFolder, const juce::File& userFolder);

    juce::String getCurrentPreset() const;
    void setCurrentPreset (const juce::String& name);

    juce::StringArray getFactoryPresets() const;
    juce::StringArray getUserPresets() const;
    bool isFactoryPreset (const juce::String& name) const;

    /** Finds the file (factory subfolders, user folder, factory folder), replaces the state
        with its tree and makes `name` current. False, with nothing changed, for an unsafe name,
        no such file, or a file that is not an "op" XML document. */
    bool loadPreset (const juce::String& name);

    /** Writes the current state into the user folder (through a temporary file) and makes
        `name` current. A user preset whose name differs only in letter case is replaced,
        taking the new spelling. Fails, changing nothing, with a one-line reason for the user
        when refusedBecause gives one or the folder or the file cannot be written. */
    juce::Result savePreset (const juce::String& name);

    /** Why `name` cannot be a user preset here or on any other machine, as one line for the
        user; empty when it can. Refused: a factory preset's name or "INITIALIZE" in any letter
        case (the user file would hide it), names Windows keeps for devices (CON, PRN, AUX,
        NUL, COM1-COM9, LPT1-LPT9 in any case, with any extension), a trailing space or dot,
        spaces only, and names longer than maximumNameLength. */
    juce::String refusedBecause (const juce::String& name) const;

    /** True for "INITIALIZE" and the name of any preset file in the factory folder or one of
        its subfolders, ignoring letter case. */
    bool isFactoryName (const juce::String& name) const;

    /** The longest name whose file fits a Windows path (259 characters) in this user folder
        and a file name (255) anywhere. */
    int maximumNameLength() const;

    /** Deletes the user preset and clears the current name. False for an unsafe name (nothing
        changes) or a file that could not be deleted. */
    bool deletePreset (const juce::String& name);

    const juce::File& getFactoryFolder() const noexcept { return factoryFolder; }
    const juce::File& getUserFolder() const noexcept { return userFolder; }

    /** Where the user folder lives.
        Linux: ${XDG_DATA_HOME:-~/.local/share}/Ondrel Audio/Quillon (the shared documents
        folder maps to /opt there, which users cannot write); elsewhere the all-users shared
        documents folder / Ondrel Audio / Quillon. Computed once per process. */
    static juce::File defaultPresetRoot();

    /** Linux: the first existing folder of factoryFolderSearchPath for this process's
        environment, or the first of them when none exists (found anew at each call, so a
        package installed while the host runs is seen by the next instance). Elsewhere:
        defaultPresetRoot / Factory Presets. */
    static juce::File defaultFactoryFolder();

    /** Where a factory folder is looked for, in order, as the XDG base-directory rules look up
        data files: under dataHome (or home/.local/share when it is not absolute), then under
        each absolute folder of dataDirs (a colon-separated list; /usr/local/share:/usr/share
        when empty). No folder twice. */
    static juce::Array<juce::File> factoryFolderSearchPath (const juce::String& dataHome,
                                                           const juce::String& dataDirs,
                                                           const juce::File& home);

    /** A name that stays a plain file name inside its folder: not empty, not "." or "..",
        no path separator, drive colon or control character. */
    static bool isSafeName (const juce::String& name);

    static constexpr const char* factoryFolderName = "Factory Presets";
    static constexpr const char* userFolderName = "User Presets";
    static constexpr const char* fileExtension = ".preset";
    static constexpr const char* namePropertyId = "presetName";
    static constexpr juce::int64 maxFileSize = 1 << 20; // ours are about 1 KB
    static constexpr const char* initialiseName = "INITIALIZE";

private:
    juce::StringArray listPresets (const juce::File& folder) const;
    juce::File findPresetFile (const juce::String& name) const;

    juce::AudioProcessorValueTreeState& state;
    const juce::File factoryFolder;
    const juce::File userFolder;

    juce::String currentPreset;
    mutable juce::CriticalSection currentPresetLock;
};

/*
 * Describes the per-user settings file and works out its path from that same description, so the
 * two cannot disagree.
 */
#include "SettingsFile.h"

juce::PropertiesFile::Options SettingsFile::options()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quillon";
    options.folderName = "Ondrel Audio/Quillon";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    return options;
}

juce::File SettingsFile::location()
{
    const auto opts = options();
   #if JUCE_LINUX || JUCE_BSD
    // Joined by hand from the shared options; the suffix holds no dot, so one is added.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (opts.folderName)
        .getChildFile (opts.applicationName + "." + opts.filenameSuffix);
   #else
    return opts.getDefaultFile();
   #endif
}

#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The per-user settings file; only the editor's width lives there. */
namespace SettingsFile
{
    juce::PropertiesFile::Options options();

    /** Where the file lives: the per-user application-data folder, then "Ondrel Audio/Quillon".
        On Linux JUCE's default would be a folder in the home directory itself, so there the
        XDG config folder is used instead. */
    juce::File location();

    inline constexpr const char* widthKey = "width";
    inline constexpr int defaultWidth = 1018;
}

#include "EditorHarness.h"

#include <cstdlib>
#include <iostream>

juce::File EditorHarness::scratch;

// Settings and presets must land in a scratch folder, never in the developer's home; the
// preset root is fixed the first time a processor is built, so this happens before anything.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

#if JUCE_WINDOWS
    // Windows has no such variables: the presets and settings land in the Wine prefix, which
    // must be a throwaway one (tests/windows/wine-run.sh).
    if (std::getenv ("QUILLON_THROWAWAY_WINEPREFIX") == nullptr)
    {
        std::cout << "not writing into this machine's own folders: skipping\n";
        return 77;
    }

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    return result;
#else
    auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("quillon-editor-tests-" + juce::Uuid().toString());
    root.createDirectory();
    EditorHarness::scratch = root;
    setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    // Factory presets are also looked up in the system data folders: only the scratch one.
    setenv ("XDG_DATA_DIRS", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    root.deleteRecursively();
    return result;
#endif
}

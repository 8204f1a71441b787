#include "EditorHarness.h"

#include <cstdlib>

juce::File EditorHarness::scratch;

// Settings and presets must land in a scratch folder, never in the developer's home; the
// preset root is fixed the first time a processor is built, so this happens before anything.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("quillon-editor-tests-" + juce::Uuid().toString());
    root.createDirectory();
    EditorHarness::scratch = root;
    setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    root.deleteRecursively();
    return result;
}

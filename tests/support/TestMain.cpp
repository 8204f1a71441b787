#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// JUCE objects expect an initialised framework (message manager, leak detectors).
int main (int argc, char** argv)
{
   #if JUCE_LINUX || JUCE_BSD
    // Factory presets are also looked up in the system data folders; a test run pointed at a
    // scratch data folder sees that one alone, whatever is installed on the machine.
    if (const char* dataHome = std::getenv ("XDG_DATA_HOME"); dataHome != nullptr && *dataHome != 0)
        setenv ("XDG_DATA_DIRS", dataHome, 1);
   #endif

    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

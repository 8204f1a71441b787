#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE objects expect an initialised framework (message manager, leak detectors).
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

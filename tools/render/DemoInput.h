#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A short plucked-string phrase (Karplus-Strong), stereo, about five seconds, peaking at
    -6 dBFS: something to hear the reverb on without bringing a file. Deterministic. */
juce::AudioBuffer<float> makePluckedPhrase (double sampleRate);

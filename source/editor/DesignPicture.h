#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <springgen/Design.h>
#include <springgen/Generator.h>

#include <optional>

/** The designed spring as people read one by eye: a small spectrogram of the response's first
    300 ms (0 to 6 kHz), the chirps and the evenly spaced echoes, with a line under it saying in
    numbers what it shows, measured from the response. The response is generated and read on a
    thread of the picture's own (the message thread only hands over the design and takes the
    finished picture; the audio thread never sees it). The newest design wins: one asked for while
    another is being read is read next, those in between are skipped. */
class DesignPicture : public juce::Component
{
public:
    DesignPicture();
    ~DesignPicture() override;

    /** What a response shows. */
    struct Reading
    {
        juce::Image picture;   // time left to right, frequency bottom to top
        double echoMs = 0;     // echo spacing, from the autocorrelation of the echo envelope
        double decaySec = 0;   // mid-band T60 (700-1400 Hz), from its Schroeder decay
        double topKHz = 0;     // where the chirps' band ends (12 dB under its peak)

        /** "Echoes every 56 ms, decays in 2.4 s, chirps up to 4.1 kHz". */
        juce::String describe() const;
    };

    static constexpr double pictureSeconds = 0.3;
    static constexpr double pictureTopHz = 6000.0;

    /** Reads a response; any thread. */
    static Reading read (const quillon::springgen::StereoResponse& response, int width, int height);

    /** Starts reading `design`'s response, unless it is the one shown or being read. */
    void show (const quillon::springgen::Design& design);

    /** The design whose reading is shown, if one is. */
    std::optional<quillon::springgen::Design> shownDesign() const { return shown; }
    const Reading& getReading() const noexcept { return reading; }

    /** Called on the message thread whenever a reading arrives. */
    std::function<void()> onReading;

    void paint (juce::Graphics&) override;

private:
    class Worker;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void deliver (const quillon::springgen::Design& design, Reading newReading);

    std::unique_ptr<Worker> worker;
    std::optional<quillon::springgen::Design> shown, requested;
    Reading reading;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesignPicture)
};

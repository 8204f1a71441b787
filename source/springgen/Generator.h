#pragma once

#include "springgen/Allpass.h"
#include "springgen/Catalogue.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace quillon::springgen {

struct StereoResponse {
    double rate = 0;
    std::vector<float> left, right;
};

/** One spring as the generator builds it at a given rate. */
struct SpringDesign {
    double t1Sec = 0;
    double fcHz = 0;
    double rate = 0;
    StretchedAllpassDesign allpass;
    int firstArrival = 0;   // D1, samples: line before the half-length dispersion of the first arrival
    double loopDelay = 0;   // D2, samples: line inside the round-trip loop

    /** Design arrival time (s) of the first pass at frequency hz: D1 plus half the dispersion. */
    double firstArrivalSeconds (double hz, int stages) const noexcept;
};

/** The unit after the slow-motion stretch, resolved at one rate. Tank B is a perturbed copy of
    tank A; the mono sum of the stereo output is tank A alone, so analysis measures against this. */
struct UnitDesign {
    double rate = 0;
    int frames = 0;
    int numSprings = 0;
    SpringDesign springs[4];
    int stages = 0;
    double chirp = 0;
    double t60 = 0;         // mid band, seconds
    double hpHz = 0, lpHz = 0;
    double modHz = 0;
    int reversedLength = 0; // frames holding the reversed swell (silence lead-in included); 0 if not reversed
};

UnitDesign designUnit (const SpringUnit& unit, double rate);

/** The decay a listener measures in a catalogue unit (not a design's, whose damping is set as
    measured): its one-pole damping also takes some of the mid band, and the dispersion stretches
    the round trips near 4 kHz. Mid-band (1 kHz) T60 and T60 at the top of the 4 kHz band over it,
    worked out for the first spring; the slow-motion stretch left out, as in the unit's t60. */
struct HeardDecay {
    double t60 = 0;
    double hfRatio = 0;
};
HeardDecay heardDecay (const SpringUnit& unit);

/** Frames of the unit's response at a rate: the catalogue length scaled from 44.1 kHz. */
int frameCount (const SpringUnit& unit, double rate);

/** Deterministic: same unit and rate give the same floats, bit for bit. Scaled so the mean
    per-channel energy is 1, peak at most -1 dBFS; the last sample is 0. */
StereoResponse render (const SpringUnit& unit, double rate = kFileRate);

/** The generator's long working arrays (some 30 MB for the longest unit), kept from one render to
    the next. One render at a time. */
class Workspace {
public:
    Workspace() = default;
    ~Workspace();
    Workspace (const Workspace&) = delete;
    Workspace& operator= (const Workspace&) = delete;

    /** Calls use (data, bytes) for each array kept. Between renders what they hold is of no
        further use, so a caller may hand their pages back to the system. */
    template <typename Use>
    void forEachArray (Use&& use) const
    {
        for (const auto& block : blocks)
            use (block.data, block.bytes);
    }

    // For the generator's arrays, while a render uses this workspace on the calling thread and
    // the thread beside it.
    void* take (std::size_t bytes);
    bool give (void* data) noexcept;   // false when data is not one of these arrays
    static Workspace*& current() noexcept;

private:
    struct Block {
        void* data;
        std::size_t bytes;
        bool inUse;
    };
    std::mutex guard;
    std::vector<Block> blocks;
};

/** render() into out, its working arrays from workspace: once the workspace and out have seen a
    unit as long, this allocates nothing large. Once abandon (when given) is set, the render stops
    within a block or so and returns false, out of no use; it never changes what a render that
    runs to the end gives. Where there is a second core, part of the work runs on a thread beside
    the caller's for the length of the call; the floats are the same. */
bool render (const SpringUnit& unit, double rate, Workspace& workspace, StereoResponse& out,
             const std::atomic<bool>* abandon = nullptr);

} // namespace quillon::springgen

#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quillon::springgen {

enum class Group : int { Ripple = 0, Cascade, Splash, Springy, Torrent };

const char* groupHeading (Group group) noexcept;

/** Everything that defines one response: its place in the product's catalogue and the tank it
    models. Physical units throughout, so a unit renders at any rate. */
struct SpringUnit {
    int index;              // catalogue position, 0..37
    Group group;
    const char* fileName;   // exactly as shipped, including ".wav"
    int frames;             // length at 44.1 kHz
    int family;             // units sharing a base tank; they may resemble each other more

    int numSprings;         // 1..4
    double t1Ms[4];         // one-way DC delay per spring (echo period is twice this)
    double fcHz[4];         // transition frequency per spring
    int stages;             // M: stretched allpass sections per round trip
    double chirp;           // a1: amount of dispersion
    double t60;             // mid-band decay, seconds
    double hfT60Ratio;      // T60 at 4 kHz relative to t60
    double hpHz, lpHz;      // transducer band
    double tiltDb;          // high shelf at 1.5 kHz
    double highMixDb;       // level of the chirps above fC
    double spread;          // 0 = mono, 1 = uncorrelated
    double dripDb;          // first-arrival emphasis
    double precursor;       // tap a fifth of a loop early
    double modMs, modHz;    // loop-delay modulation depth and rate

    // Variants; zero / false when unused.
    double driveDb;
    double slow;            // time stretch of the whole tank; 1 = none
    double flangeMix;
    double slapMs, slapFb;
    bool reversed;

    double noiseDb;         // recovery-amp hiss relative to the peak
    std::uint32_t seed;

    // Designs only; the catalogue leaves them alone, so its files keep their bytes.
    double dripOffsetDb = 0;    // the first arrival alone, over what it feeds into the round trips
    bool trueDamping = false;   // hfT60Ratio as measured: set from the 4 kHz round trip, mid band kept
};

constexpr int kNumUnits = 38;
constexpr double kFileRate = 44100.0;

const std::array<SpringUnit, kNumUnits>& catalogue();

/** File name without its ".wav" ending. */
std::string displayName (const SpringUnit& unit);

} // namespace quillon::springgen

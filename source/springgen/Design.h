#pragma once

#include "springgen/Catalogue.h"

#include <optional>
#include <string>

namespace quillon::springgen {

/** A user's own spring: a catalogue unit with the handful of controls a musician understands
    moved. Each does what a listener measures in the response (see unitFor); the base's own values
    play the base. */
struct Design {
    int base = 0;              // catalogue index the design starts from
    int springs = 2;           // 1..4: first arrivals heard apart, each with its echoes
    double lengthMs = 28;      // one-way delay of the first spring: half the echo spacing
    double tensionKHz = 4;     // transition frequency of the first spring: how high the chirps go
    double dispersion = 0.7;   // chirp length: the base's sweep scaled as d / (1 - d^2)
    double decaySec = 2;       // mid-band T60
    double damping = 0.6;      // T60 at 4 kHz over the mid-band T60
    double dripDb = 0;         // the first arrival over the echoes, relative to the base's value
    double width = 0.5;        // stereo spread: 0 mono, 1 uncorrelated

    bool operator== (const Design& other) const noexcept;
    bool operator!= (const Design& other) const noexcept { return ! (*this == other); }
};

/** One control: its key (in files and states), its range, and the design's value. */
struct DesignControl {
    const char* key;
    double minimum, maximum;
    double Design::* value;    // null for the spring count, which is an int
};

/** The controls in panel order, the spring count first. Ranges cover the catalogue's spread and
    a little beyond; every setting inside them renders a stable, audible spring. */
const DesignControl (&designControls())[8];

/** The catalogue unit's own values, Decay and Damping as they are heard in it: where a design starts. */
Design designOf (const SpringUnit& unit);

/** The design with every value clamped into its range (the spring count rounded); nothing when
    a value is not a finite number or the base is not a catalogue index. */
std::optional<Design> validated (const Design& design);

/** The base unit with the design applied (the design must be validated); the base itself at its
    own values. Extra springs continue the base's spacing; Length and Tension scale every spring
    alike; Dispersion sets the number of sections; Drip moves the first arrival alone and Damping
    is set from the 4 kHz round trip (SpringUnit::dripOffsetDb, trueDamping). */
SpringUnit unitFor (const Design& design);

/** "key value" lines, every key once; values written so that they read back exactly. */
std::string toText (const Design& design);
/** Reads toText's form; nothing when a key is missing, repeated or unknown or a value is not a
    number. Values are validated (clamped). */
std::optional<Design> fromText (const std::string& text);

} // namespace quillon::springgen

/*
 * A constexpr table of settings, one row per unit, is turned into an array of SpringUnit the first
 * time catalogue() is called, and that one array then serves all callers. On the way build()
 * converts kHz to Hz, zeroes the unused spring slots, spreads each row's variant over the unit's
 * own fields and derives index and seed from the row's position. Row order is therefore data: a
 * Design stores its base as this index, so moving a row changes which unit a saved design starts
 * from. groupHeading() and displayName() turn a unit's group and file name into text for display.
 */
#include "springgen/Catalogue.h"

#include <cstring>

namespace quillon::springgen {

namespace {

// The defaults are the neutral values, so an empty Variant leaves a unit as its row describes it.
// The helpers below fill it by position, so a field added or moved here must be matched in each of
// them.
struct Variant {
    double driveDb = 0;
    // A factor, not an amount: neutral is 1 where the other numbers rest at 0, which is why the
    // helpers that do not slow the tank pass 1 here. 1.8 stretches the tank to 1.8 times its
    // length in time.
    double slow = 1;
    double flangeMix = 0;
    double slapMs = 0, slapFb = 0;
    bool reversed = false;
};

constexpr Variant plain() { return {}; }
constexpr Variant drive (double db) { return { db, 1, 0, 0, 0, false }; }
constexpr Variant slowed (double s) { return { 0, s, 0, 0, 0, false }; }
constexpr Variant flanged (double mix) { return { 0, 1, mix, 0, 0, false }; }
constexpr Variant slap (double ms, double fb) { return { 0, 1, 0, ms, fb, false }; }
constexpr Variant backwards() { return { 0, 1, 0, 0, 0, true }; }

// Families: units built on the same tank, allowed to resemble each other more closely.
enum Family : int {
    // Unscoped, so the enumerators convert to the plain int that Row and SpringUnit hold. The
    // numbers follow the order here; inserting a name in the middle renumbers those after it.
    k202W, kEP250, kMX6, kRA500, kSpaceEcho, kSpringKing, kHawk, kBritishSpring, kRV1, kRV100, kSpacExpander,
    kSurfy, kTR2, kDark63, kSuper68, kHR12, kO11, kTrueVerb, kKitchenSink
};

// Filled by position from kRows. Most fields are doubles, so swapping two of them still compiles
// and quietly gives each the other's numbers; change the order here and in the table together.
struct Row {
    Group group;
    const char* file;
    // Counted at 44.1 kHz: 255085 frames are about 5.78 s.
    int frames;
    int family;
    // Must match how many values t1 and fc give. build() copies only this many: a smaller count
    // drops springs, a larger one lets the zeros that pad the arrays through as live springs.
    int springs;
    // The ratio of the first two entries also sets where unitFor() places added springs: 28 and
    // 34.5 give a step of 1.232, so a third spring lands near 42.5 ms before length scaling. With
    // a single entry it uses 1.21 instead.
    double t1[4];
    double fc[4]; // kHz
    int stages;
    double chirp;
    // hfRatio is a nominal setting, .5 to .6 in the table, and not what is measured in the
    // response: trueDamping stays false for catalogue units, and designOf() asks heardDecay() for
    // the audible figure.
    double t60, hfRatio;
    double hp, lp, tilt;
    double high, spread;
    double drip, pre;
    double modMs, modHz;
    Variant variant;
};

// One-letter names keep the table's first column narrow. S is Splash, so Springy goes by Y.
constexpr Group R = Group::Ripple, C = Group::Cascade, S = Group::Splash, Y = Group::Springy, T = Group::Torrent;

// Group characters, rising in intensity:
//   RIPPLE   short, soft and dark: little dispersion, quiet drip, faint high chirps.
//   CASCADE  long, dense tails from two to four springs, wide stereo.
//   SPLASH   bright attacks: a hot driver (mild drive), strong drip and loud high chirps.
//   SPRINGY  the boing: deep dispersion (long chirps), hard drip, clear echoes from one or two springs.
//   TORRENT  the effects: flanging, slow-motion tanks, reversal, slapback, everything at once.
// Shorter springs get the higher fC, so the shortest spring arrives first at every frequency.
// clang-format off
constexpr Row kRows[kNumUnits] = {
//  grp file                                  frames  family         N  T1 ms                  fC kHz                  M    a1    T60  hf    HP   LP    tilt  high  spr   drip pre   mod ms/Hz   variant
  { R, "202W.wav",                            255085, k202W,         2, {28, 34.5},           {3.9, 3.7},             80, .66, 1.5, .6, 180, 4200, -1.5, -28, .35, -2, .04, .06, .5, plain() },
  { R, "EP-250.wav",                          232398, kEP250,        2, {31, 37.5},           {3.8, 3.6},             80, .64, 1.7, .6, 150, 4000, -2,   -28, .45, -1, .05, .08, .6, plain() },
  { R, "MX-6.wav",                            266214, kMX6,          3, {21, 25.5, 30.5},     {4.6, 4.45, 4.3},       76, .66, 1.4, .6, 120, 5000,  0,   -24, .50, -3, .04, .12, .7, plain() },
  { R, "RA-500.wav",                          246500, kRA500,        3, {26.5, 32.5, 39.5},   {4.3, 4.15, 4.0},       80, .66, 1.9, .6, 110, 4600, -1,   -26, .55, -2, .05, .10, .7, plain() },
  { R, "Space Echo I.wav",                    229598, kSpaceEcho,    2, {22.5, 27},           {4.4, 4.2},             70, .64, 1.6, .6, 200, 4200, -2,   -28, .40, -2, .05, .20, 1.2, plain() },
  { R, "Space Echo II.wav",                   232610, kSpaceEcho,    3, {23.5, 28.5, 34},     {4.3, 4.15, 4.0},       80, .65, 2.0, .6, 160, 4600, -1,   -26, .50, -1, .05, .25, 1.0, plain() },
  { R, "Spring King.wav",                     263159, kSpringKing,   2, {36, 43.5},           {3.7, 3.5},             90, .68, 2.0, .6, 120, 4400,  0,   -26, .45,  0, .06, .08, .4, plain() },

  { C, "Great British Hawk.wav",              313429, kHawk,         3, {21.5, 26, 31.5},     {4.7, 4.55, 4.4},       95, .70, 2.8, .6, 110, 5800,  2,   -16, .60,  0, .08, .10, .8, plain() },
  { C, "Great British Spring.wav",            309045, kBritishSpring,3, {25, 30, 35.5},       {4.5, 4.35, 4.2},       95, .70, 3.0, .6, 100, 5600,  1.5, -16, .60,  0, .08, .10, .6, plain() },
  { C, "RV-1 (Full).wav",                     246500, kRV1,          3, {26, 31.5, 37},       {4.3, 4.1, 3.95},      100, .72, 3.2, .6,  60, 6000,  1.5, -15, .65,  0, .08, .08, .7, plain() },
  { C, "RV-1 (Limited).wav",                  335448, kRV1,          2, {24.5, 29},           {4.0, 3.8},             90, .68, 3.0, .6, 250, 3600, -1,   -26, .50, -1, .06, .06, .5, plain() },
  { C, "RV-1 H-12.wav",                       335448, kRV1,          3, {27.5, 33.5, 40},     {4.5, 4.3, 4.15},      100, .72, 3.6, .6, 110, 5800,  2,   -15, .70,  1, .08, .10, .8, plain() },
  { C, "RV-1.wav",                            246500, kRV1,          2, {26, 31.5},           {4.3, 4.1},            100, .72, 2.8, .6, 110, 5600,  1.5, -16, .55,  0, .08, .08, .7, plain() },
  { C, "RV-100.wav",                          241595, kRV100,        3, {22.5, 27.5, 33},     {4.2, 4.05, 3.9},       95, .70, 2.7, .6, 160, 4800,  1,   -20, .60, -1, .06, .12, .9, plain() },
  { C, "SpacExpander (Full).wav",             218832, kSpacExpander, 3, {24, 29.5, 35.5},     {4.6, 4.45, 4.3},       90, .70, 3.2, .6,  70, 6000,  2,   -15, .75,  1, .09, .20, 1.3, plain() },
  { C, "Surfy.wav",                           305366, kSurfy,        2, {30, 36},             {4.0, 3.8},            110, .74, 3.0, .6, 150, 5000,  1,   -18, .50,  2, .10, .06, .5, plain() },
  { C, "TR-2 (Over-Overdriven).wav",          304156, kTR2,          2, {33, 41},             {3.6, 3.4},            120, .78, 3.4, .5, 180, 5400, -2,   -18, .45,  4, .12, .05, .7, drive (18) },

  { S, "'63 Dark Spring II.wav",              240908, kDark63,       2, {29.5, 35.5},         {3.7, 3.5},            100, .72, 2.4, .6, 200, 3800, -1,   -18, .35,  3, .10, .06, .5, drive (4) },
  { S, "'63 Dark Spring.wav",                 240908, kDark63,       2, {34.5, 42.5},         {3.3, 3.15},           110, .75, 2.6, .6, 180, 4000, -1.5, -18, .35,  4, .12, .05, .5, drive (8) },
  { S, "'68 Super Reverb (Full).wav",         196589, kSuper68,      2, {32.5, 40.5},         {4.3, 4.1},            100, .74, 2.9, .6,  70, 6000,  1.5, -14, .45,  3, .10, .06, .5, drive (3) },
  { S, "'68 Super Reverb.wav",                196589, kSuper68,      2, {31.5, 39},           {4.35, 4.15},          100, .74, 2.5, .6, 130, 5200,  1,   -15, .40,  2, .10, .06, .5, drive (4) },
  { S, "SpacExpander.wav",                    230610, kSpacExpander, 2, {24, 29.5},           {4.6, 4.45},            90, .70, 2.4, .6, 140, 5600,  2.5, -13, .70,  2, .09, .20, 1.3, drive (3) },

  { Y, "HR-12 (Wide Chorus).wav",             245222, kHR12,         2, {28, 34},             {4.1, 3.9},            110, .74, 2.2, .6, 120, 5200,  0,   -18, .95,  2, .10, .90, .6, plain() },
  { Y, "HR-12.wav",                           306592, kHR12,         2, {28, 34},             {4.1, 3.9},            120, .76, 2.4, .6, 180, 4400, -1,   -22, .40,  3, .10, .08, .6, plain() },
  { Y, "O-11.wav",                            265441, kO11,          1, {30.5},               {3.8},                 130, .78, 2.2, .6, 200, 4000, -2,   -24, .20,  4, .12, .05, .4, plain() },
  { Y, "RA-500TS.wav",                        322702, kRA500,        3, {26.5, 32.5, 39.5},   {4.3, 4.15, 4.0},      120, .76, 2.4, .6, 140, 5600,  1.5, -16, .55,  3, .10, .15, .7, plain() },
  { Y, "TR-2 (Overdriven).wav",               304156, kTR2,          2, {33, 41},             {3.6, 3.4},            120, .78, 2.6, .5, 160, 5200, -1,   -16, .35,  4, .12, .05, .7, drive (12) },
  { Y, "TR-2.wav",                            302301, kTR2,          2, {33, 41},             {3.6, 3.4},            120, .78, 2.2, .5, 160, 4600, -1,   -24, .35,  4, .12, .05, .7, plain() },
  { Y, "TrueVerb (Long).wav",                 263945, kTrueVerb,     3, {23.5, 29, 36},       {4.5, 4.35, 4.2},      110, .74, 3.4, .55, 90, 5400,  0,   -20, .70,  2, .08, .25, .9, plain() },
  { Y, "TrueVerb (Short).wav",                263945, kTrueVerb,     2, {20.5, 24.5},         {4.7, 4.5},            100, .74, 1.6, .6, 150, 5000,  0,   -20, .50,  3, .08, .10, .8, plain() },
  { Y, "TrueVerb (Tank).wav",                 263945, kTrueVerb,     4, {25.5, 31, 37.5, 44}, {4.4, 4.3, 4.15, 4.0}, 110, .74, 2.8, .6, 100, 5200,  0,   -20, .60,  3, .10, .15, .6, plain() },
  { Y, "EP-250 (Mod Delay).wav",              232398, kEP250,        2, {31, 37.5},           {3.8, 3.6},            120, .76, 2.2, .6, 150, 4400, -1,   -22, .50,  3, .10, .40, 1.1, slap (220, .40) },

  { T, "Great British Spring (Flanged).wav",  290179, kBritishSpring,2, {25, 30},             {4.5, 4.35},           100, .74, 3.0, .6, 120, 5200,  0,   -16, .45,  2, .10, .10, .7, flanged (.6) },
  { T, "Kitchen Sink.wav",                    239965, kKitchenSink,  4, {22, 28, 35, 43},     {4.5, 4.4, 4.3, 4.2},  130, .78, 4.0, .6,  80, 6000,  2,   -14, .80,  5, .14, .35, .8, drive (6) },
  { T, "RA-500 (Slow).wav",                   322581, kRA500,        3, {26.5, 32.5, 39.5},   {4.3, 4.15, 4.0},      100, .70, 2.6, .6, 110, 5000,  0,   -20, .55,  0, .08, .15, .7, slowed (1.8) },
  { T, "RV-1 (Reversed).wav",                 322834, kRV1,          2, {26, 31.5},           {4.3, 4.1},            100, .72, 2.6, .6, 110, 5600,  1.5, -16, .50,  0, .08, .08, .7, backwards() },
  { T, "Surfy (Slow).wav",                    292223, kSurfy,        2, {30, 36},             {4.0, 3.8},            110, .76, 2.4, .6, 150, 5000,  0,   -18, .40,  3, .10, .08, .7, slowed (1.8) },
  { T, "TR-2 (Mod Delay).wav",                247976, kTR2,          2, {33, 41},             {3.6, 3.4},            120, .78, 2.2, .5, 160, 4600, -1,   -24, .35,  4, .12, .40, 1.1, slap (160, .45) },
};
// clang-format on

constexpr double kNoiseFloorDb = -84.0;

// Copies field by field, so a setting added to Row reaches the units only once it has a line here;
// until then the unit keeps its zero or its default. dripOffsetDb and trueDamping are left at
// their defaults on purpose, as only designs set them.
std::array<SpringUnit, kNumUnits> build()
{
    std::array<SpringUnit, kNumUnits> units {};
    for (int i = 0; i < kNumUnits; ++i) {
        const Row& r = kRows[i];
        SpringUnit& u = units[static_cast<size_t> (i)];
        // Must equal the position in the array: designOf() stores it as the design's base and
        // unitFor() looks the unit up again by it.
        u.index = i;
        u.group = r.group;
        u.fileName = r.file;
        u.frames = r.frames;
        u.family = r.family;
        u.numSprings = r.springs;
        // Runs over all four slots, not just the springs in use, so that unused ones are
        // explicitly zero. Slot 0 has to be nonzero in both arrays, because unitFor() divides by
        // it to scale length and tension.
        for (int s = 0; s < 4; ++s) {
            u.t1Ms[s] = s < r.springs ? r.t1[s] : 0.0;
            u.fcHz[s] = s < r.springs ? r.fc[s] * 1000.0 : 0.0;
        }
        // Also the starting point for a design's dispersion: unitFor() scales it by the ratio of d
        // / (1 - d^2). From 80 stages at .66, a dispersion of .78 gives 80 * 1.992 / 1.169,
        // rounded to 136.
        u.stages = r.stages;
        // Has to lie strictly between 0 and 1, since unitFor() divides by chirp / (1 - chirp^2).
        u.chirp = r.chirp;
        u.t60 = r.t60;
        u.hfT60Ratio = r.hfRatio;
        u.hpHz = r.hp;
        u.lpHz = r.lp;
        u.tiltDb = r.tilt;
        u.highMixDb = r.high;
        u.spread = r.spread;
        u.dripDb = r.drip;
        u.precursor = r.pre;
        u.modMs = r.modMs;
        u.modHz = r.modHz;
        u.driveDb = r.variant.driveDb;
        u.slow = r.variant.slow;
        u.flangeMix = r.variant.flangeMix;
        u.slapMs = r.variant.slapMs;
        u.slapFb = r.variant.slapFb;
        u.reversed = r.variant.reversed;
        u.noiseDb = kNoiseFloorDb;
        // Runs from 1 to 38, so no two catalogue units share a seed and none has 0. A design
        // copies its base unit, seed included.
        u.seed = static_cast<std::uint32_t> (i + 1);
    }
    return units;
}

} // namespace

// The results are string literals, so callers may keep the pointer. There is no default case,
// which lets a compiler that checks switches point out a Group added without a heading.
const char* groupHeading (Group group) noexcept
{
    switch (group) {
        case Group::Ripple: return "RIPPLE";
        case Group::Cascade: return "CASCADE";
        case Group::Splash: return "SPLASH";
        case Group::Springy: return "SPRINGY";
        case Group::Torrent: return "TORRENT";
    }
    // Reached only by a value outside the five enumerators, such as one cast from an int; the
    // caller gets an empty string, not null.
    return "";
}

const std::array<SpringUnit, kNumUnits>& catalogue()
{
    // Initialised once, on the first call, and the language makes that safe when several threads
    // arrive together. Since kRows is constexpr, calling this from another static's initialiser
    // works too. References into the array stay valid, so callers need not copy units.
    static const std::array<SpringUnit, kNumUnits> units = build();
    return units;
}

// Gives "TR-2" for "TR-2.wav". The match is case-sensitive and looks only at the end; a name
// without the ending comes back whole. fileName must not be null.
std::string displayName (const SpringUnit& unit)
{
    std::string name (unit.fileName);
    // The length test has to come first: for a name under four characters, size() - 4 would wrap
    // to a huge position and compare() would throw.
    if (name.size() >= 4 && name.compare (name.size() - 4, 4, ".wav") == 0)
        name.resize (name.size() - 4);
    return name;
}

} // namespace quillon::springgen

// Each design control does what its label says, measured on the generated response as a listener
// would measure a spring: one table per control, every design built on HR-12 with the other
// controls at the base's own values.

#include "Analysis.h"

#include "springgen/Design.h"
#include "springgen/Generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace sg = quillon::springgen;
using namespace springtest;

namespace {

constexpr double kRate = sg::kFileRate;
constexpr int kBase = 23;   // HR-12: two springs, the mid-range of most controls

sg::Design baseDesign() { return sg::designOf (sg::catalogue()[kBase]); }

Signal monoOf (const sg::StereoResponse& r)
{
    Signal m (r.left.size());
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = 0.5 * (static_cast<double> (r.left[i]) + static_cast<double> (r.right[i]));
    return m;
}

/** Renders each setting and prints the measured trait beside it. */
std::vector<double> sweep (const char* control, const std::vector<double>& settings,
                           const std::function<void (sg::Design&, double)>& set,
                           const std::function<double (const sg::Design&, const sg::StereoResponse&)>& measure)
{
    std::vector<double> traits;
    std::string line = std::string (control) + ":";
    for (double v : settings) {
        auto d = baseDesign();
        set (d, v);
        traits.push_back (measure (d, sg::render (sg::unitFor (d), kRate)));
        char cell[64];
        std::snprintf (cell, sizeof (cell), "  %g -> %.3f", v, traits.back());
        line += cell;
    }
    std::printf ("%s\n", line.c_str());
    return traits;
}

} // namespace

// Springs: how many springs are heard apart, as first arrivals in the low band within the first
// round trip (each the head of its own echo series).
TEST (DesignControls, SpringsIsTheNumberOfFirstArrivals)
{
    const auto arrivals = sweep ("springs (arrivals in 0.8-2 x Length)", { 1, 2, 3, 4 },
        [] (sg::Design& d, double v) { d.springs = static_cast<int> (v); },
        [] (const sg::Design& d, const sg::StereoResponse& r) {
            return static_cast<double> (lowArrivals (monoOf (r), kRate, 0.8e-3 * d.lengthMs, 2e-3 * d.lengthMs));
        });
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ (arrivals[static_cast<std::size_t> (n - 1)], n);
}

// Length: the echoes come every round trip, twice the length (plus the loop's own fraction of a
// millisecond).
TEST (DesignControls, LengthSetsTheEchoSpacing)
{
    const std::vector<double> lengths { 18, 25, 35, 45 };
    const auto spacing = sweep ("length (echo spacing, ms)", lengths,
        [] (sg::Design& d, double v) { d.lengthMs = v; },
        [] (const sg::Design& d, const sg::StereoResponse& r) { return echoSpacingMs (monoOf (r), kRate, 2e-3 * d.lengthMs); });
    for (std::size_t i = 0; i < lengths.size(); ++i)
        EXPECT_NEAR (spacing[i], 2.0 * lengths[i] + 0.3, 0.03 * lengths[i]) << lengths[i];
}

// Tension: the chirps reach higher, so the band's upper edge rises.
TEST (DesignControls, TensionRaisesTheUpperEdge)
{
    const auto edges = sweep ("tension (upper band edge, Hz)", { 2.5, 3.2, 4.0, 5.0 },
        [] (sg::Design& d, double v) { d.tensionKHz = v; },
        [] (const sg::Design& d, const sg::StereoResponse& r) {
            Target t;   // the edges alone are read; the pass marks need the design's figures
            t.rate = kRate;
            t.fcHz = { 1000 * d.tensionKHz };
            t.hpHz = t.lpHz = 1000;
            return measureBand (monoOf (r), t).hiHz;
        });
    for (std::size_t i = 1; i < edges.size(); ++i)
        EXPECT_GT (edges[i], edges[i - 1] * 1.05) << i;
}

// Dispersion: how long the first arrival takes to sweep from 500 Hz to 0.8 fC; it grows with the
// control, and a good deal over the range.
TEST (DesignControls, DispersionLengthensTheSweep)
{
    const auto span = sweep ("dispersion (sweep 500 Hz to 0.8 fC, ms)", { 0.55, 0.65, 0.75, 0.85 },
        [] (sg::Design& d, double v) { d.dispersion = v; },
        [] (const sg::Design& d, const sg::StereoResponse& r) {
            return chirpSpanMs (monoOf (r), kRate, 500, 800 * d.tensionKHz, 3e-3 * d.lengthMs + 0.1);
        });
    for (std::size_t i = 1; i < span.size(); ++i)
        EXPECT_GT (span[i], span[i - 1] + 0.5) << i;
    EXPECT_GT (span.back(), 2.5 * span.front());
}

// Decay: the mid-band T60.
TEST (DesignControls, DecayIsTheMidBandT60)
{
    const std::vector<double> decays { 1, 2, 3, 4 };
    const auto t60 = sweep ("decay (T60 700-1400 Hz, s)", decays,
        [] (sg::Design& d, double v) { d.decaySec = v; },
        [] (const sg::Design&, const sg::StereoResponse& r) { return bandT60 (monoOf (r), 700, 1400, kRate); });
    for (std::size_t i = 0; i < decays.size(); ++i)
        EXPECT_NEAR (t60[i] / decays[i], 1.0, 0.05) << decays[i];
}

// Damping: T60 at 4 kHz over the mid-band T60, with the mid band left where Decay puts it. The
// chirps must reach past 4 kHz for the ratio to be heard there.
TEST (DesignControls, DampingIsTheHighOverMidDecay)
{
    const std::vector<double> settings { 0.25, 0.4, 0.6, 0.8, 1.0 };
    std::vector<double> mid;
    const auto ratio = sweep ("damping (T60 3.8-4.2 kHz / T60 700-1400 Hz)", settings,
        [] (sg::Design& d, double v) { d.damping = v; d.tensionKHz = 4.7; },
        [&mid] (const sg::Design&, const sg::StereoResponse& r) {
            const auto m = monoOf (r);
            mid.push_back (bandT60 (m, 700, 1400, kRate));
            return bandT60 (m, 3800, 4200, kRate) / mid.back();
        });
    for (std::size_t i = 0; i < settings.size(); ++i) {
        EXPECT_NEAR (ratio[i] / settings[i], 1.0, 0.15) << settings[i];
        EXPECT_NEAR (mid[i] / baseDesign().decaySec, 1.0, 0.10) << settings[i];
        if (i > 0) {
            EXPECT_GT (ratio[i], ratio[i - 1]) << settings[i];
        }
    }
}

// Drip: the first arrival (Length to 3 x Length) against the echoes (3 to 7 x Length) moves with
// the control, at least half as many dB; at the base's own value the design plays the base.
TEST (DesignControls, DripMovesTheFirstArrivalAgainstTheEchoes)
{
    const std::vector<double> drips { -9, -3, 3, 9 };
    const auto firstOverEchoes = sweep ("drip (first arrival over echoes, dB)", drips,
        [] (sg::Design& d, double v) { d.dripDb = v; },
        [] (const sg::Design& d, const sg::StereoResponse& r) {
            const auto m = monoOf (r);
            const double length = 1e-3 * d.lengthMs;
            return energyDb (m, length, 3 * length, kRate) - energyDb (m, 3 * length, 7 * length, kRate);
        });
    for (std::size_t i = 1; i < drips.size(); ++i)
        EXPECT_GE (firstOverEchoes[i] - firstOverEchoes[i - 1], 0.5 * (drips[i] - drips[i - 1])) << drips[i];

    ASSERT_EQ (baseDesign().dripDb, 3.0);   // the table's +3 row is the base itself
    const auto base = sg::render (sg::catalogue()[kBase], kRate);
    const auto design = sg::render (sg::unitFor (baseDesign()), kRate);
    EXPECT_EQ (hashSamples (design.left, design.right), hashSamples (base.left, base.right));
}

// Width: 0 is mono, 1 uncorrelated.
TEST (DesignControls, WidthSetsTheCorrelation)
{
    const std::vector<double> widths { 0, 0.5, 1 };
    const auto correlation = sweep ("width (L/R correlation)", widths,
        [] (sg::Design& d, double v) { d.width = v; },
        [] (const sg::Design&, const sg::StereoResponse& r) {
            Target t;
            t.rate = kRate;
            return measureStereo (r.left, r.right, t).correlation;
        });
    for (std::size_t i = 0; i < widths.size(); ++i)
        EXPECT_NEAR (correlation[i], 1.0 - widths[i], 0.1) << widths[i];
}

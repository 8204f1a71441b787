// Acceptance tests for the spring-tank responses: every catalogue entry must behave like a spring
// (chirps rising into fC, echoes at the round trip, exact decay, transducer band, stereo width,
// level, clean edges), render deterministically and differ from the others; a decaying noise
// control must fail the spring-specific measures.

#include "Analysis.h"

#include "springgen/Catalogue.h"
#include "springgen/Design.h"
#include "springgen/Generator.h"
#include "springgen/Wav.h"
#include "springgen/Xorshift32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace sg = quillon::springgen;
using namespace springtest;

namespace {

// Cases carry this constant itself, so the exact comparisons with kRate further down are reliable;
// no rate is computed on the way.
constexpr double kRate = 44100.0;
constexpr double kOtherRate = 48000.0;

// One catalogue entry at one sample rate. The index is used to address the catalogue without a
// range check, so it must lie in 0 to kNumUnits - 1.
struct Case {
    int index;
    double rate;
};

// Renders an entry on first request and hands out the same copy afterwards. The returned reference
// stays valid while later entries are added, since inserting into a std::map moves no existing
// element; tests hold such references across further calls.
const sg::StereoResponse& rendered (int index, double rate)
{
    static std::map<std::pair<int, double>, sg::StereoResponse> cache;
    auto it = cache.find ({ index, rate });
    if (it == cache.end())
        it = cache.emplace (std::make_pair (index, rate), sg::render (sg::catalogue()[static_cast<size_t> (index)], rate)).first;
    return it->second;
}

// Derives what the measures should find from the unit's design at this rate, so the expectations
// follow the catalogue instead of being written down a second time.
Target targetFor (const sg::SpringUnit& unit, double rate)
{
    const sg::UnitDesign d = sg::designUnit (unit, rate);
    Target t;
    t.rate = rate;
    t.frames = d.frames;
    // Starts at spring 0 and moves only to a strictly shorter t1Sec, so the first of equal springs
    // is kept. The expected chirp is taken from this spring.
    const sg::SpringDesign* earliest = &d.springs[0];
    for (int s = 0; s < d.numSprings; ++s) {
        t.t1Sec.push_back (d.springs[s].t1Sec);
        t.fcHz.push_back (d.springs[s].fcHz);
        if (d.springs[s].t1Sec < earliest->t1Sec)
            earliest = &d.springs[s];
    }
    // chirpBins is handed the target as filled so far, so the rate, length and spring lists must
    // be set before this loop, while the fields below still hold their defaults. The result has
    // one arrival per bin, in the order of the bins.
    for (double f : chirpBins (t))
        t.designArrival.push_back (earliest->firstArrivalSeconds (f, d.stages));
    t.t60 = d.t60;
    t.hpHz = d.hpHz;
    t.lpHz = d.lpHz;
    t.spread = unit.spread;
    t.reversedLength = d.reversedLength;
    return t;
}

/** Measured once per entry and rate; keyed rate first so the report lists 44.1 kHz first. */
std::map<std::pair<double, int>, Metrics>& measured()
{
    // Shared by metricsFor, which fills it, and MetricsReport, which prints it after the last
    // test.
    static std::map<std::pair<double, int>, Metrics> cache;
    return cache;
}

// Measures a case the first time a test asks for it. The separate tests of one case then read the
// same numbers, without another render or analysis.
const Metrics& metricsFor (const Case& c)
{
    auto& cache = measured();
    auto it = cache.find ({ c.rate, c.index });
    if (it == cache.end()) {
        const auto& r = rendered (c.index, c.rate);
        it = cache.emplace (std::make_pair (c.rate, c.index),
                            measureAll (r.left, r.right, targetFor (sg::catalogue()[static_cast<size_t> (c.index)], c.rate)))
                 .first;
    }
    return it->second;
}

const sg::SpringUnit& unitOf (const Case& c) { return sg::catalogue()[static_cast<size_t> (c.index)]; }

// GoogleTest accepts only letters, digits and underscores in a parameter name, and the names must
// be unique. The index keeps entries apart even if their display names become equal after the
// replacement, and the rate separates the two runs of one entry: index 7 at 48 kHz begins with
// "e7_" and ends with "_48000".
std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    std::string name = "e" + std::to_string (info.param.index) + "_";
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold.
    for (char ch : sg::displayName (unitOf (info.param)))
        name += std::isalnum (static_cast<unsigned char> (ch)) ? ch : '_';
    return name + "_" + std::to_string (static_cast<int> (info.param.rate));
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (int i = 0; i < sg::kNumUnits; ++i)
        cases.push_back ({ i, kRate });
    // At 48 kHz: one of each kind of variant and of each group.
    for (int i : { 0, 7, 12, 16, 21, 22, 27, 32, 33, 35, 36, 37 })
        cases.push_back ({ i, kOtherRate });
    return cases;
}

// Both accessors go through the caches, so whichever test of a case runs first pays for its render
// and analysis, and the tests can run alone or in any order.
class SpringResponse : public ::testing::TestWithParam<Case> {
protected:
    const Metrics& m() const { return metricsFor (GetParam()); }
    const sg::SpringUnit& unit() const { return unitOf (GetParam()); }
};

TEST_P (SpringResponse, A1_ChirpRisesIntoTransitionFrequency)
{
    const auto& c = m().chirp;
    EXPECT_GE (c.spearman, 0.6);
    EXPECT_GE (c.riseMs, 3.0);
    EXPECT_LE (c.rmsErrorMs, 2.0);
}

TEST_P (SpringResponse, A2_EnvelopeRepeatsAtRoundTrip)
{
    const auto& e = m().echo;
    // The verdict comes from the measure itself; the message adds whether the peak failed to match
    // a spring period, which the height and lag alone don't show.
    EXPECT_TRUE (e.pass) << "strongest peak " << e.height << " at " << e.lagMs << " ms"
                         << (e.matchesSpring ? "" : " (no spring period)");
}

TEST_P (SpringResponse, A3_DecaysAtDesignRate)
{
    const auto& d = m().decay;
    // A reversed response swells instead of dying away, so a decay time fitted to it would mean
    // nothing. It has to rise by at least 10 dB, and the checks below are skipped.
    if (unit().reversed) {
        EXPECT_GE (d.reverseRiseDb, 10.0);
        return;
    }
    // The reference is the designed T60 at the case's own rate. The tolerance is relative: a
    // design of 2.0 s accepts 1.7 to 2.3 s.
    const double design = sg::designUnit (unit(), GetParam().rate).t60;
    EXPECT_NEAR (d.t60Mid / design, 1.0, 0.15) << "T60 " << d.t60Mid << " s, design " << design << " s";
    EXPECT_GE (d.hfRatio, 0.5);
    EXPECT_LE (d.hfRatio, 0.95);
}

TEST_P (SpringResponse, A4_StaysInsideTransducerBand)
{
    const auto& b = m().band;
    EXPECT_TRUE (b.edgesPass) << "edges " << b.loHz << " - " << b.hiHz << " Hz";
    EXPECT_LE (b.above8kDb, -30.0);
    EXPECT_LE (b.below40Db, -40.0);
}

TEST_P (SpringResponse, A5_StereoWidthFollowsSpread)
{
    const auto& s = m().stereo;
    // A spread of 0 asks for identical channels (correlation 1), a spread of 1 for uncorrelated
    // ones (0). With a spread of 0.3 the target is 0.7, and 0.55 to 0.85 passes.
    EXPECT_NEAR (s.correlation, 1.0 - unit().spread, 0.15);
    EXPECT_LE (std::fabs (s.balanceDb), 1.0);
}

TEST_P (SpringResponse, A6_NoDcAndFinite)
{
    // Asserted rather than expected, because the DC levels say nothing once a sample is infinite
    // or not a number.
    ASSERT_TRUE (m().finite);
    EXPECT_LE (m().dcDb[0], -60.0);
    EXPECT_LE (m().dcDb[1], -60.0);
}

TEST_P (SpringResponse, A7_UnityEnergyAndHeadroom)
{
    // -1 dB as an amplitude, about 0.891.
    const double ceiling = std::pow (10.0, -1.0 / 20.0);
    EXPECT_LE (m().peak, ceiling);
    // A response is held either to unit energy or to the peak ceiling. Clearly below the ceiling,
    // nothing limited it and the energy must be 1; at the ceiling, its level was held down, so the
    // energy must be less. The margin of 1e-5 lets a peak that rounding left just under the
    // ceiling count as being at it.
    if (m().peak < ceiling * (1.0 - 1e-5)) {
        EXPECT_NEAR (m().energy, 1.0, 0.01);
    } else {
        EXPECT_LT (m().energy, 1.0);
    }
}

TEST_P (SpringResponse, A8_CleanEdgesAndExactLength)
{
    const auto& r = rendered (GetParam().index, GetParam().rate);
    // The lengths are asserted before the samples are touched, so a wrong size ends the test here,
    // ahead of the reads of the last samples.
    ASSERT_EQ (static_cast<int> (r.left.size()), sg::frameCount (unit(), GetParam().rate));
    ASSERT_EQ (r.right.size(), r.left.size());
    // The catalogue states its lengths in frames at 44.1 kHz, so they can be compared directly at
    // that rate alone.
    if (GetParam().rate == kRate) {
        EXPECT_EQ (static_cast<int> (r.left.size()), unit().frames);
    }
    if (! unit().reversed) {
        EXPECT_LE (m().headDb, -60.0);
    }
    // Exactly zero, not just quiet, so the response ends without a step.
    EXPECT_EQ (r.left.back(), 0.0f);
    EXPECT_EQ (r.right.back(), 0.0f);
    EXPECT_LE (m().tailDb, -90.0);
}

INSTANTIATE_TEST_SUITE_P (Catalogue, SpringResponse, ::testing::ValuesIn (allCases()), caseName);

// A suite of its own, so that it can run over a different list of cases: the whole catalogue, at
// 44.1 kHz.
class Determinism : public ::testing::TestWithParam<Case> {};

TEST_P (Determinism, A9_SecondRenderIsBitIdentical)
{
    // A fresh render, after everything else has run, must not differ: no hidden state.
    const auto& first = rendered (GetParam().index, GetParam().rate);
    const auto again = sg::render (unitOf (GetParam()), GetParam().rate);
    // One hash covers both channels, and a failure prints two numbers instead of long lists of
    // samples.
    EXPECT_EQ (hashSamples (first.left, first.right), hashSamples (again.left, again.right));
}

// One workspace and one output kept from render to render, as the plug-in's loader keeps them:
// units shorter and longer than the one before, reversed and flanged ones among them, come out
// bit-identical to fresh renders.
TEST (DeterminismAcrossRenders, A9_AKeptWorkspaceRendersAsAFreshOne)
{
    sg::Workspace workspace;
    sg::StereoResponse out;
    // Entry 19 comes first and last, so the same unit is checked on a new workspace and again on
    // one that four other renders have been through.
    for (const int index : { 19, 10, 35, 32, 19 }) {
        sg::render (sg::catalogue()[static_cast<size_t> (index)], kRate, workspace, out);
        const auto& fresh = rendered (index, kRate);
        EXPECT_TRUE (out.rate == fresh.rate && out.left == fresh.left && out.right == fresh.right) << index;
    }
}

// The loader abandons a render nobody waits for any more: a flag left unset changes nothing, a set
// one stops the render, and the workspace it leaves renders the next unit as a fresh one would.
TEST (DeterminismAcrossRenders, A9_AnAbandonedRenderLeavesNothingBehind)
{
    sg::Workspace workspace;
    sg::StereoResponse out;
    std::atomic<bool> abandon { false };
    // The order is the test: an unset flag, then an abandoned render, then a full render in the
    // workspace and output that the abandoned one left.
    for (const bool set : { false, true, false }) {
        abandon = set;
        // The return value tells whether the render was completed. After an abandoned one the
        // output is not looked at.
        EXPECT_EQ (sg::render (sg::catalogue()[35], kRate, workspace, out, &abandon), ! set) << set;
        if (set)
            continue;
        const auto& fresh = rendered (35, kRate);
        EXPECT_TRUE (out.rate == fresh.rate && out.left == fresh.left && out.right == fresh.right);
    }
}

// The springs side by side in wide lanes give the floats of the plain form, each spring alone in
// two lanes: one, two, three and four springs (an odd one left over), springs whose first-pass
// lengths differ (a lane's stop), a driven tank, a design's measured damping, and another rate.
TEST (DeterminismAcrossRenders, A9_WideLanesRenderAsThePlainForm)
{
    // A spring count of 0 takes the catalogue unit as it stands. Other counts send it through a
    // design with that many springs, and they must be counts that validated() accepts, since its
    // result is dereferenced at once.
    struct WideCase {
        int index, springs;
        double rate;
    };
    for (const WideCase c : { WideCase { 23, 0, kRate }, WideCase { 2, 0, kRate }, WideCase { 16, 0, kRate },
                              WideCase { 23, 1, kRate }, WideCase { 23, 3, kRate }, WideCase { 33, 4, 48000.0 } }) {
        const auto& base = sg::catalogue()[static_cast<size_t> (c.index)];
        auto design = sg::designOf (base);
        design.springs = c.springs;
        const sg::SpringUnit unit = c.springs == 0 ? base : sg::unitFor (*sg::validated (design));
        // This render has to come before the NarrowLanes object exists, as that object selects the
        // plain form for the render after it. It is destroyed at the end of the loop body, ahead
        // of the next case's wide render.
        const auto wide = sg::render (unit, c.rate);
        const sg::NarrowLanes narrow;
        const auto plain = sg::render (unit, c.rate);
        EXPECT_TRUE (wide.left == plain.left && wide.right == plain.right) << c.index << " with " << c.springs;
    }
}

std::vector<Case> catalogueCases()
{
    std::vector<Case> cases;
    for (int i = 0; i < sg::kNumUnits; ++i)
        cases.push_back ({ i, kRate });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Catalogue, Determinism, ::testing::ValuesIn (catalogueCases()), caseName);

TEST (CatalogueSet, A10_ResponsesAreDistinct)
{
    // Two seconds are 88200 samples; with the 1000 added, the next power of two is 131072. The
    // padding exceeds the 882 samples of the largest lag, so a correlation done by FFT doesn't
    // wrap round within the lags searched.
    const std::size_t size = nextPow2 (static_cast<std::size_t> (2.0 * kRate) + 1000);
    const int maxLag = static_cast<int> (0.02 * kRate);
    std::vector<Spectrum> spectra;
    for (int i = 0; i < sg::kNumUnits; ++i) {
        const auto& r = rendered (i, kRate);
        // At most the first two seconds are compared; a shorter response keeps its own length and
        // is padded by the transform.
        Signal mono (std::min (r.left.size(), static_cast<std::size_t> (2.0 * kRate)));
        for (std::size_t k = 0; k < mono.size(); ++k)
            mono[k] = 0.5 * (static_cast<double> (r.left[k]) + r.right[k]);
        spectra.push_back (spectrumForCorrelation (mono, size));
    }
    struct Pair {
        double c;
        int a, b;
    };
    std::vector<Pair> family, other;
    // Files the pair for the printout and applies its limit: relatives may correlate up to 0.9,
    // units of different families up to 0.4.
    const auto check = [&] (int a, int b, double c) {
        const auto& ua = sg::catalogue()[static_cast<size_t> (a)];
        const auto& ub = sg::catalogue()[static_cast<size_t> (b)];
        const bool same = ua.family == ub.family;
        (same ? family : other).push_back ({ c, a, b });
        EXPECT_LE (c, same ? 0.9 : 0.4) << ua.fileName << " vs " << ub.fileName;
    };
    // Visits each unordered pair once, correlating a with two partners per call. An odd partner
    // left over is passed twice and its second result dropped: with five units, a = 1 takes (2, 3)
    // and then (4, 4), which counts once.
    for (int a = 0; a < sg::kNumUnits; ++a)
        for (int b = a + 1; b < sg::kNumUnits; b += 2) {
            const int c = std::min (b + 1, sg::kNumUnits - 1);
            const auto both = maxCrossCorrelation (spectra[static_cast<size_t> (a)], spectra[static_cast<size_t> (b)],
                                                   spectra[static_cast<size_t> (c)], maxLag);
            check (a, b, both.first);
            if (c != b)
                check (a, c, both.second);
        }
    // Sorted from the highest correlation down, so the three printed are the pairs closest to
    // their limit.
    for (auto* list : { &family, &other }) {
        std::sort (list->begin(), list->end(), [] (const Pair& x, const Pair& y) { return x.c > y.c; });
        std::printf ("A10 %s:", list == &family ? "same family" : "across families");
        for (std::size_t i = 0; i < 3 && i < list->size(); ++i)
            std::printf ("  %.3f %s / %s", (*list)[i].c, sg::catalogue()[static_cast<size_t> ((*list)[i].a)].fileName,
                         sg::catalogue()[static_cast<size_t> ((*list)[i].b)].fileName);
        std::printf ("\n");
    }
}

/** Exponentially decaying Gaussian noise with a spring unit's T60, band, onset and level. */
sg::StereoResponse noiseLike (const sg::SpringUnit& unit, double rate)
{
    const auto d = sg::designUnit (unit, rate);
    // A fixed seed gives the same control signal on each run. Both channels draw from this one
    // generator in turn, so the second continues the sequence and differs from the first.
    sg::Xorshift32 rng (12345);
    const auto gaussian = [&rng] {
        // Box-Muller turns two uniform numbers into a Gaussian one. The floor keeps the logarithm
        // finite when the first is 0, and limits the magnitude to about 7.4.
        const double u1 = std::max (rng.uniform(), 1e-12), u2 = rng.uniform();
        return std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * 3.14159265358979323846 * u2);
    };
    const std::size_t onset = static_cast<std::size_t> (d.springs[0].t1Sec * rate);
    Signal ch[2];
    for (auto& x : ch) {
        x.assign (static_cast<std::size_t> (d.frames), 0.0);
        // The exponent reaches -3 one T60 after the onset, an amplitude of 0.001 or -60 dB.
        // Samples before the onset stay zero.
        for (std::size_t i = onset; i < x.size(); ++i)
            x[i] = gaussian() * std::pow (10.0, -3.0 * static_cast<double> (i - onset) / (d.t60 * rate));
        x = lowpass (highpass (x, 2, d.hpHz, rate), 2, d.lpHz, rate);
    }
    // Summed after the filters, so the gain makes up for what they removed. Halving the sum of
    // both channels scales their mean energy to 1.
    double energy = 0;
    for (const auto& x : ch)
        for (double v : x)
            energy += v * v;
    const double g = 1.0 / std::sqrt (energy / 2.0);
    sg::StereoResponse r;
    r.rate = rate;
    // Mixing two independent channels of equal energy as cos(phi) and plus or minus sin(phi) gives
    // a left/right correlation of cos(2 phi), which this angle sets to 1 - spread. For a spread of
    // 0.5, phi is 30 degrees and 0.75 - 0.25 = 0.5.
    const double phi = 0.5 * std::acos (1.0 - unit.spread);
    for (std::size_t i = 0; i < ch[0].size(); ++i) {
        r.left.push_back (static_cast<float> (g * (std::cos (phi) * ch[0][i] + std::sin (phi) * ch[1][i])));
        r.right.push_back (static_cast<float> (g * (std::cos (phi) * ch[0][i] - std::sin (phi) * ch[1][i])));
    }
    return r;
}

TEST (NoiseControl, FailsChirpEchoAndHighBand)
{
    // The measures must tell a spring from generic decaying noise of the same decay, band and level.
    const auto& unit = sg::catalogue()[12];
    const auto noise = noiseLike (unit, kRate);
    const Metrics m = measureAll (noise.left, noise.right, targetFor (unit, kRate));
    std::printf ("control: A1 rho %.2f rise %.1f ms err %.1f ms | A2 %.2f at %.1f ms | A3 T60 %.2f s ratio %.2f | "
                 "A4 %.0f-%.0f Hz >8k %.1f dB\n",
                 m.chirp.spearman, m.chirp.riseMs, m.chirp.rmsErrorMs, m.echo.height, m.echo.lagMs, m.decay.t60Mid,
                 m.decay.hfRatio, m.band.loHz, m.band.hiHz, m.band.above8kDb);
    EXPECT_FALSE (m.chirp.pass);
    EXPECT_FALSE (m.echo.pass);
    EXPECT_FALSE (m.band.above8kPass);
    // It is matched where it should be: these measures are not what tells it apart.
    EXPECT_NEAR (m.decay.t60Mid / unit.t60, 1.0, 0.15);
    EXPECT_NEAR (m.energy, 1.0, 0.01);
}

// The spread of arrival times, in milliseconds, that a unit's dispersion gives spring s. It grows
// with the stages and the chirp and shrinks as fC rises; the chirp must stay below 1. For 100
// stages, a chirp of 0.6 and an fC of 4000 Hz: 120000 / (0.64 * 4000) = 46.9 ms.
double dispersionMs (const sg::SpringUnit& u, int s)
{
    return 2000.0 * u.stages * u.chirp / ((1.0 - u.chirp * u.chirp) * u.fcHz[s]);
}

TEST (CatalogueSet, FollowsDesignRules)
{
    const auto& units = sg::catalogue();
    std::map<std::string, int> names;
    for (int i = 0; i < sg::kNumUnits; ++i) {
        const auto& u = units[static_cast<size_t> (i)];
        SCOPED_TRACE (u.fileName);
        // The tests use positions in the catalogue as entry numbers, so the two must agree.
        EXPECT_EQ (u.index, i);
        // The count is read before it is raised, so a name seen for the first time gives 0.
        EXPECT_EQ (names[u.fileName]++, 0) << "duplicate file name";
        const std::string name (u.fileName);
        // The length is tested first, as size() - 4 would wrap round for a shorter name.
        EXPECT_TRUE (name.size() > 4 && name.compare (name.size() - 4, 4, ".wav") == 0);
        // Group numbers may not fall from one entry to the next, which keeps each group's entries
        // together.
        if (i > 0) {
            EXPECT_GE (static_cast<int> (u.group), static_cast<int> (units[static_cast<size_t> (i - 1)].group));
        }
        // Counting from 1 makes the seeds distinct and leaves out 0, a state that a xorshift
        // generator cannot get out of.
        EXPECT_EQ (u.seed, static_cast<std::uint32_t> (i + 1));
        // The spring count is asserted because it bounds the loops over the per-spring arrays
        // below.
        ASSERT_GE (u.numSprings, 1);
        ASSERT_LE (u.numSprings, 4);
        EXPECT_GE (u.stages, 40);
        EXPECT_LE (u.stages, 140);
        EXPECT_GE (u.chirp, 0.55);
        EXPECT_LE (u.chirp, 0.80);
        EXPECT_GE (u.hfT60Ratio, 0.5);
        EXPECT_LE (u.hfT60Ratio, 0.9);
        EXPECT_GE (u.highMixDb, -30.0);
        EXPECT_LE (u.highMixDb, -10.0);
        EXPECT_GE (u.precursor, 0.0);
        EXPECT_LE (u.precursor, 0.15);
        for (int s = 0; s < u.numSprings; ++s) {
            EXPECT_GE (u.t1Ms[s], 20.0);
            EXPECT_LE (u.t1Ms[s], 45.0);
            EXPECT_GE (u.fcHz[s], 2500.0);
            EXPECT_LE (u.fcHz[s], 5000.0);
            EXPECT_GE (dispersionMs (u, s), 20.0);
            EXPECT_LE (dispersionMs (u, s), 150.0);
            // Shorter springs carry the higher fC, so the shortest arrives first at every frequency.
            for (int o = 0; o < u.numSprings; ++o)
                if (u.t1Ms[o] > u.t1Ms[s]) {
                    EXPECT_GT (u.fcHz[s], u.fcHz[o]);
                }
        }
        // The tail must have died away before the file ends.
        EXPECT_LT (u.t60 * u.slow * 1.2, u.frames / kRate);
    }
    for (int g = 0; g < 5; ++g)
        EXPECT_TRUE (std::any_of (units.begin(), units.end(), [g] (const auto& u) { return static_cast<int> (u.group) == g; }));
}

/** Prints the per-entry measures once everything has run: the numbers to listen by. */
class MetricsReport : public ::testing::Environment {
public:
    // GoogleTest calls this after the last test, when the cache holds the cases that were
    // measured. A filtered run therefore lists just the cases it reached.
    void TearDown() override
    {
        std::printf ("\n%-3s %-34s %5s %5s %5s | %6s %4s | %5s %5s %4s | %5s %5s %5s | %5s %5s\n", "#", "response",
                     "rho", "rise", "err", "lag", "ht", "T60", "dsgn", "hf", "lo", "hi", ">8k", "corr", "want");
        for (const auto& [key, m] : measured()) {
            // The key holds the rate first and a Case the index first, hence the swap.
            const Case c { key.second, key.first };
            const auto& u = unitOf (c);
            // For a reversed unit the T60 column shows the rise in dB, as the note at the end of
            // its row says. The name's temporary string lives until printf returns, so its c_str()
            // is valid here.
            std::printf ("%-3d %-34s %5.2f %5.1f %5.2f | %6.1f %4.2f | %5.2f %5.2f %4.2f | %5.0f %5.0f %5.0f | %5.2f %5.2f%s\n",
                         c.index, (sg::displayName (u) + (c.rate == kRate ? "" : " @48k")).c_str(), m.chirp.spearman,
                         m.chirp.riseMs, m.chirp.rmsErrorMs, m.echo.lagMs, m.echo.height,
                         u.reversed ? m.decay.reverseRiseDb : m.decay.t60Mid, sg::designUnit (u, c.rate).t60,
                         m.decay.hfRatio, m.band.loHz, m.band.hiHz, m.band.above8kDb, m.stereo.correlation,
                         1.0 - u.spread, u.reversed ? "  (T60 column: reverse rise dB)" : "");
        }
    }
};

// Initialising this pointer registers the report before main runs. GoogleTest takes ownership of
// the environment and deletes it, so nothing here may.
const auto* const kReport = ::testing::AddGlobalTestEnvironment (new MetricsReport);

} // namespace

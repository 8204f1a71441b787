#include "springgen/Generator.h"

#include "springgen/Filters.h"
#include "springgen/Lanes.h"
#include "springgen/SecondThread.h"
#include "springgen/Xorshift32.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace quillon::springgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr double kReflection = -1.0;     // the spring ends invert
constexpr int kMaxBlock = 256;
constexpr double kLoopFloorDb = 130.0;   // a loop stops once its exact decay has taken it this far down,
                                         // some 25 dB under the noise floor
constexpr double kSignificant = 1e-12;   // relative level below which an excitation counts as over

constexpr double kDcBlockHz = 30.0;
constexpr double kDampReferenceHz = 4000.0;
constexpr double kModSine = 0.7, kModJitter = 0.3;
constexpr int kKnotSpacing = 4096;       // output-rate samples between jitter knots

constexpr int kHighStages = 60;
constexpr double kHighCoefficient = -0.6;
constexpr double kHighFeedback = 0.9;
constexpr double kHighLead = 0.6;        // of T1: the waves above fC travel faster
constexpr double kHighLoop = 1.2;        // of T1

constexpr int kSlapTaps = 7;
constexpr double kSlapLowpassHz = 3000.0;
constexpr double kSlapJitter = 0.004;

constexpr double kTankSpreadT1 = 0.06, kTankSpreadOffset = 0.6, kTankSpreadFc = 0.05;
constexpr double kToneShelfHz = 1500.0;
constexpr double kAntiImage = 1.08;      // of fC

constexpr double kFlangeMinMs = 0.6, kFlangeSweepMs = 2.5, kFlangeHz = 0.25;

constexpr double kReverseSeconds = 1.6, kReverseLeadSeconds = 0.005;
constexpr double kReverseFadeIn = 0.3, kReverseFadeOutSeconds = 0.008;

constexpr double kFadeMinSeconds = 0.1, kFadeFraction = 0.08;

/** The generator's long arrays come from the workspace of the render under way on this thread,
    if any; short ones, and all of them outside such a render, from the heap. */
constexpr std::size_t kWorkspaceMinimum = 64 * 1024;

template <typename T>
struct WorkspaceAllocator {
    using value_type = T;

    WorkspaceAllocator() = default;
    template <typename U>
    WorkspaceAllocator (const WorkspaceAllocator<U>&) noexcept {}

    T* allocate (std::size_t n)
    {
        const std::size_t bytes = n * sizeof (T);
        static_assert (alignof (T) <= kLanesAlignment);
        if (Workspace* w = Workspace::current(); w != nullptr && bytes >= kWorkspaceMinimum)
            return static_cast<T*> (w->take (bytes));
        return LanesAllocator<T>().allocate (n);
    }

    void deallocate (T* data, std::size_t n) noexcept
    {
        if (Workspace* w = Workspace::current(); w == nullptr || ! w->give (data))
            LanesAllocator<T>().deallocate (data, n);
    }

    friend bool operator== (const WorkspaceAllocator&, const WorkspaceAllocator&) noexcept { return true; }
    friend bool operator!= (const WorkspaceAllocator&, const WorkspaceAllocator&) noexcept { return false; }
};

using Signal = std::vector<Lanes, WorkspaceAllocator<Lanes>>;
template <typename V>
using WideSignal = std::vector<V, WorkspaceAllocator<V>>;

/** The flag of the render under way on this thread, if it may be abandoned: looked at between
    springs and once a block, so the loops keep their shape. */
thread_local const std::atomic<bool>* abandonFlag = nullptr;

bool abandoned() noexcept { return abandonFlag != nullptr && abandonFlag->load (std::memory_order_relaxed); }

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

double rhoFor (double t60, double fs) { return std::pow (10.0, -3.0 / (t60 * fs)); }

/** Samples until an exact decay of t60 has gone kLoopFloorDb down. */
int decaySpan (double t60, double fs) { return static_cast<int> (std::ceil (kLoopFloorDb / 60.0 * t60 * fs)); }

int roundToInt (double v) { return static_cast<int> (std::lround (v)); }

SpringUnit stretched (const SpringUnit& unit)
{
    SpringUnit p = unit;
    const double s = unit.slow > 0 ? unit.slow : 1.0;
    for (int i = 0; i < p.numSprings; ++i) {
        p.t1Ms[i] *= s;
        p.fcHz[i] /= s;
    }
    p.t60 *= s;
    p.modHz /= s;
    p.lpHz /= std::sqrt (s);
    return p;
}

SpringDesign designSpring (double t1Sec, double fcHz, int stages, double chirp, double fs)
{
    SpringDesign d;
    d.t1Sec = t1Sec;
    d.fcHz = fcHz;
    d.rate = fs;
    // At 44.1 kHz K = fs / 2fC stays near 5, where the first-order fractional allpass follows
    // the ideal dispersion closely; at half the rate its error near fC would flatten the chirps.
    d.allpass = StretchedAllpassDesign::forTransition (fcHz, chirp, fs);
    const double tau0 = d.allpass.dcDelay();
    d.firstArrival = std::max (0, roundToInt (t1Sec * fs - 0.5 * stages * tau0));
    d.loopDelay = 2.0 * t1Sec * fs - stages * tau0;
    return d;
}

/** Lagrange-3 read of one lane between samples; before the start is silence. The caller keeps
    pos + 2 behind what has been written. */
template <typename V>
double readFractional (const V* y, int lane, double pos)
{
    const double fl = std::floor (pos);
    const long i = static_cast<long> (fl);
    const double f = pos - fl;
    const auto at = [y, lane] (long k) { return k >= 0 ? y[k][lane] : 0.0; };
    const double hm1 = -f * (f - 1.0) * (f - 2.0) / 6.0;
    const double h0 = (f + 1.0) * (f - 1.0) * (f - 2.0) / 2.0;
    const double h1 = -(f + 1.0) * f * (f - 2.0) / 2.0;
    const double h2 = (f + 1.0) * f * (f - 1.0) / 6.0;
    return hm1 * at (i - 1) + h0 * at (i) + h1 * at (i + 1) + h2 * at (i + 2);
}

/** One-pole coefficient whose gain at 4 kHz removes, per round trip, what the 4 kHz decay needs
    beyond the mid-band decay. */
double dampingCoefficient (const SpringUnit& p, double t1Sec, double fs)
{
    const double lossDb = 120.0 * t1Sec * (1.0 / (p.t60 * p.hfT60Ratio) - 1.0 / p.t60);
    if (lossDb <= 0)
        return 0;
    const double g2 = std::pow (dbToGain (-lossDb), 2.0);
    const double cw = std::cos (2.0 * kPi * kDampReferenceHz / fs);
    const double a = 1.0 - g2 * cw;
    return (a - std::sqrt (a * a - (1.0 - g2) * (1.0 - g2))) / (1.0 - g2);
}

/** Biquad coefficients, b0 b1 b2 a1 a2 (a0 = 1). */
struct BiquadCoefficients {
    double b[3] = { 1, 0, 0 }, a[2] = { 0, 0 };

    double magnitude (double hz, double fs) const
    {
        const double w = 2.0 * kPi * hz / fs;
        const double nr = b[0] + b[1] * std::cos (w) + b[2] * std::cos (2 * w), ni = -b[1] * std::sin (w) - b[2] * std::sin (2 * w);
        const double dr = 1.0 + a[0] * std::cos (w) + a[1] * std::cos (2 * w), di = -a[0] * std::sin (w) - a[1] * std::sin (2 * w);
        return std::sqrt ((nr * nr + ni * ni) / (dr * dr + di * di));
    }
};

BiquadCoefficients butterworthLowpass2 (double hz, double fs)
{
    const double w = 2.0 * kPi * hz / fs, cw = std::cos (w), alpha = std::sin (w) / std::sqrt (2.0);
    const double a0 = 1.0 + alpha;
    BiquadCoefficients c;
    c.b[0] = c.b[2] = (1.0 - cw) / 2.0 / a0;
    c.b[1] = (1.0 - cw) / a0;
    c.a[0] = -2.0 * cw / a0;
    c.a[1] = (1.0 - alpha) / a0;
    return c;
}

constexpr double kDampMidHz = 1000.0;
constexpr double kDampBandTop = 1.05;
constexpr double kDampMaxMidGainDb = 0.5;   // the most the low band may gain back per trip

/** The damping as measured: a second-order low-pass whose loss at the reference frequency, over its
    loss in the mid band, is what the 4 kHz decay needs beyond the mid-band decay in one round trip
    at 4 kHz (the dispersion makes that trip longer than the mid band's); the mid band's loss is
    made up, so the mid-band decay stays exact. A loss too steep for it stops where the low band
    would gain more than kDampMaxMidGainDb a trip. */
BiquadCoefficients trueDampingFilter (const SpringUnit& p, const SpringDesign& d, double fs)
{
    // The top of the 4 kHz band: near fC its trips are the longest and it decays the slowest.
    const double refHz = std::min (kDampBandTop * kDampReferenceHz, 0.9 * d.fcHz);
    const double trip = d.loopDelay + p.stages * d.allpass.groupDelay (2.0 * kPi * refHz / fs);
    const double lossDb = 60.0 * trip / fs * (1.0 / (p.t60 * p.hfT60Ratio) - 1.0 / p.t60);
    if (lossDb <= 0)
        return {};
    const double target = dbToGain (-lossDb), midFloor = dbToGain (-kDampMaxMidGainDb);
    double lo = 20.0, hi = 0.45 * fs;   // cutoffs: the loss falls as the cutoff rises
    for (int i = 0; i < 60; ++i) {
        const double mid = std::sqrt (lo * hi);
        const auto c = butterworthLowpass2 (mid, fs);
        const double midGain = c.magnitude (kDampMidHz, fs);
        if (midGain < midFloor || c.magnitude (refHz, fs) / midGain < target)
            lo = mid;
        else
            hi = mid;
    }
    auto c = butterworthLowpass2 (hi, fs);
    const double makeUp = 1.0 / c.magnitude (kDampMidHz, fs);
    for (double& b : c.b)
        b *= makeUp;
    return c;
}

/** A spring and its copy in the second tank (lane 0 = tank A). */
struct SpringPair {
    SpringDesign design[2];
    double modPhase[2] = { 0, 0 };
    std::vector<double> knots[2];
};

/** Springs rendered side by side in the lanes of V: lane 2s + tank is tank A or B of the pass's
    spring s. Lanes past the pass's own springs repeat its first and are left out of the sum. */
template <typename V>
struct SpringPass {
    static constexpr int kLanes = laneCount<V>;
    static constexpr int kSprings = kLanes / 2;
    int springs = 0;
    SpringDesign design[kLanes];
    double modPhase[kLanes];
    const std::vector<double>* knots[kLanes];

    SpringPass (const SpringPair* pairs, int count) : springs (count)
    {
        for (int l = 0; l < kLanes; ++l) {
            const SpringPair& pair = pairs[l / 2 < count ? l / 2 : 0];
            design[l] = pair.design[l % 2];
            modPhase[l] = pair.modPhase[l % 2];
            knots[l] = &pair.knots[l % 2];
        }
    }
};

/** The signal driving the springs (the same in both lanes), and where it falls silent. */
struct Excitation {
    Signal signal;
    int end = 0;
};

Excitation excitation (const SpringUnit& p, double fs, int n, const double (&jitter)[kSlapTaps])
{
    Signal e (static_cast<size_t> (n), splat (0.0));
    e[0] = splat (1.0);
    FilterChain driver;
    driver.addButterworthHighpass (2, p.hpHz, fs);
    driver.process (e);

    if (p.slapFb > 0 && p.slapMs > 0) {
        // Tape-style slapback ahead of the tank: each repeat one low-pass darker.
        Signal term = e, out = e;
        const Lanes c = splat (std::exp (-2.0 * kPi * kSlapLowpassHz / fs));
        const Lanes one = splat (1.0);
        double gain = 1.0;
        for (int k = 1; k <= kSlapTaps; ++k) {
            Lanes state = splat (0.0);
            for (Lanes& v : term) {
                state = (one - c) * v + c * state;
                v = state;
            }
            gain *= p.slapFb;
            const long delay = std::lround (k * p.slapMs * 1e-3 * fs * (1.0 + kSlapJitter * (jitter[k - 1] - 0.5)));
            for (long i = 0; i + delay < n; ++i)
                out[static_cast<size_t> (i + delay)] = out[static_cast<size_t> (i + delay)]
                                                     + splat (gain) * term[static_cast<size_t> (i)];
        }
        e.swap (out);
    }

    // Below this the tail means nothing, and left alone it would sink into slow subnormals.
    double peak = 0;
    for (const Lanes& v : e)
        peak = std::max (peak, std::fabs (v[0]));
    Excitation x;
    x.end = n;
    while (x.end > 0 && std::fabs (e[static_cast<size_t> (x.end - 1)][0]) <= kSignificant * peak)
        --x.end;
    std::fill (e.begin() + x.end, e.end(), splat (0.0));
    x.signal = std::move (e);
    return x;
}

/** The first arrival: half a round trip of dispersion behind a line of D1. Each spring stops once
    its own arrival has died away; the lanes run on as far as the last. The result ends where
    the arrival does: past its end it is silence, and those pages are never touched. */
template <typename V>
WideSignal<V> firstArrival (const SpringUnit& p, const SpringPass<V>& pass, const StretchedAllpassDesign* ap,
                            double rho, const Excitation& x)
{
    constexpr int L = laneCount<V>, S = L / 2;
    const SpringDesign* d = pass.design;
    const int n = static_cast<int> (x.signal.size());
    WideSignal<V> first;
    first.reserve (static_cast<size_t> (n));
    StretchedAllpassBank<V> half (ap, p.stages / 2, rho, kMaxBlock);
    WideSignal<V> y (static_cast<size_t> (kMaxBlock));
    int latest = 0;
    for (int l = 0; l < L; ++l)
        latest = std::max (latest, d[l].firstArrival);
    const double drip = dbToGain (p.dripDb);
    double gain[L];
    for (int l = 0; l < L; ++l)
        gain[l] = drip * std::pow (rho, d[l].firstArrival);
    int end[S];
    double runMax[S];
    bool done[S];
    for (int s = 0; s < S; ++s) {
        end[s] = n - std::min (d[2 * s].firstArrival, d[2 * s + 1].firstArrival);
        runMax[s] = 0;
        done[s] = end[s] <= 0;
    }
    for (int i0 = 0;; i0 += kMaxBlock) {
        int furthest = 0;
        for (int s = 0; s < S; ++s)
            if (! done[s])
                furthest = std::max (furthest, end[s]);
        if (i0 >= furthest || abandoned())
            break;
        const int count = std::min (kMaxBlock, furthest - i0);
        for (int j = 0; j < count; ++j)
            for (int l = 0; l < L; ++l)
                y[static_cast<size_t> (j)][l] = x.signal[static_cast<size_t> (i0 + j)][l % 2];
        half.process (y.data(), count);
        first.resize (static_cast<size_t> (std::min (n, i0 + count + latest)), splatLanes<V> (0.0));
        for (int s = 0; s < S; ++s) {
            if (done[s])
                continue;
            const int nb = std::min (kMaxBlock, end[s] - i0);
            double blockMax = 0;
            for (int j = 0; j < nb; ++j) {
                const V v = y[static_cast<size_t> (j)];
                blockMax = std::max ({ blockMax, std::fabs (v[2 * s]), std::fabs (v[2 * s + 1]) });
                for (int l = 2 * s; l < 2 * s + 2; ++l) {
                    const int to = i0 + j + d[l].firstArrival;
                    if (to < n)
                        first[static_cast<size_t> (to)][l] = gain[l] * v[l];
                }
            }
            runMax[s] = std::max (runMax[s], blockMax);
            if ((i0 + nb >= x.end && blockMax < kSignificant * runMax[s]) || i0 + kMaxBlock >= end[s])
                done[s] = true;
        }
    }
    return first;
}

constexpr int kMinOverlappedBlock = 32;   // shorter blocks cost more in handing over than they save
constexpr int kMostBlocksAhead = 8;

/** The round trips, y = F + r rho^D2 A^M(Damp(DCB(y delayed by D2 + m))), block by block in two
    stages: the first reads the loop's delayed output, filters it and runs the first sections of
    the dispersion, the second runs the rest and writes y. Blocks of at most half the shortest
    delay let the first stage make block b while the second is still on b - 1, or further back
    as far as the delay allows, so the two may run on two threads and neither waits each time the
    other is held up a moment; each section, filter and phasor still sees its samples in order. */
template <typename V>
class RoundTrips {
    static constexpr int L = laneCount<V>, S = L / 2;

public:
    RoundTrips (const SpringUnit& p, const SpringPass<V>& pass, const StretchedAllpassDesign* ap, double rho,
                const WideSignal<V>& first, const Excitation& x, double fs, bool overlapping)
        : p (p), pass (pass), first (first), n (static_cast<int> (x.signal.size())), depth (p.modMs * 1e-3 * fs)
    {
        const SpringDesign* d = pass.design;
        int reach = std::numeric_limits<int>::max();
        for (int l = 0; l < L; ++l)
            reach = std::min (reach, static_cast<int> (std::floor (d[l].loopDelay - depth)) - 3);
        overlapped = overlapping && reach / 2 >= kMinOverlappedBlock;
        block = overlapped ? std::min (kMaxBlock, reach / 2) : std::max (1, std::min (kMaxBlock, reach));
        // Block b reads the loop's output up to reach samples before its end: blocks up to
        // b - ahead must be through the second stage, and as many buffers go round.
        ahead = overlapped ? std::min (kMostBlocksAhead, reach / block) : 1;
        // The first stage also reads and filters the loop: it takes fewer sections.
        const int split = overlapped ? (p.stages * 3 / 10 + 2) / 4 * 4 : p.stages;
        early.emplace (ap, split, rho, block);
        late.emplace (ap, p.stages - split, rho, block);

        for (int l = 0; l < L; ++l) {
            loopGainValue[l] = kReflection * std::pow (rho, d[l].loopDelay);
            const double dampValue = dampingCoefficient (p, d[l].t1Sec, fs);
            dampInValue[l] = 1.0 - dampValue;
            dampPoleValue[l] = dampValue * rho;
        }
        const double dcPoleValue = std::exp (-2.0 * kPi * kDcBlockHz / fs);
        dcGain = splatLanes<V> ((1.0 + dcPoleValue) / 2.0);
        dcPole = splatLanes<V> (dcPoleValue * rho);
        rhoL = splatLanes<V> (rho);
        // Designs: the damping filter as measured, every z^-1 replaced by rho z^-1.
        if (p.trueDamping) {
            for (int l = 0; l < L; ++l) {
                const BiquadCoefficients c = trueDampingFilter (p, d[l], fs);
                for (int k = 0; k < 3; ++k)
                    dampB[k][l] = c.b[k] * std::pow (rho, k);
                for (int k = 0; k < 2; ++k)
                    dampA[k][l] = c.a[k] * std::pow (rho, k + 1);
            }
        }
        const double modW = 2.0 * kPi * p.modHz / fs;

        for (int l = 0; l < L; ++l) {
            theta[l] = 0;
            if (p.driveDb > 0) {
                double peak = 0;
                for (const V& v : first)
                    peak = std::max (peak, std::fabs (v[l]));
                theta[l] = peak / dbToGain (p.driveDb);
            }
        }

        y.assign (static_cast<size_t> (n), splatLanes<V> (0.0));
        u.resize (static_cast<size_t> (ahead));
        for (auto& buffer : u)
            buffer.resize (static_cast<size_t> (block));
        // Past a spring's own end its lanes are left silent, as if its loop had stopped there.
        for (int s = 0; s < S; ++s) {
            loopEnd[s] = std::min (n, x.end + std::max (d[2 * s].firstArrival, d[2 * s + 1].firstArrival) + decaySpan (p.t60, fs));
            furthest = std::max (furthest, loopEnd[s]);
        }
        // The modulating sine as a rotating phasor: one complex multiply a sample instead of sin().
        for (int l = 0; l < L; ++l) {
            sine[l] = std::sin (pass.modPhase[l]);
            cosine[l] = std::cos (pass.modPhase[l]);
        }
        stepCos = splatLanes<V> (std::cos (modW));
        stepSin = splatLanes<V> (std::sin (modW));
    }

    /** Whether the stages can run on two threads, the first up to blocksAhead() blocks ahead. */
    bool overlaps() const noexcept { return overlapped; }
    int blocks() const noexcept { return (furthest + block - 1) / block; }
    /** How many blocks the first stage may be ahead of the second: it makes block b once the
        second has done all blocks before b + 1 - blocksAhead(). */
    int blocksAhead() const noexcept { return ahead; }

    /** The first stage of block b, once the second is far enough on. */
    void makeBlock (int b) noexcept
    {
        const SpringDesign* d = pass.design;
        const int i0 = b * block, nb = std::min (block, furthest - i0);
        V* ub = u[static_cast<size_t> (b % ahead)].data();
        for (int j = 0; j < nb; ++j) {
            const int i = i0 + j;
            const int knot = i / kKnotSpacing;
            const double frac = static_cast<double> (i - knot * kKnotSpacing) / kKnotSpacing;
            for (int l = 0; l < L; ++l) {
                const auto& k = *pass.knots[l];
                const double jit = k[static_cast<size_t> (knot)] * (1.0 - frac) + k[static_cast<size_t> (knot + 1)] * frac;
                const double m = depth * (kModSine * sine[l] + kModJitter * jit);
                ub[j][l] = readFractional (y.data(), l, i - d[l].loopDelay - m);
            }
            const V nextSine = sine * stepCos + cosine * stepSin;
            cosine = cosine * stepCos - sine * stepSin;
            sine = nextSine;
        }
        const V dampIn = loadLanes<V> (dampInValue);
        const V dampPole = loadLanes<V> (dampPoleValue);
        for (int j = 0; j < nb; ++j) {
            const V in = ub[j];
            const V dc = dcGain * (in - rhoL * dcX1) + dcPole * dcY1;
            dcX1 = in;
            dcY1 = dc;
            if (p.trueDamping) {
                const V out = dampB[0] * dc + dampB[1] * dampX1 + dampB[2] * dampX2 - dampA[0] * dampY1 - dampA[1] * dampY2;
                dampX2 = dampX1;
                dampX1 = dc;
                dampY2 = dampY1;
                dampY1 = out;
            } else {
                dampY1 = dampIn * dc + dampPole * dampY1;
            }
            ub[j] = dampY1;
        }
        early->process (ub, nb);
    }

    /** The second stage of block b, once the first has made it. */
    void finishBlock (int b) noexcept
    {
        const int i0 = b * block, nb = std::min (block, furthest - i0);
        V* ub = u[static_cast<size_t> (b % ahead)].data();
        late->process (ub, nb);
        const V loopGain = loadLanes<V> (loopGainValue);
        for (int j = 0; j < nb; ++j) {
            const int i = i0 + j;
            V v = firstAt (i) + loopGain * ub[j];
            for (int l = 0; l < L; ++l)
                if (theta[l] > 0)
                    v[l] = theta[l] * std::tanh (v[l] / theta[l]);
            for (int s = 0; s < S; ++s)
                if (i >= loopEnd[s])
                    v[2 * s] = v[2 * s + 1] = 0.0;
            y[static_cast<size_t> (i)] = v;
        }
    }

    WideSignal<V>& output() noexcept { return y; }

    /** The first arrival at sample i, silence past its end. */
    V firstAt (int i) const noexcept
    {
        return static_cast<size_t> (i) < first.size() ? first[static_cast<size_t> (i)] : splatLanes<V> (0.0);
    }

private:
    const SpringUnit& p;
    const SpringPass<V>& pass;
    const WideSignal<V>& first;
    const int n;
    const double depth;
    bool overlapped = false;
    int ahead = 1;
    int block = 1, furthest = 0, loopEnd[S];
    std::optional<StretchedAllpassBank<V>> early, late;
    double loopGainValue[L], dampInValue[L], dampPoleValue[L], theta[L];
    WideSignal<V> y;
    std::vector<WideSignal<V>> u;
    V dcGain, dcPole, rhoL, stepCos, stepSin, sine, cosine;
    V dampB[3] = { splatLanes<V> (0.0), splatLanes<V> (0.0), splatLanes<V> (0.0) };
    V dampA[2] = { splatLanes<V> (0.0), splatLanes<V> (0.0) };
    V dampX1 = splatLanes<V> (0.0), dampX2 = splatLanes<V> (0.0), dampY2 = splatLanes<V> (0.0);
    V dcX1 = splatLanes<V> (0.0), dcY1 = splatLanes<V> (0.0), dampY1 = splatLanes<V> (0.0);
};

/** Everything below fC: the first arrival and the round trips, these on this thread and the one
    beside it when it runs apart. */
template <typename V>
WideSignal<V> lowChirps (const SpringUnit& p, const SpringPass<V>& pass, const Excitation& x, double fs, SecondThread& beside,
                         std::function<void()> alongside)
{
    constexpr int L = laneCount<V>;
    const SpringDesign* d = pass.design;
    const int n = static_cast<int> (x.signal.size());
    const double rho = rhoFor (p.t60, fs);
    StretchedAllpassDesign ap[L];
    for (int l = 0; l < L; ++l)
        ap[l] = d[l].allpass;

    const WideSignal<V> first = firstArrival (p, pass, ap, rho, x);
    RoundTrips<V> trips (p, pass, ap, rho, first, x, fs, beside.parallel());
    BlockRelay relay;
    if (trips.overlaps()) {
        // The thread beside may still be busy with earlier jobs: until it arrives this one runs
        // both stages, and it takes over the second stage from the block this one is at then.
        beside.run ([&trips, &relay] {
            for (int b = relay.arrive(); b >= 0 && b < trips.blocks() && relay.waitUntilMade (b + 1); ++b) {
                trips.finishBlock (b);
                relay.done (b + 1);
            }
            relay.leave();
        });
        const BlockRelay::Ending ending (relay);
        bool handedOver = false;
        for (int b = 0; b < trips.blocks(); ++b) {
            if (abandoned() || ! relay.waitUntilDone (b + 1 - trips.blocksAhead())) {
                relay.cancel();
                break;
            }
            if (! handedOver && relay.hasArrived()) {
                relay.handOver (b);
                handedOver = true;
            }
            trips.makeBlock (b);
            relay.made (b + 1);
            if (! handedOver) {
                trips.finishBlock (b);
                relay.done (b + 1);
            }
        }
    } else {
        for (int b = 0; b < trips.blocks() && ! abandoned(); ++b) {
            trips.makeBlock (b);
            trips.finishBlock (b);
        }
    }
    // Alongside this pass's last steps, once the round trips are over.
    beside.run (std::move (alongside));
    WideSignal<V>& y = trips.output();
    if (abandoned())
        return std::move (y);

    // Precursor tap outside the loop, so it leaves the decay rate alone; then a design's drip,
    // which moves the first arrival alone: the round trips keep what it fed them. In place, from
    // the end, so that the tap still reads the loop's own output.
    int dq[L];
    double preGain[L];
    for (int l = 0; l < L; ++l) {
        dq[l] = roundToInt (0.8 * d[l].loopDelay);
        preGain[l] = p.precursor * kReflection * std::pow (rho, dq[l]);
    }
    const bool drip = p.dripOffsetDb != 0;
    const V more = splatLanes<V> (dbToGain (p.dripOffsetDb) - 1.0);
    for (int i = n - 1; i >= 0; --i) {
        V& v = y[static_cast<size_t> (i)];
        for (int l = 0; l < L; ++l)
            if (i >= dq[l])
                v[l] += preGain[l] * y[static_cast<size_t> (i - dq[l])][l];
        if (drip)
            v = v + more * trips.firstAt (i);
    }
    WideSignal<V> out (std::move (y));

    // The stretched sections repeat their response, mirrored, above fC.
    double antiImageHz[L];
    for (int l = 0; l < L; ++l)
        antiImageHz[l] = std::min (kAntiImage * d[l].fcHz, 0.45 * fs);
    FilterBank<V> antiImage;
    antiImage.addButterworthLowpass (8, antiImageHz, fs);
    antiImage.process (out);
    return out;
}

/** The weaker chirps above fC: falling group delay, a shorter and faster loop. */
template <typename V>
WideSignal<V> highChirps (const SpringUnit& p, const SpringPass<V>& pass, const Excitation& drive, double fs)
{
    constexpr int L = laneCount<V>, S = L / 2;
    const SpringDesign* d = pass.design;
    const int n = static_cast<int> (drive.signal.size());
    double fcHz[L];
    for (int l = 0; l < L; ++l)
        fcHz[l] = d[l].fcHz;

    int lead[L], loop[L];
    double feedback[L];
    // Above fC the waves die at least as fast as a design's damping asks of 4 kHz.
    const double rhoH = rhoFor (p.trueDamping ? std::min (p.t60 / 2.0, p.t60 * p.hfT60Ratio) : p.t60 / 2.0, fs);
    int block = kMaxBlock;
    for (int l = 0; l < L; ++l) {
        lead[l] = roundToInt (kHighLead * d[l].t1Sec * fs);
        loop[l] = roundToInt (kHighLoop * d[l].t1Sec * fs);
        feedback[l] = kHighFeedback * kReflection * std::pow (rhoH, loop[l]);
        block = std::min (block, loop[l]);
    }
    FirstOrderAllpassBank<V> dispersion (kHighCoefficient, kHighStages, rhoH);
    // Mixed in this far down, the high loop reaches the low loops' floor that much sooner. Past a
    // spring's own end its lanes are left silent.
    const double floorDb = std::max (20.0, kLoopFloorDb + p.highMixDb);
    int end[S], furthest = 0;
    for (int s = 0; s < S; ++s) {
        end[s] = std::min (n, drive.end + std::max (lead[2 * s], lead[2 * s + 1])
                                  + static_cast<int> (std::ceil (floorDb / 60.0 * p.t60 / 2.0 * fs)));
        furthest = std::max (furthest, end[s]);
    }

    // The drive above fC goes straight to where each lane's loop takes it in, lead samples on.
    WideSignal<V> y (static_cast<size_t> (n), splatLanes<V> (0.0));
    {
        FilterBank<V> above;
        above.addButterworthHighpass (4, fcHz, fs);
        WideSignal<V> x (static_cast<size_t> (kMaxBlock));
        int reach = 0;
        for (int l = 0; l < L; ++l)
            reach = std::max (reach, furthest - lead[l]);
        for (int k0 = 0; k0 < reach; k0 += kMaxBlock) {
            const int count = std::min (kMaxBlock, reach - k0);
            for (int j = 0; j < count; ++j)
                for (int l = 0; l < L; ++l)
                    x[static_cast<size_t> (j)][l] = drive.signal[static_cast<size_t> (k0 + j)][l % 2];
            above.process (x.data(), static_cast<std::size_t> (count));
            for (int j = 0; j < count; ++j)
                for (int l = 0; l < L; ++l)
                    if (k0 + j + lead[l] < furthest)
                        y[static_cast<size_t> (k0 + j + lead[l])][l] = x[static_cast<size_t> (j)][l];
        }
    }
    for (int i0 = 0; i0 < furthest && ! abandoned(); i0 += block) {
        const int nb = std::min (block, furthest - i0);
        for (int i = i0; i < i0 + nb; ++i) {
            for (int l = 0; l < L; ++l) {
                double v = y[static_cast<size_t> (i)][l];
                if (i >= loop[l])
                    v += feedback[l] * y[static_cast<size_t> (i - loop[l])][l];
                y[static_cast<size_t> (i)][l] = v;
            }
        }
        dispersion.process (y.data() + i0, nb);
        for (int s = 0; s < S; ++s)
            for (int i = std::max (i0, end[s]); i < i0 + nb; ++i)
                y[static_cast<size_t> (i)][2 * s] = y[static_cast<size_t> (i)][2 * s + 1] = 0.0;
    }

    FilterBank<V> after;
    after.addButterworthHighpass (4, fcHz, fs);
    after.process (y);
    const V gain = splatLanes<V> (dbToGain (p.highMixDb));
    for (V& v : y)
        v = v * gain;
    return y;
}

/** The springs of one pass added into sum, spring after spring, each low part before its high. */
template <typename V>
void addPass (Signal& sum, const SpringUnit& p, const SpringPair* pairs, int count, const Excitation& drive, double fs,
              SecondThread& beside)
{
    const SpringPass<V> pass (pairs, count);
    WideSignal<V> high;
    const SecondThread::Waiting waiting (beside);
    const auto low = lowChirps (p, pass, drive, fs, beside, [&] { high = highChirps (p, pass, drive, fs); });
    beside.finish();
    for (size_t i = 0; i < sum.size(); ++i) {
        Lanes v = sum[i];
        for (int s = 0; s < count; ++s)
            v = v + makeLanes (low[i][2 * s], low[i][2 * s + 1]) + makeLanes (high[i][2 * s], high[i][2 * s + 1]);
        sum[i] = v;
    }
}

/** Both tanks, lane 0 = A, lane 1 = B, through their transducers and tone control. */
Signal renderTanks (const SpringUnit& p, const std::vector<SpringPair>& pairs,
                                const Excitation& drive, double fs, SecondThread& beside)
{
    Signal sum (drive.signal.size(), splat (0.0));
    // Springs two by two, side by side in four lanes; an odd one last in two.
    const int count = static_cast<int> (pairs.size());
    const int perPass = NarrowLanes::active() ? 1 : 2;
    for (int s = 0; s < count; s += perPass) {
        if (abandoned())
            return sum;
        if (s + 1 < count && perPass == 2)
            addPass<WideLanes<4>::type> (sum, p, pairs.data() + s, 2, drive, fs, beside);
        else
            addPass<Lanes> (sum, p, pairs.data() + s, 1, drive, fs, beside);
    }
    const Lanes norm = splat (1.0 / std::sqrt (static_cast<double> (pairs.size())));
    for (Lanes& v : sum)
        v = v * norm;

    // A clipping driver adds difference tones below the band; a driven tank's pickup rolls off twice
    // as steeply to keep them out.
    FilterChain pickup;
    pickup.addButterworthHighpass (p.driveDb > 0 ? 4 : 2, p.hpHz, fs);
    pickup.addButterworthLowpass (4, p.lpHz, fs);
    pickup.add (Biquad::highShelf (kToneShelfHz, p.tiltDb, fs));
    pickup.process (sum);
    return sum;
}

/** Left and right through combs swept a quarter cycle apart. */
Signal flange (const Signal& h, double mix, double fs)
{
    Signal out (h);
    for (size_t i = 0; i < h.size(); ++i) {
        const double t = static_cast<double> (i) / fs;
        for (int c = 0; c < 2; ++c) {
            const double sweep = 0.5 * (1.0 - std::cos (2.0 * kPi * kFlangeHz * t + c * kPi / 2.0));
            const double delay = (kFlangeMinMs + kFlangeSweepMs * sweep) * 1e-3 * fs;
            out[i][c] += mix * readFractional (h.data(), c, static_cast<double> (i) - delay);
        }
    }
    return out;
}

Signal reverseSwell (const Signal& x, int frames, double fs)
{
    Signal out (static_cast<size_t> (frames), splat (0.0));
    const int len = static_cast<int> (x.size());
    const int lead = roundToInt (kReverseLeadSeconds * fs);
    const int fadeIn = roundToInt (kReverseFadeIn * len);
    const int fadeOut = roundToInt (kReverseFadeOutSeconds * fs);
    for (int k = 0; k < len && lead + k < frames; ++k) {
        double g = 1.0;
        if (k < fadeIn)
            g *= 0.5 * (1.0 - std::cos (kPi * k / fadeIn));
        if (k >= len - fadeOut)
            g *= 0.5 * (1.0 - std::cos (kPi * (len - 1 - k) / fadeOut));
        out[static_cast<size_t> (lead + k)] = splat (g) * x[static_cast<size_t> (len - 1 - k)];
    }
    return out;
}

/** The tank's hiss, band-limited like its pickup; it needs nothing of the springs, so it is made
    while they render. */
struct NoiseFloor {
    Signal noise;
    double rms[2] = { 0, 0 };

    void make (const SpringUnit& p, double fs, std::size_t frames, Xorshift32 rng)
    {
        noise.resize (frames);
        for (int c = 0; c < 2; ++c)
            for (Lanes& v : noise)
                v[c] = (rng.uniform() - 0.5) * std::sqrt (12.0);
        FilterChain band;
        band.addButterworthHighpass (2, p.hpHz, fs);
        band.addButterworthLowpass (4, p.lpHz, fs);
        band.process (noise);
        for (int c = 0; c < 2; ++c) {
            double energy = 0;
            for (const Lanes& v : noise)
                energy += v[c] * v[c];
            rms[c] = std::sqrt (energy / static_cast<double> (noise.size()));
        }
    }

    void addTo (Signal& h, const SpringUnit& p) const
    {
        double peak = 0;
        for (const Lanes& v : h)
            peak = std::max ({ peak, std::fabs (v[0]), std::fabs (v[1]) });
        for (int c = 0; c < 2; ++c) {
            const double gain = rms[c] > 0 ? peak * dbToGain (p.noiseDb) / rms[c] : 0.0;
            for (size_t i = 0; i < h.size(); ++i)
                h[i][c] += gain * noise[i][c];
        }
    }
};

void fadeOut (Signal& x, double fs)
{
    const int n = static_cast<int> (x.size());
    const int len = std::min (n, std::max (roundToInt (kFadeMinSeconds * fs), roundToInt (kFadeFraction * n)));
    const int start = n - len;
    for (int k = 0; k < len; ++k)
        x[static_cast<size_t> (start + k)] = x[static_cast<size_t> (start + k)]
                                           * splat (0.5 * (1.0 + std::cos (kPi * k / (len - 1))));
    x[static_cast<size_t> (n - 1)] = splat (0.0);
}

} // namespace

double SpringDesign::firstArrivalSeconds (double hz, int stages) const noexcept
{
    const double omega = 2.0 * kPi * hz / rate;
    return (firstArrival + 0.5 * stages * allpass.groupDelay (omega)) / rate;
}

HeardDecay heardDecay (const SpringUnit& unit)
{
    const double fs = kFileRate;
    const SpringUnit p = stretched (unit);
    const SpringDesign d = designSpring (p.t1Ms[0] * 1e-3, p.fcHz[0], p.stages, p.chirp, fs);
    const double c = dampingCoefficient (p, d.t1Sec, fs);
    // Decay rate in dB/s at a frequency: the exact decay plus the damping's loss per round trip.
    const auto rate = [&] (double hz) {
        const double w = 2.0 * kPi * hz / fs;
        const double gain2 = (1.0 - c) * (1.0 - c) / (1.0 - 2.0 * c * std::cos (w) + c * c);
        const double trip = d.loopDelay + p.stages * d.allpass.groupDelay (w);
        return 60.0 / p.t60 - 10.0 * std::log10 (gain2) * fs / trip;
    };
    const double mid = rate (kDampMidHz);
    HeardDecay heard;
    heard.t60 = unit.t60 * (60.0 / mid) / p.t60;
    heard.hfRatio = mid / rate (std::min (kDampBandTop * kDampReferenceHz, 0.9 * d.fcHz));
    return heard;
}

int frameCount (const SpringUnit& unit, double rate)
{
    return roundToInt (unit.frames * rate / kFileRate);
}

UnitDesign designUnit (const SpringUnit& unit, double rate)
{
    const SpringUnit p = stretched (unit);
    UnitDesign d;
    d.rate = rate;
    d.frames = frameCount (unit, rate);
    d.numSprings = p.numSprings;
    for (int s = 0; s < p.numSprings; ++s)
        d.springs[s] = designSpring (p.t1Ms[s] * 1e-3, p.fcHz[s], p.stages, p.chirp, rate);
    d.stages = p.stages;
    d.chirp = p.chirp;
    d.t60 = p.t60;
    d.hpHz = p.hpHz;
    d.lpHz = p.lpHz;
    d.modHz = p.modHz;
    if (p.reversed)
        d.reversedLength = std::min (d.frames, roundToInt (kReverseLeadSeconds * rate) + roundToInt (kReverseSeconds * rate));
    return d;
}

Workspace::~Workspace()
{
    for (const Block& block : blocks)
        ::operator delete (block.data, std::align_val_t { kLanesAlignment });
}

Workspace*& Workspace::current() noexcept
{
    static thread_local Workspace* workspace = nullptr;
    return workspace;
}

void* Workspace::take (std::size_t bytes)
{
    const std::lock_guard<std::mutex> scope (guard);
    Block* best = nullptr;
    for (Block& block : blocks)
        if (! block.inUse && block.bytes >= bytes && (best == nullptr || block.bytes < best->bytes))
            best = &block;

    if (best == nullptr) {
        // A longer unit than any before: a free array too short for it makes way, and the new one
        // is no shorter than the longest, so the arrays soon all fit every unit.
        std::size_t size = (bytes + (std::size_t { 1 } << 20) - 1) >> 20 << 20;
        for (const Block& block : blocks)
            size = std::max (size, block.bytes);
        const auto tooShort = std::find_if (blocks.begin(), blocks.end(), [] (const Block& block) { return ! block.inUse; });
        if (tooShort != blocks.end()) {
            ::operator delete (tooShort->data, std::align_val_t { kLanesAlignment });
            blocks.erase (tooShort);
        }
        blocks.push_back ({ ::operator new (size, std::align_val_t { kLanesAlignment }), size, false });
        best = &blocks.back();
    }
    best->inUse = true;
    return best->data;
}

bool Workspace::give (void* data) noexcept
{
    const std::lock_guard<std::mutex> scope (guard);
    for (Block& block : blocks) {
        if (block.data == data) {
            block.inUse = false;
            return true;
        }
    }
    return false;
}

StereoResponse render (const SpringUnit& unit, double fs)
{
    StereoResponse r;
    Workspace workspace;
    render (unit, fs, workspace, r);
    return r;
}

bool render (const SpringUnit& unit, double fs, Workspace& workspace, StereoResponse& out,
             const std::atomic<bool>* abandon)
{
    struct CurrentWorkspace {
        Workspace* previous;
        explicit CurrentWorkspace (Workspace& w) : previous (std::exchange (Workspace::current(), &w)) {}
        ~CurrentWorkspace() { Workspace::current() = previous; }
    } current (workspace);
    struct CurrentFlag {
        const std::atomic<bool>* previous;
        explicit CurrentFlag (const std::atomic<bool>* f) : previous (std::exchange (abandonFlag, f)) {}
        ~CurrentFlag() { abandonFlag = previous; }
    } flag (abandon);

    const SpringUnit p = stretched (unit);
    const int frames = frameCount (unit, fs);
    const int n = p.reversed ? std::min (frames, roundToInt (kReverseSeconds * fs)) : frames;

    // Draw order is part of the output: slap jitter, then per tank and spring, then the noise floor.
    Xorshift32 rng (p.seed);
    double jitter[kSlapTaps];
    for (double& j : jitter)
        j = rng.uniform();
    const Excitation drive = excitation (p, fs, n, jitter);

    std::vector<SpringPair> pairs (static_cast<size_t> (p.numSprings));
    for (int tank = 0; tank < 2; ++tank) {
        for (int s = 0; s < p.numSprings; ++s) {
            SpringPair& pair = pairs[static_cast<size_t> (s)];
            const double u1 = rng.uniform();
            const double u2 = rng.uniform();
            pair.modPhase[tank] = 2.0 * kPi * rng.uniform();
            pair.knots[tank].resize (static_cast<size_t> (n / kKnotSpacing + 2));
            for (double& k : pair.knots[tank])
                k = rng.bipolar();
            double t1 = p.t1Ms[s] * 1e-3;
            double fc = p.fcHz[s];
            if (tank == 1) {
                // The second tank's springs come off the same line with their own tolerances.
                const double sign = (s % 2 == 0) ? 1.0 : -1.0;
                t1 *= 1.0 + kTankSpreadT1 * (u1 - 0.5 + kTankSpreadOffset * sign);
                fc *= 1.0 - kTankSpreadFc * (u2 - 0.5);
            }
            pair.design[tank] = designSpring (t1, fc, p.stages, p.chirp, fs);
        }
    }

    // The noise floor draws after the springs, so it can be made beside them from here on.
    NoiseFloor floor;
    SecondThread beside (! NarrowLanes::active(), [&workspace, abandon] {
        Workspace::current() = &workspace;
        abandonFlag = abandon;
    });
    beside.run ([&floor, &p, fs, frames, rng] { floor.make (p, fs, static_cast<std::size_t> (frames), rng); });
    Signal h = renderTanks (p, pairs, drive, fs, beside);
    if (abandoned())
        return false;

    // Mid/side-style mix: corr(L, R) ~ 1 - spread, and L + R is tank A alone. The flanger's combs,
    // swept apart, divide the correlation by about 1 + mix^2; the tanks make up for it beforehand,
    // so spread keeps meaning the width of the output.
    const double correlation = std::min (1.0, (1.0 - p.spread) * (1.0 + p.flangeMix * p.flangeMix));
    const double phi = 0.5 * std::acos (correlation);
    const double cp = std::cos (phi), sp = std::sin (phi);
    for (Lanes& v : h)
        v = makeLanes (cp * v[0] + sp * v[1], cp * v[0] - sp * v[1]);

    if (p.flangeMix > 0)
        h = flange (h, p.flangeMix, fs);
    if (p.reversed)
        h = reverseSwell (h, frames, fs);

    beside.finish();
    floor.addTo (h, p);
    fadeOut (h, fs);

    double energy = 0, peak = 0;
    for (const Lanes& v : h) {
        energy += v[0] * v[0] + v[1] * v[1];
        peak = std::max ({ peak, std::fabs (v[0]), std::fabs (v[1]) });
    }
    // Unity wet gain for white noise, then keep a dB of headroom (less a hair for float rounding).
    double gain = 1.0 / std::sqrt (energy / 2.0);
    const double ceiling = dbToGain (-1.0) * (1.0 - 1e-6);
    if (peak * gain > ceiling)
        gain = ceiling / peak;

    out.rate = fs;
    out.left.resize (h.size());
    out.right.resize (h.size());
    for (size_t i = 0; i < h.size(); ++i) {
        out.left[i] = static_cast<float> (h[i][0] * gain);
        out.right[i] = static_cast<float> (h[i][1] * gain);
    }
    return true;
}

} // namespace quillon::springgen

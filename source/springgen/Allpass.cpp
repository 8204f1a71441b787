/*
 * Runs vectors of doubles through cascades of allpass sections, one independent signal per lane,
 * in place and a block at a time. A design turns a transition frequency into a stretch in samples,
 * split into a whole delay and a first-order fractional part. The bank's constructor folds these
 * and the per-sample loss rho into a kernel, through which process() streams the block. Sections
 * leave their state in the bank, so the blocks of a signal must arrive in order. Where wide
 * vectors are found at run time, the same loops run as compiled for AVX2.
 */
#include "springgen/Allpass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillon::springgen {

StretchedAllpassDesign StretchedAllpassDesign::forTransition (double fcHz, double a1, double fs)
{
    StretchedAllpassDesign d;
    d.k = fs / (2.0 * fcHz);
    d.a1 = a1;
    // Holding back one sample keeps frac between 0.5 and 1.5 once k is 1.5 or more, so a2 stays
    // between -0.2 and 1/3. For fs = 44100 and fcHz = 4000, k is 5.5125, k1 is 5, frac is 0.5125
    // and a2 about 0.322.
    d.k1 = std::max (1, static_cast<int> (std::lround (d.k)) - 1);
    const double frac = d.k - d.k1;
    d.a2 = (1.0 - frac) / (1.0 + frac);
    return d;
}

double StretchedAllpassDesign::groupDelay (double omega) const noexcept
{
    // Takes omega in radians per sample and treats the stretched delay as exactly k samples,
    // leaving out the dispersion of a2 and the loss. With k = 5 and a1 = 0.6 it gives 1.25 samples
    // at 0 and 20 at pi / k, the transition frequency.
    return k * (1.0 - a1 * a1) / (1.0 + 2.0 * a1 * std::cos (k * omega) + a1 * a1);
}

// Expects one design per lane at d; maxBlock is the largest n that process() may then be given.
template <typename V>
StretchedAllpassBank<V>::StretchedAllpassBank (const StretchedAllpassDesign* d, int numSections, double rho, int maxBlock)
{
    int history = 1;
    Kernel& k = kernel;
    k.numTaps = 0;
    for (int l = 0; l < kLanes; ++l) {
        // The loss replaces each unit delay by rho times itself: k1 delays gather rho^k1, and the
        // fractional part's own delay adds one more rho in c1 and c2.
        const double g = std::pow (rho, d[l].k1);
        k.a1[l] = d[l].a1;
        k.c0[l] = g * d[l].a2;
        k.c1[l] = g * rho;
        k.c2[l] = d[l].a2 * rho;
        history = std::max (history, d[l].k1);
        // Lanes with equal k1 share a tap, and so a load: 5, 5, 6, 5 leave two taps.
        if (std::find (k.taps, k.taps + k.numTaps, d[l].k1) == k.taps + k.numTaps)
            k.taps[k.numTaps++] = d[l].k1;
    }
    std::sort (k.taps, k.taps + k.numTaps);
    for (int t = 0; t < k.numTaps; ++t)
        for (int l = 0; l < kLanes; ++l)
            k.tapLanes[t][l] = d[l].k1 == k.taps[t] ? 1.0 : 0.0;
    k.sections = numSections;
    k.history = history;
    // A section's row is its history followed by the block being written, so looking back needs no
    // wrap-around.
    k.stride = history + maxBlock;
    // An empty history holds c0 0 + c1 0 = +0, as the brackets of silence do.
    rows.assign (static_cast<size_t> (numSections) * static_cast<size_t> (k.stride), splatLanes<V> (0.0));
    wState.assign (static_cast<size_t> (numSections), splatLanes<V> (0.0));
    vState.assign (static_cast<size_t> (numSections), splatLanes<V> (0.0));
    // These are raw pointers into the vectors, which must not be resized from here on.
    k.rows = rows.data();
    k.wState = wState.data();
    k.vState = vState.data();
}

namespace {

#if defined(__GNUC__) || defined(__clang__)
template <typename V>
using LaneMask = decltype (V {} < V {});

template <typename V>
QUILLON_SPRINGGEN_INLINE LaneMask<V> maskOf (const double* tapLanes) noexcept
{
    LaneMask<V> m;
    // -1 sets all bits of the lane, as a vector comparison does, which takeLanes() relies on.
    for (int l = 0; l < laneCount<V>; ++l)
        m[l] = tapLanes[l] != 0 ? -1 : 0;
    return m;
}

/** Where the mask is set, from; elsewhere, into. Bits moved, not arithmetic. */
template <typename V>
QUILLON_SPRINGGEN_INLINE V takeLanes (LaneMask<V> m, V from, V into) noexcept
{
    using M = LaneMask<V>;
    return (V) (((M) from & m) | ((M) into & ~m));
}
#else
template <typename V>
using LaneMask = V;

template <typename V>
QUILLON_SPRINGGEN_INLINE V maskOf (const double* tapLanes) noexcept
{
    return loadLanes<V> (tapLanes);
}

template <typename V>
QUILLON_SPRINGGEN_INLINE V takeLanes (V m, V from, V into) noexcept
{
    // Here the mask is the table of 1.0 and 0.0 itself, tested lane by lane.
    for (int l = 0; l < laneCount<V>; ++l)
        if (m[l] != 0)
            into[l] = from[l];
    return into;
}
#endif

/** D distinct taps, or any number for D = 0. */
template <typename V, int G, int D, typename Kernel>
QUILLON_SPRINGGEN_INLINE void runStretchedGroup (const Kernel& kn, V* data, int n, int first) noexcept
{
    V* row[G];
    V w1[G], v1[G];
    for (int k = 0; k < G; ++k) {
        row[k] = kn.rows + static_cast<size_t> (first + k) * static_cast<size_t> (kn.stride) + kn.history;
        w1[k] = kn.wState[first + k];
        v1[k] = kn.vState[first + k];
    }
    // Locals, so stores into the rows cannot be assumed to change them.
    const int numTaps = D > 0 ? D : kn.numTaps;
    int taps[laneCount<V>];
    LaneMask<V> tapLanes[laneCount<V>];
    for (int t = 0; t < numTaps; ++t) {
        taps[t] = kn.taps[t];
        tapLanes[t] = maskOf<V> (kn.tapLanes[t]);
    }
    const V ca = loadLanes<V> (kn.a1), cc0 = loadLanes<V> (kn.c0), cc1 = loadLanes<V> (kn.c1), cc2 = loadLanes<V> (kn.c2);
    for (int i = 0; i < n; ++i) {
        V x = data[i];
#pragma GCC unroll 4
        for (int k = 0; k < G; ++k) {
            // The shortest tap fills all lanes, then the lanes with another k1 are overwritten. A
            // tap of at least 1 reads only entries already written.
            V bracket = row[k][i - taps[0]];
            for (int t = 1; t < numTaps; ++t)
                bracket = takeLanes (tapLanes[t], row[k][i - taps[t]], bracket);
            const V w = bracket - cc2 * w1[k];
            const V vv = x - ca * w;
            // Stores the fractional part's feed-forward sum ready made, so k1 samples later one
            // load per tap fetches it and only the cc2 feedback remains.
            row[k][i] = cc0 * vv + cc1 * v1[k];
            v1[k] = vv;
            w1[k] = w;
            x = ca * vv + w;
        }
        data[i] = x;
    }
    for (int k = 0; k < G; ++k) {
        kn.wState[first + k] = w1[k];
        kn.vState[first + k] = v1[k];
    }
}

template <typename V, int D, typename Kernel>
QUILLON_SPRINGGEN_INLINE void runStretchedTaps (const Kernel& kn, V* data, int n) noexcept
{
    int s = 0;
    // Nothing feeds back from a later section to an earlier one, so finishing the block group by
    // group gives the same result as taking each sample through the whole cascade.
    for (; s + 4 <= kn.sections; s += 4)
        runStretchedGroup<V, 4, D> (kn, data, n, s);
    for (; s < kn.sections; ++s)
        runStretchedGroup<V, 1, D> (kn, data, n, s);
}

template <typename V, typename Kernel>
QUILLON_SPRINGGEN_INLINE void runStretched (const Kernel& kn, V* data, int n) noexcept
{
    // Two lanes have at most two distinct taps, so the larger cases are compiled for wider vectors
    // only.
    if (kn.numTaps == 1)
        runStretchedTaps<V, 1> (kn, data, n);
    else if (kn.numTaps == 2)
        runStretchedTaps<V, 2> (kn, data, n);
    else if constexpr (laneCount<V> > 2) {
        if (kn.numTaps == 3)
            runStretchedTaps<V, 3> (kn, data, n);
        else
            runStretchedTaps<V, 0> (kn, data, n);
    }
}

template <typename V, typename Kernel>
void runStretchedPlain (const Kernel& kn, V* data, int n) noexcept
{
    runStretched (kn, data, n);
}

template <typename V, int G>
QUILLON_SPRINGGEN_INLINE void runFirstOrderGroup (V* xState, V* yState, V cb0, V cb1, V ca1, V* data, int n, int first) noexcept
{
    V x1[G], y1[G];
    for (int k = 0; k < G; ++k) {
        x1[k] = xState[first + k];
        y1[k] = yState[first + k];
    }
    for (int i = 0; i < n; ++i) {
        V x = data[i];
#pragma GCC unroll 4
        for (int k = 0; k < G; ++k) {
            // With c = 0.5 and rho = 0.99 an impulse gives 0.5, then 0.99 - 0.495 * 0.5 = 0.7425:
            // the lossless 0.75 times rho.
            const V y = (cb0 * x + cb1 * x1[k]) - ca1 * y1[k];
            x1[k] = x;
            y1[k] = y;
            x = y;
        }
        data[i] = x;
    }
    for (int k = 0; k < G; ++k) {
        xState[first + k] = x1[k];
        yState[first + k] = y1[k];
    }
}

template <typename V>
QUILLON_SPRINGGEN_INLINE void runFirstOrder (V* xState, V* yState, int m, const double* c, V* data, int n) noexcept
{
    const V cb0 = splatLanes<V> (c[0]), cb1 = splatLanes<V> (c[1]), ca1 = splatLanes<V> (c[2]);
    int s = 0;
    for (; s + 4 <= m; s += 4)
        runFirstOrderGroup<V, 4> (xState, yState, cb0, cb1, ca1, data, n, s);
    for (; s < m; ++s)
        runFirstOrderGroup<V, 1> (xState, yState, cb0, cb1, ca1, data, n, s);
}

template <typename V>
void runFirstOrderPlain (V* xState, V* yState, int m, const double* c, V* data, int n) noexcept
{
    runFirstOrder (xState, yState, m, c, data, n);
}

#if QUILLON_SPRINGGEN_AVX2
// May be called only once hasWideVectors() has confirmed the processor can run it.
template <typename V, typename Kernel>
__attribute__ ((target ("avx2"))) void runStretchedAvx2 (const Kernel& kn, V* data, int n) noexcept
{
    runStretched (kn, data, n);
}

template <typename V>
__attribute__ ((target ("avx2"))) void runFirstOrderAvx2 (V* xState, V* yState, int m, const double* c, V* data, int n) noexcept
{
    runFirstOrder (xState, yState, m, c, data, n);
}
#endif

} // namespace

template <typename V>
void StretchedAllpassBank<V>::process (V* data, int n) noexcept
{
#if QUILLON_SPRINGGEN_AVX2
    if (hasWideVectors())
        runStretchedAvx2 (kernel, data, n);
    else
#endif
        runStretchedPlain (kernel, data, n);
    for (int k = 0; k < kernel.sections; ++k) {
        V* row = kernel.rows + static_cast<size_t> (k) * static_cast<size_t> (kernel.stride);
        // Keeps the last history entries for the next block. With history 6 and n = 4, entries 4
        // to 9 move to 0 to 5; the ranges overlap, hence memmove.
        std::memmove (row, row + n, sizeof (V) * static_cast<size_t> (kernel.history));
    }
}

template <typename V>
FirstOrderAllpassBank<V>::FirstOrderAllpassBank (double c, int numSections, double rho)
    : b0 (c), b1 (rho), a1 (c * rho), xState (static_cast<size_t> (numSections), splatLanes<V> (0.0)),
      yState (static_cast<size_t> (numSections), splatLanes<V> (0.0))
{
}

template <typename V>
void FirstOrderAllpassBank<V>::process (V* data, int n) noexcept
{
    const double c[3] = { b0, b1, a1 };
    const int m = static_cast<int> (xState.size());
#if QUILLON_SPRINGGEN_AVX2
    if (hasWideVectors()) {
        runFirstOrderAvx2 (xState.data(), yState.data(), m, c, data, n);
        return;
    }
#endif
    runFirstOrderPlain (xState.data(), yState.data(), m, c, data, n);
}

// The member templates are defined in this source file, so the lane types used elsewhere must be
// instantiated here.
template class StretchedAllpassBank<Lanes>;
template class StretchedAllpassBank<WideLanes<4>::type>;
template class FirstOrderAllpassBank<Lanes>;
template class FirstOrderAllpassBank<WideLanes<4>::type>;

} // namespace quillon::springgen

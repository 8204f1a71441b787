/*
 * Designs biquad coefficients and runs cascades of them in place over signals whose samples hold
 * several lanes. The add functions turn coefficients or Butterworth cutoffs into sections, which
 * process() applies in the order they were added. Each section carries its own history, so
 * successive calls continue one signal and a block may be split anywhere. The same loop is built
 * in a plain and an AVX2 form, and the processor together with a per-thread flag decides at each
 * call which one runs.
 */
#include "springgen/Filters.h"

#include <cmath>

namespace quillon::springgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Dividing by a0 here leaves the sample loop without a division; a0 must not be zero.
Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2)
{
    Biquad q;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
}

// k runs from 1 to order / 2. Order 4 gives about 1.307 for k = 1 and 0.541 for k = 2; order 2
// gives the single value 0.707.
double butterworthQ (int order, int k)
{
    return 1.0 / (2.0 * std::sin ((2 * k - 1) * kPi / (2.0 * order)));
}

} // namespace

Biquad Biquad::lowpass (double hz, double q, double fs)
{
    const double w = 2.0 * kPi * hz / fs;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    // At 0 Hz numerator and denominator both sum to 2 (1 - c), so the gain there is one; at fs / 2
    // the numerator cancels to zero.
    return normalised ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad Biquad::highpass (double hz, double q, double fs)
{
    const double w = 2.0 * kPi * hz / fs;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    return normalised ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad Biquad::highShelf (double hz, double gainDb, double fs)
{
    // Shelf slope 1.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * kPi * hz / fs;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / 2.0 * std::sqrt (2.0);
    const double sa = 2.0 * std::sqrt (a) * alpha;
    return normalised (a * ((a + 1.0) + (a - 1.0) * c + sa),
                       -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                       a * ((a + 1.0) + (a - 1.0) * c - sa),
                       (a + 1.0) - (a - 1.0) * c + sa,
                       2.0 * ((a - 1.0) - (a + 1.0) * c),
                       (a + 1.0) - (a - 1.0) * c - sa);
}

template <typename V>
void FilterBank<V>::add (const Biquad* perLane)
{
    Section s;
    for (int l = 0; l < kLanes; ++l) {
        s.b0[l] = perLane[l].b0;
        s.b1[l] = perLane[l].b1;
        s.b2[l] = perLane[l].b2;
        s.a1[l] = perLane[l].a1;
        s.a2[l] = perLane[l].a2;
        // A new section starts from silence, while those added earlier keep their history.
        s.x1[l] = s.x2[l] = s.y1[l] = s.y2[l] = 0.0;
    }
    sections.push_back (s);
}

// Even lanes take l0 and odd lanes l1, so four lanes get l0, l1, l0, l1.
template <typename V>
void FilterBank<V>::add (const Biquad& l0, const Biquad& l1)
{
    Biquad perLane[kLanes];
    for (int l = 0; l < kLanes; ++l)
        perLane[l] = l % 2 == 0 ? l0 : l1;
    add (perLane);
}

template <typename V>
void FilterBank<V>::add (const Biquad& all)
{
    add (all, all);
}

template <typename V>
void FilterBank<V>::addButterworthLowpass (int order, const double* hz, double fs)
{
    // Order 8 makes four second-order sections. Q depends on k alone, so lanes differ only in
    // cutoff.
    for (int k = 1; k <= order / 2; ++k) {
        Biquad perLane[kLanes];
        for (int l = 0; l < kLanes; ++l)
            perLane[l] = Biquad::lowpass (hz[l], butterworthQ (order, k), fs);
        add (perLane);
    }
}

template <typename V>
void FilterBank<V>::addButterworthHighpass (int order, const double* hz, double fs)
{
    for (int k = 1; k <= order / 2; ++k) {
        Biquad perLane[kLanes];
        for (int l = 0; l < kLanes; ++l)
            perLane[l] = Biquad::highpass (hz[l], butterworthQ (order, k), fs);
        add (perLane);
    }
}

template <typename V>
void FilterBank<V>::addButterworthLowpass (int order, double hz0, double hz1, double fs)
{
    double hz[kLanes];
    for (int l = 0; l < kLanes; ++l)
        hz[l] = l % 2 == 0 ? hz0 : hz1;
    // The array selects the per-lane overload, not this one again.
    addButterworthLowpass (order, hz, fs);
}

template <typename V>
void FilterBank<V>::addButterworthHighpass (int order, double hz0, double hz1, double fs)
{
    double hz[kLanes];
    for (int l = 0; l < kLanes; ++l)
        hz[l] = l % 2 == 0 ? hz0 : hz1;
    addButterworthHighpass (order, hz, fs);
}

template <typename V>
void FilterBank<V>::addButterworthLowpass (int order, double hz, double fs)
{
    addButterworthLowpass (order, hz, hz, fs);
}

template <typename V>
void FilterBank<V>::addButterworthHighpass (int order, double hz, double fs)
{
    addButterworthHighpass (order, hz, hz, fs);
}

namespace {

/** G sections sample by sample, so their recursions overlap in the processor. Coefficients and
    state sit in locals: writes to data could otherwise alias them. */
template <typename V, int G, typename Section>
QUILLON_SPRINGGEN_INLINE void runSections (Section* s, V* data, std::size_t n) noexcept
{
    constexpr double kFlush = FilterBank<V>::kFlush;
    V b0[G], b1[G], b2[G], a1[G], a2[G], x1[G], x2[G], y1[G], y2[G];
    for (int k = 0; k < G; ++k) {
        b0[k] = loadLanes<V> (s[k].b0); b1[k] = loadLanes<V> (s[k].b1); b2[k] = loadLanes<V> (s[k].b2);
        a1[k] = loadLanes<V> (s[k].a1); a2[k] = loadLanes<V> (s[k].a2);
        x1[k] = loadLanes<V> (s[k].x1); x2[k] = loadLanes<V> (s[k].x2);
        y1[k] = loadLanes<V> (s[k].y1); y2[k] = loadLanes<V> (s[k].y2);
    }
    // Each sample passes through all G sections before the next is read, which gives the same
    // result as running the sections one after another.
    for (std::size_t i = 0; i < n; ++i) {
        V x = data[i];
#pragma GCC unroll 4
        for (int k = 0; k < G; ++k) {
            // Last sample's output enters last: one multiply and one subtract on the recursion.
            V y = (b0[k] * x + b1[k] * x1[k] + b2[k] * x2[k] - a2[k] * y2[k]) - a1[k] * y1[k];
            // Flushed before it is stored, so the zero reaches the history, the next section and
            // the output alike.
            y = flushTiny (y, kFlush);
            // The older value must move first, or x1 would be overwritten before x2 had taken it.
            x2[k] = x1[k];
            x1[k] = x;
            y2[k] = y1[k];
            y1[k] = y;
            x = y;
        }
        data[i] = x;
    }
    // Only the history changed, so only that goes back for the next call to resume from.
    for (int k = 0; k < G; ++k) {
        storeLanes (s[k].x1, x1[k]); storeLanes (s[k].x2, x2[k]);
        storeLanes (s[k].y1, y1[k]); storeLanes (s[k].y2, y2[k]);
    }
}

template <typename V, typename Section>
QUILLON_SPRINGGEN_INLINE void runAll (Section* s, std::size_t count, V* data, std::size_t n) noexcept
{
    // Seven sections run as 4, 2 and 1, still in cascade order; with none, data is left as it is.
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4)
        runSections<V, 4> (s + k, data, n);
    for (; k + 2 <= count; k += 2)
        runSections<V, 2> (s + k, data, n);
    for (; k < count; ++k)
        runSections<V, 1> (s + k, data, n);
}

template <typename V, typename Section>
void runPlain (Section* s, std::size_t count, V* data, std::size_t n) noexcept
{
    runAll (s, count, data, n);
}

#if QUILLON_SPRINGGEN_AVX2
// Must be entered only on a processor with AVX2, which process() checks first.
template <typename V, typename Section>
__attribute__ ((target ("avx2"))) void runAvx2 (Section* s, std::size_t count, V* data, std::size_t n) noexcept
{
    runAll (s, count, data, n);
}
#endif

} // namespace

template <typename V>
void FilterBank<V>::process (V* data, std::size_t n) noexcept
{
#if QUILLON_SPRINGGEN_AVX2
    if (hasWideVectors()) {
        runAvx2 (sections.data(), sections.size(), data, n);
        return;
    }
#endif
    runPlain (sections.data(), sections.size(), data, n);
}

namespace {
// Each thread has its own flag, starting false whatever the thread that launched it had set.
thread_local bool narrow = false;
}

bool hasWideVectors() noexcept
{
#if QUILLON_SPRINGGEN_AVX2
    // The processor is asked once; narrow is read on every call because it can change in between.
    static const bool avx2 = __builtin_cpu_supports ("avx2") != 0;
    return avx2 && ! narrow;
#else
    return false;
#endif
}

// Keeping the earlier value lets these objects nest: an inner one restores true, the outermost
// false. Destroy each on the thread that made it.
NarrowLanes::NarrowLanes() noexcept : previous (narrow)
{
    narrow = true;
}

NarrowLanes::~NarrowLanes()
{
    narrow = previous;
}

bool NarrowLanes::active() noexcept
{
    return narrow;
}

// The templates' bodies are visible only here, so another lane type needs its own instantiation
// beside these.
template class FilterBank<Lanes>;
template class FilterBank<WideLanes<4>::type>;

} // namespace quillon::springgen

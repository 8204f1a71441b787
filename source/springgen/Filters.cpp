#include "springgen/Filters.h"

#include <cmath>

namespace quillon::springgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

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

void FilterChain::add (const Biquad& l0, const Biquad& l1)
{
    Section s;
    s.b0 = makeLanes (l0.b0, l1.b0);
    s.b1 = makeLanes (l0.b1, l1.b1);
    s.b2 = makeLanes (l0.b2, l1.b2);
    s.a1 = makeLanes (l0.a1, l1.a1);
    s.a2 = makeLanes (l0.a2, l1.a2);
    s.x1 = s.x2 = s.y1 = s.y2 = splat (0.0);
    sections.push_back (s);
}

void FilterChain::addButterworthLowpass (int order, double hz0, double hz1, double fs)
{
    for (int k = 1; k <= order / 2; ++k)
        add (Biquad::lowpass (hz0, butterworthQ (order, k), fs), Biquad::lowpass (hz1, butterworthQ (order, k), fs));
}

void FilterChain::addButterworthHighpass (int order, double hz0, double hz1, double fs)
{
    for (int k = 1; k <= order / 2; ++k)
        add (Biquad::highpass (hz0, butterworthQ (order, k), fs),
             Biquad::highpass (hz1, butterworthQ (order, k), fs));
}

/** G sections sample by sample, so their recursions overlap in the processor. Coefficients and
    state sit in locals: writes to data could otherwise alias them. */
template <int G>
void FilterChain::run (Section* s, Lanes* data, std::size_t n) noexcept
{
    Lanes b0[G], b1[G], b2[G], a1[G], a2[G], x1[G], x2[G], y1[G], y2[G];
    for (int k = 0; k < G; ++k) {
        b0[k] = s[k].b0; b1[k] = s[k].b1; b2[k] = s[k].b2; a1[k] = s[k].a1; a2[k] = s[k].a2;
        x1[k] = s[k].x1; x2[k] = s[k].x2; y1[k] = s[k].y1; y2[k] = s[k].y2;
    }
    for (std::size_t i = 0; i < n; ++i) {
        Lanes x = data[i];
#pragma GCC unroll 4
        for (int k = 0; k < G; ++k) {
            // Last sample's output enters last: one multiply and one subtract on the recursion.
            Lanes y = (b0[k] * x + b1[k] * x1[k] + b2[k] * x2[k] - a2[k] * y2[k]) - a1[k] * y1[k];
            for (int l = 0; l < 2; ++l)
                if (y[l] < kFlush && y[l] > -kFlush)
                    y[l] = 0;
            x2[k] = x1[k];
            x1[k] = x;
            y2[k] = y1[k];
            y1[k] = y;
            x = y;
        }
        data[i] = x;
    }
    for (int k = 0; k < G; ++k) {
        s[k].x1 = x1[k]; s[k].x2 = x2[k]; s[k].y1 = y1[k]; s[k].y2 = y2[k];
    }
}

void FilterChain::process (Lanes* data, std::size_t n) noexcept
{
    std::size_t k = 0;
    for (; k + 4 <= sections.size(); k += 4)
        run<4> (sections.data() + k, data, n);
    for (; k + 2 <= sections.size(); k += 2)
        run<2> (sections.data() + k, data, n);
    for (; k < sections.size(); ++k)
        run<1> (sections.data() + k, data, n);
}

} // namespace quillon::springgen

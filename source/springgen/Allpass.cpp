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
    d.k1 = std::max (1, static_cast<int> (std::lround (d.k)) - 1);
    const double frac = d.k - d.k1;
    d.a2 = (1.0 - frac) / (1.0 + frac);
    return d;
}

double StretchedAllpassDesign::groupDelay (double omega) const noexcept
{
    return k * (1.0 - a1 * a1) / (1.0 + 2.0 * a1 * std::cos (k * omega) + a1 * a1);
}

StretchedAllpassPair::StretchedAllpassPair (const StretchedAllpassDesign& d0, const StretchedAllpassDesign& d1,
                                            int numSections, double rho, int maxBlock)
    : sections (numSections), tap0 (d0.k1), tap1 (d1.k1), history (std::max (d0.k1, d1.k1) + 1),
      stride (std::max (d0.k1, d1.k1) + 1 + maxBlock)
{
    const double g0 = std::pow (rho, d0.k1), g1 = std::pow (rho, d1.k1);
    a1 = makeLanes (d0.a1, d1.a1);
    c0 = makeLanes (g0 * d0.a2, g1 * d1.a2);
    c1 = makeLanes (g0 * rho, g1 * rho);
    c2 = makeLanes (d0.a2 * rho, d1.a2 * rho);
    vRows.assign (static_cast<size_t> (sections) * static_cast<size_t> (stride), splat (0.0));
    wState.assign (static_cast<size_t> (sections), splat (0.0));
}

template <int G>
void StretchedAllpassPair::runGroup (Lanes* data, int n, int first) noexcept
{
    Lanes* v[G];
    Lanes w1[G];
    for (int k = 0; k < G; ++k) {
        v[k] = vRows.data() + static_cast<size_t> (first + k) * static_cast<size_t> (stride) + history;
        w1[k] = wState[static_cast<size_t> (first + k)];
    }
    // Locals, so stores into the rows cannot be assumed to change them.
    const int t0 = tap0, t1 = tap1;
    const Lanes ca = a1, cc0 = c0, cc1 = c1, cc2 = c2;
    for (int i = 0; i < n; ++i) {
        Lanes x = data[i];
#pragma GCC unroll 4
        for (int k = 0; k < G; ++k) {
            const Lanes* row = v[k];
            const Lanes near = makeLanes (row[i - t0][0], row[i - t1][1]);
            const Lanes far = makeLanes (row[i - t0 - 1][0], row[i - t1 - 1][1]);
            const Lanes w = (cc0 * near + cc1 * far) - cc2 * w1[k];
            const Lanes vv = x - ca * w;
            v[k][i] = vv;
            w1[k] = w;
            x = ca * vv + w;
        }
        data[i] = x;
    }
    for (int k = 0; k < G; ++k)
        wState[static_cast<size_t> (first + k)] = w1[k];
}

void StretchedAllpassPair::process (Lanes* data, int n) noexcept
{
    int s = 0;
    for (; s + 4 <= sections; s += 4)
        runGroup<4> (data, n, s);
    for (; s < sections; ++s)
        runGroup<1> (data, n, s);
    for (int k = 0; k < sections; ++k) {
        Lanes* row = vRows.data() + static_cast<size_t> (k) * static_cast<size_t> (stride);
        std::memmove (row, row + n, sizeof (Lanes) * static_cast<size_t> (history));
    }
}

FirstOrderAllpassPair::FirstOrderAllpassPair (double c, int numSections, double rho)
    : b0 (c), b1 (rho), a1 (c * rho), xState (static_cast<size_t> (numSections), splat (0.0)),
      yState (static_cast<size_t> (numSections), splat (0.0))
{
}

template <int G>
void FirstOrderAllpassPair::runGroup (Lanes* data, int n, int first) noexcept
{
    Lanes x1[G], y1[G];
    for (int k = 0; k < G; ++k) {
        x1[k] = xState[static_cast<size_t> (first + k)];
        y1[k] = yState[static_cast<size_t> (first + k)];
    }
    const Lanes cb0 = splat (b0), cb1 = splat (b1), ca1 = splat (a1);
    for (int i = 0; i < n; ++i) {
        Lanes x = data[i];
#pragma GCC unroll 4
        for (int k = 0; k < G; ++k) {
            const Lanes y = (cb0 * x + cb1 * x1[k]) - ca1 * y1[k];
            x1[k] = x;
            y1[k] = y;
            x = y;
        }
        data[i] = x;
    }
    for (int k = 0; k < G; ++k) {
        xState[static_cast<size_t> (first + k)] = x1[k];
        yState[static_cast<size_t> (first + k)] = y1[k];
    }
}

void FirstOrderAllpassPair::process (Lanes* data, int n) noexcept
{
    const int m = static_cast<int> (xState.size());
    int s = 0;
    for (; s + 4 <= m; s += 4)
        runGroup<4> (data, n, s);
    for (; s < m; ++s)
        runGroup<1> (data, n, s);
}

} // namespace quillon::springgen

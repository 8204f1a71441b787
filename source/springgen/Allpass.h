#pragma once

#include "springgen/Lanes.h"

#include <vector>

namespace quillon::springgen {

/** One stretched first-order allpass, A(z) = (a1 + z^-K) / (1 + a1 z^-K), with the fractional part
    of K made by a first-order allpass: z^-K ~ z^-K1 (a2 + z^-1) / (1 + a2 z^-1). K = fs / (2 fC)
    puts the top of its group-delay hump at fC. */
struct StretchedAllpassDesign {
    double k = 2;
    double a1 = 0;
    int k1 = 1;
    double a2 = 0;

    static StretchedAllpassDesign forTransition (double fcHz, double a1, double fs);

    /** Ideal group delay in samples at omega (rad/sample); the hump rises towards fC for a1 > 0. */
    double groupDelay (double omega) const noexcept;
    double dcDelay() const noexcept { return k * (1.0 - a1) / (1.0 + a1); }
};

/** Two chains of M stretched sections, one per lane, every z^-1 replaced by rho z^-1 so that a
    chain loses exactly rho per sample at all frequencies. Each section runs in lattice form,
        w[n] = rho^K1 (a2 v[n-K1] + rho v[n-K1-1]) - a2 rho w[n-1],  v = x - a1 w,  y = a1 v + w,
    five multiplies instead of the direct form's seven. Sections run four at a time, sample by
    sample, so their recursions overlap. A block is finished before the next starts: inside a
    feedback loop the caller keeps blocks shorter than the loop delay. */
class StretchedAllpassPair {
public:
    StretchedAllpassPair (const StretchedAllpassDesign& lane0, const StretchedAllpassDesign& lane1, int sections,
                          double rho, int maxBlock);

    /** In place; n <= maxBlock. */
    void process (Lanes* data, int n) noexcept;

private:
    template <int G>
    void runGroup (Lanes* data, int n, int first) noexcept;

    int sections, tap0, tap1, history, stride;
    Lanes a1, c0, c1, c2;
    std::vector<Lanes> vRows; // per section: history, then the block of the lattice's inner signal
    std::vector<Lanes> wState;
};

/** Two chains of M plain first-order allpasses (c + rho z^-1) / (1 + c rho z^-1); with c < 0 their
    group delay falls with frequency, which makes the chirps above fC. */
class FirstOrderAllpassPair {
public:
    FirstOrderAllpassPair (double c, int sections, double rho);

    void process (Lanes* data, int n) noexcept;

private:
    template <int G>
    void runGroup (Lanes* data, int n, int first) noexcept;

    double b0, b1, a1;
    std::vector<Lanes> xState, yState;
};

} // namespace quillon::springgen

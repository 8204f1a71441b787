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

/** Chains of M stretched sections, one per lane of V, every z^-1 replaced by rho z^-1 so that a
    chain loses exactly rho per sample at all frequencies. Each section runs in lattice form,
        w[n] = rho^K1 (a2 v[n-K1] + rho v[n-K1-1]) - a2 rho w[n-1],  v = x - a1 w,  y = a1 v + w,
    five multiplies instead of the direct form's seven. The bracket is formed when v[n] is made
    and kept K1 samples, so a lane reads one delayed value a section; lanes whose K1 differ read
    at each K1 in use and keep their own. Sections run four at a time, sample by sample, so their
    recursions overlap. A block is finished before the next starts: inside a feedback loop the
    caller keeps blocks shorter than the loop delay. */
template <typename V>
class StretchedAllpassBank {
public:
    static constexpr int kLanes = laneCount<V>;

    /** perLane[l] for lane l. */
    StretchedAllpassBank (const StretchedAllpassDesign* perLane, int sections, double rho, int maxBlock);
    StretchedAllpassBank (const StretchedAllpassBank&) = delete;
    StretchedAllpassBank& operator= (const StretchedAllpassBank&) = delete;

    /** In place; n <= maxBlock. */
    void process (V* data, int n) noexcept;

    struct Kernel {
        int sections, stride, history, numTaps;
        int taps[laneArray<V>];                // distinct K1 in use, ascending
        double tapLanes[laneArray<V>][laneArray<V>]; // 1 in the lanes whose K1 is taps[t], else 0
        double a1[laneArray<V>], c0[laneArray<V>], c1[laneArray<V>], c2[laneArray<V>];
        V* rows;                         // per section: history, then the block of the kept brackets
        V* wState;
        V* vState;
    };

private:
    Kernel kernel;
    std::vector<V, LanesAllocator<V>> rows, wState, vState;
};

using StretchedAllpassPair = StretchedAllpassBank<Lanes>;

/** Chains of M plain first-order allpasses (c + rho z^-1) / (1 + c rho z^-1), one per lane of V;
    with c < 0 their group delay falls with frequency, which makes the chirps above fC. */
template <typename V>
class FirstOrderAllpassBank {
public:
    FirstOrderAllpassBank (double c, int sections, double rho);

    void process (V* data, int n) noexcept;

private:
    double b0, b1, a1;
    std::vector<V, LanesAllocator<V>> xState, yState;
};

using FirstOrderAllpassPair = FirstOrderAllpassBank<Lanes>;

extern template class StretchedAllpassBank<Lanes>;
extern template class StretchedAllpassBank<WideLanes<4>::type>;
extern template class FirstOrderAllpassBank<Lanes>;
extern template class FirstOrderAllpassBank<WideLanes<4>::type>;

} // namespace quillon::springgen

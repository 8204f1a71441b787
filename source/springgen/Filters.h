#pragma once

#include "springgen/Lanes.h"

#include <cstddef>
#include <vector>

namespace quillon::springgen {

/** Biquad coefficients, a0 normalised away; bilinear designs with prewarping. */
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    static Biquad lowpass (double hz, double q, double fs);
    static Biquad highpass (double hz, double q, double fs);
    static Biquad highShelf (double hz, double gainDb, double fs);
};

/** A cascade of direct-form-I biquads over the lanes of V, each lane with its own coefficients.
    Outputs too small to matter are flushed to zero: a decaying IIR otherwise settles into a
    subnormal limit cycle that runs twenty times slower. */
template <typename V>
class FilterBank {
public:
    static constexpr double kFlush = 1e-200;
    static constexpr int kLanes = laneCount<V>;

    /** perLane[l] for lane l. */
    void add (const Biquad* perLane);
    void add (const Biquad& lane0, const Biquad& lane1);
    void add (const Biquad& all);

    /** Butterworth of even order; Q_k = 1 / (2 sin((2k-1) pi / 2N)). hz[l] for lane l. */
    void addButterworthLowpass (int order, const double* hz, double fs);
    void addButterworthHighpass (int order, const double* hz, double fs);
    void addButterworthLowpass (int order, double hz0, double hz1, double fs);
    void addButterworthHighpass (int order, double hz0, double hz1, double fs);
    void addButterworthLowpass (int order, double hz, double fs);
    void addButterworthHighpass (int order, double hz, double fs);

    void process (V* data, std::size_t n) noexcept;
    template <typename Allocator>
    void process (std::vector<V, Allocator>& data) noexcept { process (data.data(), data.size()); }

    struct Section {
        double b0[laneArray<V>], b1[laneArray<V>], b2[laneArray<V>], a1[laneArray<V>], a2[laneArray<V>];
        double x1[laneArray<V>], x2[laneArray<V>], y1[laneArray<V>], y2[laneArray<V>];
    };

private:
    std::vector<Section> sections;
};

/** The two-lane cascade: tank A and B, or left and right. */
using FilterChain = FilterBank<Lanes>;

extern template class FilterBank<Lanes>;
extern template class FilterBank<WideLanes<4>::type>;

} // namespace quillon::springgen

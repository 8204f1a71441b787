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

/** A cascade of direct-form-I biquads over two lanes, each lane with its own coefficients.
    Outputs too small to matter are flushed to zero: a decaying IIR otherwise settles into a
    subnormal limit cycle that runs twenty times slower. */
class FilterChain {
public:
    static constexpr double kFlush = 1e-200;

    void add (const Biquad& lane0, const Biquad& lane1);
    void add (const Biquad& both) { add (both, both); }

    /** Butterworth of even order; Q_k = 1 / (2 sin((2k-1) pi / 2N)). */
    void addButterworthLowpass (int order, double hz0, double hz1, double fs);
    void addButterworthHighpass (int order, double hz0, double hz1, double fs);
    void addButterworthLowpass (int order, double hz, double fs) { addButterworthLowpass (order, hz, hz, fs); }
    void addButterworthHighpass (int order, double hz, double fs) { addButterworthHighpass (order, hz, hz, fs); }

    void process (Lanes* data, std::size_t n) noexcept;
    template <typename Allocator>
    void process (std::vector<Lanes, Allocator>& data) noexcept { process (data.data(), data.size()); }

private:
    struct Section {
        Lanes b0, b1, b2, a1, a2;
        Lanes x1, x2, y1, y2;
    };

    template <int G>
    static void run (Section* s, Lanes* data, std::size_t n) noexcept;

    std::vector<Section> sections;
};

} // namespace quillon::springgen

#pragma once

#include <cstdint>

namespace quillon::springgen {

/** The one random source of the generator. Hand-rolled on purpose: std::*_distribution output
    differs between standard libraries, and the responses must be bit-identical everywhere. */
class Xorshift32 {
public:
    explicit Xorshift32 (std::uint32_t seed) noexcept : state (seed != 0 ? seed : 0x9e3779b9u) {}

    std::uint32_t next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }

    /** Uniform in [0, 1). */
    double uniform() noexcept { return next() * (1.0 / 4294967296.0); }

    /** Uniform in [-1, 1). */
    double bipolar() noexcept { return 2.0 * uniform() - 1.0; }

private:
    std::uint32_t state;
};

} // namespace quillon::springgen

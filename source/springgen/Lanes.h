#pragma once

namespace quillon::springgen {

/** Two doubles processed side by side: tank A and tank B, or left and right. The two tanks run
    the same structure with slightly different values, so every recursion runs twice as wide.
    Element-wise IEEE arithmetic only, so the results are the same bits with or without SIMD. */
#if defined(__GNUC__) || defined(__clang__)
typedef double Lanes __attribute__ ((vector_size (16)));

inline Lanes makeLanes (double a, double b) noexcept { return Lanes { a, b }; }
inline Lanes splat (double v) noexcept { return Lanes { v, v }; }
#else
struct Lanes {
    double v[2];
    double& operator[] (int i) noexcept { return v[i]; }
    double operator[] (int i) const noexcept { return v[i]; }
};

inline Lanes makeLanes (double a, double b) noexcept { return Lanes { { a, b } }; }
inline Lanes splat (double v) noexcept { return Lanes { { v, v } }; }
inline Lanes operator+ (Lanes a, Lanes b) noexcept { return makeLanes (a.v[0] + b.v[0], a.v[1] + b.v[1]); }
inline Lanes operator- (Lanes a, Lanes b) noexcept { return makeLanes (a.v[0] - b.v[0], a.v[1] - b.v[1]); }
inline Lanes operator* (Lanes a, Lanes b) noexcept { return makeLanes (a.v[0] * b.v[0], a.v[1] * b.v[1]); }
#endif

} // namespace quillon::springgen

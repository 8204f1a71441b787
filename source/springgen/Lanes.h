#pragma once

#include <cstddef>
#include <new>

#if defined(__GNUC__) || defined(__clang__)
 #define QUILLON_SPRINGGEN_INLINE inline __attribute__ ((always_inline))
#else
 #define QUILLON_SPRINGGEN_INLINE inline
#endif
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define QUILLON_SPRINGGEN_AVX2 1
#else
 #define QUILLON_SPRINGGEN_AVX2 0
#endif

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

/** N doubles side by side: both tanks of several springs at once, lane 2s + tank for spring s.
    The springs share no state, so each lane still sees its own spring's operations in order. */
#if defined(__GNUC__) || defined(__clang__)
// Their alignment is what the code using them is built for (16 bytes without AVX, and a template
// argument drops any alignment given here), so arrays of them come from LanesAllocator and the
// kernels keep no wide member in a structure that other code lays out.
typedef double Lanes4 __attribute__ ((vector_size (32)));
template <int N>
struct WideLanes;
template <>
struct WideLanes<2> {
    typedef Lanes type;
};
template <>
struct WideLanes<4> {
    typedef Lanes4 type;
};
#else
template <int N>
struct WideVector {
    double v[N];
    double& operator[] (int i) noexcept { return v[i]; }
    double operator[] (int i) const noexcept { return v[i]; }
    friend WideVector operator+ (WideVector a, WideVector b) noexcept { for (int i = 0; i < N; ++i) a.v[i] += b.v[i]; return a; }
    friend WideVector operator- (WideVector a, WideVector b) noexcept { for (int i = 0; i < N; ++i) a.v[i] -= b.v[i]; return a; }
    friend WideVector operator* (WideVector a, WideVector b) noexcept { for (int i = 0; i < N; ++i) a.v[i] *= b.v[i]; return a; }
};
template <int N>
struct WideLanes {
    typedef WideVector<N> type;
};
template <>
struct WideLanes<2> {
    typedef Lanes type;
};
#endif

template <typename V>
constexpr int laneCount = static_cast<int> (sizeof (V) / sizeof (double));
template <typename V>
constexpr std::size_t laneArray = sizeof (V) / sizeof (double);   // for array bounds

template <typename V>
QUILLON_SPRINGGEN_INLINE V splatLanes (double v) noexcept
{
    V r;
    for (int i = 0; i < laneCount<V>; ++i)
        r[i] = v;
    return r;
}

/** Lane l from values[l]. */
template <typename V>
QUILLON_SPRINGGEN_INLINE V loadLanes (const double* values) noexcept
{
    V r;
    for (int i = 0; i < laneCount<V>; ++i)
        r[i] = values[i];
    return r;
}

/** Lanes of y strictly between -limit and limit become +0. */
template <typename V>
QUILLON_SPRINGGEN_INLINE V flushTiny (V y, double limit) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    const V hi = splatLanes<V> (limit), lo = splatLanes<V> (-limit);
    return (y < hi && y > lo) ? splatLanes<V> (0.0) : y;
#else
    for (int l = 0; l < laneCount<V>; ++l)
        if (y[l] < limit && y[l] > -limit)
            y[l] = 0;
    return y;
#endif
}

template <typename V>
QUILLON_SPRINGGEN_INLINE void storeLanes (double* values, V v) noexcept
{
    for (int i = 0; i < laneCount<V>; ++i)
        values[i] = v[i];
}

/** Memory for arrays of lanes, aligned for the widest. */
constexpr std::size_t kLanesAlignment = 64;

template <typename T>
struct LanesAllocator {
    using value_type = T;

    LanesAllocator() = default;
    template <typename U>
    LanesAllocator (const LanesAllocator<U>&) noexcept {}

    T* allocate (std::size_t n) { return static_cast<T*> (::operator new (n * sizeof (T), std::align_val_t { kLanesAlignment })); }
    void deallocate (T* data, std::size_t) noexcept { ::operator delete (data, std::align_val_t { kLanesAlignment }); }

    friend bool operator== (const LanesAllocator&, const LanesAllocator&) noexcept { return true; }
    friend bool operator!= (const LanesAllocator&, const LanesAllocator&) noexcept { return false; }
};

/** True where AVX2 may run, unless the calling thread is inside a NarrowLanes: the hot loops then
    take twice the width per instruction (the same element-wise operations, so the same bits). */
bool hasWideVectors() noexcept;

/** While one lives, this thread renders each spring alone in two lanes, without AVX2: the
    generator's plain form, for the benchmarks' baseline and the tests' cross-check. */
class NarrowLanes {
public:
    NarrowLanes() noexcept;
    ~NarrowLanes();
    NarrowLanes (const NarrowLanes&) = delete;
    NarrowLanes& operator= (const NarrowLanes&) = delete;

    static bool active() noexcept;

private:
    bool previous;
};

} // namespace quillon::springgen

#pragma once

/** Four floats operated on lane by lane: each lane gets exactly the bits of the same scalar
    operations, so a stereo filter can run both channels in one instruction stream. The
    compilers we build with have vector types; the struct is the plain fallback. */
#if defined(__GNUC__) || defined(__clang__)
using FloatLanes = float __attribute__ ((vector_size (16)));
#else
struct FloatLanes
{
    float v[4];
    float operator[] (int i) const noexcept { return v[i]; }
    friend FloatLanes operator+ (FloatLanes a, FloatLanes b) noexcept { return lanewise (a, b, [] (float x, float y) { return x + y; }); }
    friend FloatLanes operator- (FloatLanes a, FloatLanes b) noexcept { return lanewise (a, b, [] (float x, float y) { return x - y; }); }
    friend FloatLanes operator* (FloatLanes a, FloatLanes b) noexcept { return lanewise (a, b, [] (float x, float y) { return x * y; }); }
    friend FloatLanes operator/ (FloatLanes a, FloatLanes b) noexcept { return lanewise (a, b, [] (float x, float y) { return x / y; }); }

    template <typename Op>
    static FloatLanes lanewise (FloatLanes a, FloatLanes b, Op op) noexcept
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }
};
#endif

namespace lanes
{
    inline FloatLanes broadcast (float x) noexcept { return FloatLanes { x, x, x, x }; }

    /** Left and right in lanes 0 and 1, repeated in 2 and 3 so no lane holds garbage. */
    inline FloatLanes stereo (float left, float right) noexcept { return FloatLanes { left, right, left, right }; }
}

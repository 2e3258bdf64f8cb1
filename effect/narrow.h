// A host's double value as the float the effect stores: rounded to nearest as the hardware
// rounds, infinities beyond the float range, NaN as NaN. A plain conversion of a double outside
// the float range is undefined, so the range's edges are handled here.
#pragma once

#include <cfloat>
#include <cmath>

namespace halvenor {

inline float narrowToFloat(double value) noexcept {
    // Halfway between FLT_MAX and 2^128: from here on round-to-nearest gives infinity (the
    // tie goes to the even neighbour, which is infinity); below it, FLT_MAX.
    constexpr double kRoundsToInfinity = 0x1.ffffffp+127;
    if (value >= kRoundsToInfinity) return HUGE_VALF;
    if (value <= -kRoundsToInfinity) return -HUGE_VALF;
    if (value > static_cast<double>(FLT_MAX)) return FLT_MAX;
    if (value < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(value);  // NaN stays NaN
}

}  // namespace halvenor

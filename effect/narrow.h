// A host's double value as the float the effect stores: the nearest float, infinities beyond the
// float range, NaN as NaN. A plain conversion of a double outside the float range is undefined.
#pragma once

#include <cfloat>
#include <cmath>

namespace halvenor {

inline float narrowToFloat(double value) noexcept {
    if (value > static_cast<double>(FLT_MAX)) return HUGE_VALF;
    if (value < -static_cast<double>(FLT_MAX)) return -HUGE_VALF;
    return static_cast<float>(value);  // NaN stays NaN
}

}  // namespace halvenor

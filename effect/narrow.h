// Doubles that hosts hand in, as the floats the effect keeps. Parameter values take the rule for
// incoming values instead (incomingToFloat, rules.h), which limits them to 0..1 first.
//
// narrowToFloat: rounded to nearest as the hardware rounds, infinities beyond the float range,
// NaN as NaN (the tail length takes a rate this way). A plain conversion of a double outside the
// float range is undefined, so the range's edges are handled here.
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

// A host's sample rate as the float rate the effect runs at, in every format that is handed a
// rate as a double (CLAP, VST 3, LV2). Accepted are the rates from FLT_MIN (the smallest normal
// float) to FLT_MAX, which convert to a normal positive float. False, with out untouched, for
// every other rate: NaN, zero, negative, beyond FLT_MAX, and rates below FLT_MIN, which would
// become 0 or a subnormal float (a rate of 1e-50 would run as 0 Hz).
inline bool rateToFloat(double rate, float* out) noexcept {
    if (!(rate >= static_cast<double>(FLT_MIN) && rate <= static_cast<double>(FLT_MAX))) return false;
    *out = static_cast<float>(rate);
    return true;
}

}  // namespace halvenor

// Two channels in one lane value: lane 0 carries the left channel, lane 1 the right. Every
// operation works on each lane on its own, exactly as the scalar operation would, each rounded
// to double on its own, so the two lanes give the same bits as two scalar evaluations in the
// same order, whichever lane type the target builds with:
//
//   stereo_lanes_sse2.h      x86-64 and i386: one SSE2 register;
//   stereo_lanes_neon.h      aarch64: one NEON register of two doubles;
//   stereo_lanes_portable.h  any other target (32-bit ARM, whose NEON has no double lanes):
//                            two plain doubles, each operation written out per lane.
//
// HALVENOR_PORTABLE_LANES chooses the portable type on any target (for tests of it on x86).
// This header holds what is written once over the lane type's operations: the noise steps, the
// input guard and the float dither.
//
// Internal to the engine: not part of its interface.
#pragma once

#include <cstdint>

#include "noise.h"

#if defined(HALVENOR_PORTABLE_LANES)
#include "stereo_lanes_portable.h"
#elif defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include "stereo_lanes_sse2.h"
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include "stereo_lanes_neon.h"
#else
#include "stereo_lanes_portable.h"
#endif

// Every lane type provides, in this namespace:
//   Stereo: kFrames (1), splat, fromBits, loadFrames, storeFrames, loadPerFrame, gatherPairs;
//   StereoFloat: a frame's two float samples;
//   stereo, both, zero, + - *, anyNaN, select, lessThan, bitAnd, addBits,
//   roundedToFloat, toFloat, loadPair, storePair, loadFrame, storeFrame;
//   Noise (the two generators' states) with advance, offsetNoise (s - 2^31 as doubles, exact),
//   noiseState, leftState, rightState.
namespace halvenor::lanes {

constexpr uint64_t kSignBit = 0x8000000000000000ull;

// Both generators, with their states also held as doubles (s - 2^31, exact), from which the
// guard (s) and the dither (s - 2147483647) take their values: one conversion per sample.
struct StereoNoise {
    Noise state;
    Stereo offset;
};

inline StereoNoise noiseOf(uint32_t left, uint32_t right) {
    const Noise s = noiseState(left, right);
    return {s, offsetNoise(s)};
}
inline uint32_t leftNoise(const StereoNoise& n) { return leftState(n.state); }
inline uint32_t rightNoise(const StereoNoise& n) { return rightState(n.state); }

inline void advance(StereoNoise& n) {
    n.state = advance(n.state);
    n.offset = offsetNoise(n.state);
}

// Each state as an unsigned value, exact (every uint32 is a double).
inline Stereo noiseValue(const StereoNoise& n) { return n.offset + both(2147483648.0); }

// state - 2147483647, the noise centred on zero; exact, as the integer s - 2^31 + 1 is a double.
inline Stereo centredNoise(const StereoNoise& n) { return n.offset + both(1.0); }

// The input guard on both channels: magnitudes below the threshold become the (unchanged)
// state * kDenormalNoiseScale; NaN fails the comparison and passes through.
inline Stereo guard(Stereo x, const StereoNoise& n) {
    const Stereo magnitude = bitAnd(x, Stereo::fromBits(~kSignBit));
    const Stereo replace = lessThan(magnitude, both(kDenormalThreshold));
    return select(replace, noiseValue(n) * both(kDenormalNoiseScale), x);
}

// The dither noise of both channels, from the states already advanced for the sample: the
// centred noise scaled once, before the per-sample scale multiplies it.
inline Stereo ditherNoise(const StereoNoise& n) { return centredNoise(n) * both(kDitherScale); }

// The dither scale of both channels, from their float-rounded samples: 2^(e + 62) for the
// sample's frexp exponent e (m * 2^e with 0.5 <= |m| < 1). Every float widens to a normal
// double, whose exponent field D gives e = D - 1022, so the power is the double with exponent
// field D + 63. For every float, subnormal ones included, that is at least 2^-86; a zero
// (D = 0) would give 2^-960 and an infinity or NaN (D = 2047) wraps into the sign bit and gives
// a negative value, so one comparison finds the two cases that take 2^62 instead.
// For any lane type, every lane on its own.
template <class L>
inline L ditherScale(L rounded) {
    const L field = bitAnd(rounded, L::fromBits(kExponentField));
    const L rebias = L::fromBits(static_cast<uint64_t>(1023 - 1022 + kDitherExponentBias) << 52);
    const L power = addBits(field, rebias);
    return select(lessThan(power, L::splat(0x1.0p-86)), L::splat(0x1.0p62), power);
}

// The float output: the noise of the sample (ditherNoise), scaled to the spacing of floats at
// the sample's exponent, added before rounding to float.
template <class L>
inline auto dither(L y, L noise) {
    const L scale = ditherScale(roundedToFloat(y));
    return toFloat(y + scale * noise);
}

}  // namespace halvenor::lanes

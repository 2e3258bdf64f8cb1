// Two channels in one SSE2 register: lane 0 carries the left channel, lane 1 the right. Every
// operation works on each lane on its own, exactly as the scalar operation would (SSE2 double
// arithmetic rounds each operation to double; no fused or extended-precision forms exist),
// so the two lanes give the same bits as two scalar evaluations in the same order.
//
// Internal to the engine: not part of its interface.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "noise.h"

namespace halvenor::lanes {

// {left, right}. A thin wrapper, so that the formulas below read as the scalar ones do.
//
// The output pass (output_pass.h) is written once for any lane type that carries whole frames
// of both channels; this one carries one frame. Such a type has kFrames, splat, and the loads
// and operations that pass uses, all per lane, as defined here.
struct Stereo {
    __m128d v;

    static constexpr int kFrames = 1;
    static Stereo splat(double x) { return {_mm_set1_pd(x)}; }
    static Stereo fromBits(uint64_t bits) {
        return {_mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(bits)))};
    }
    // Frames {left, right} stored one after the other.
    static Stereo loadFrames(const double* p) { return {_mm_loadu_pd(p)}; }
    static void storeFrames(double* p, Stereo a) { _mm_storeu_pd(p, a.v); }
    // One value per frame, the same in both channels.
    static Stereo loadPerFrame(const double* p) { return {_mm_load1_pd(p)}; }
    // For each frame, the pair at index[frame] - back in pairs.
    static Stereo gatherPairs(const double* pairs, const int32_t* index, int back) {
        return {_mm_loadu_pd(pairs + 2 * (index[0] - back))};
    }
};
using Noise = __m128i;  // the two noise states in the low two 32-bit lanes: {left, right, -, -}

inline Stereo stereo(double left, double right) { return {_mm_set_pd(right, left)}; }
inline Stereo both(double v) { return {_mm_set1_pd(v)}; }
inline Stereo zero() { return {_mm_setzero_pd()}; }

inline Stereo operator+(Stereo a, Stereo b) { return {_mm_add_pd(a.v, b.v)}; }
inline Stereo operator-(Stereo a, Stereo b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Stereo operator*(Stereo a, Stereo b) { return {_mm_mul_pd(a.v, b.v)}; }

inline bool anyNaN(Stereo a) { return _mm_movemask_pd(_mm_cmpunord_pd(a.v, a.v)) != 0; }

// Where mask is set, a; else b.
inline Stereo select(__m128d mask, Stereo a, Stereo b) {
    return {_mm_or_pd(_mm_and_pd(mask, a.v), _mm_andnot_pd(mask, b.v))};
}
inline Stereo select(Stereo mask, Stereo a, Stereo b) { return select(mask.v, a, b); }

// Bit operations on the doubles' patterns, for the dither scale.
inline Stereo lessThan(Stereo a, Stereo b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline Stereo bitAnd(Stereo a, Stereo b) { return {_mm_and_pd(a.v, b.v)}; }
inline Stereo addBits(Stereo a, Stereo b) {
    return {_mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(a.v), _mm_castpd_si128(b.v)))};
}

// Each value rounded to float and widened back (exact); and rounded to float, as
// {left, right, -, -}.
inline Stereo roundedToFloat(Stereo a) { return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))}; }
inline __m128 toFloat(Stereo a) { return _mm_cvtpd_ps(a.v); }

// Unaligned: the state may sit at any 8-byte boundary.
inline Stereo loadPair(const double* p) { return {_mm_loadu_pd(p)}; }
inline void storePair(double* p, Stereo a) { _mm_storeu_pd(p, a.v); }

// The two channels' values of one frame (samples, widened exactly; or state fields); and back.
inline Stereo loadFrame(const double* left, const double* right) {
    return {_mm_loadh_pd(_mm_load_sd(left), right)};
}
inline Stereo loadFrame(const float* left, const float* right) {
    return {_mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left), _mm_load_ss(right)))};
}
inline void storeFrame(double* left, double* right, Stereo a) {
    _mm_storel_pd(left, a.v);
    _mm_storeh_pd(right, a.v);
}
inline void storeFrame(float* left, float* right, __m128 v) {
    _mm_store_ss(left, v);
    _mm_store_ss(right, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}

// ---------------------------------------------------------------------------------------------
// Noise, both channels at once (constants and seeding in noise.h).

// One xorshift step of each state: s ^= s << 13; s ^= s >> 17; s ^= s << 5.
inline Noise advance(Noise s) {
    s = _mm_xor_si128(s, _mm_slli_epi32(s, 13));
    s = _mm_xor_si128(s, _mm_srli_epi32(s, 17));
    return _mm_xor_si128(s, _mm_slli_epi32(s, 5));
}

// The states as signed values s - 2^31, exactly converted: SSE2 converts only signed int32.
inline Stereo offsetNoise(Noise s) {
    return {_mm_cvtepi32_pd(_mm_xor_si128(s, _mm_set1_epi32(INT32_MIN)))};
}

// Both generators, with their states also held as doubles (s - 2^31, exact), from which the
// guard (s) and the dither (s - 2147483647) take their values: one conversion per sample.
struct StereoNoise {
    Noise state;
    Stereo offset;
};

inline StereoNoise noiseOf(uint32_t left, uint32_t right) {
    const Noise s = _mm_set_epi32(0, 0, static_cast<int>(right), static_cast<int>(left));
    return {s, offsetNoise(s)};
}
inline uint32_t leftNoise(const StereoNoise& n) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(n.state));
}
inline uint32_t rightNoise(const StereoNoise& n) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(n.state, 4)));
}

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
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), x.v);
    const __m128d replace = _mm_cmplt_pd(magnitude, _mm_set1_pd(kDenormalThreshold));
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

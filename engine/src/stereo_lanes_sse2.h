// The SSE2 lane type (x86-64 and i386): two channels in one register, lane 0 the left channel,
// lane 1 the right. SSE2 double arithmetic rounds each operation to double; no fused or
// extended-precision forms exist, so the two lanes give the same bits as two scalar evaluations
// in the same order.
//
// Internal to the engine: included by stereo_lanes.h, which chooses the lane type.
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
using StereoFloat = __m128;  // a frame's two float samples: {left, right, -, -}

inline Stereo stereo(double left, double right) { return {_mm_set_pd(right, left)}; }
inline Stereo both(double v) { return {_mm_set1_pd(v)}; }
inline Stereo zero() { return {_mm_setzero_pd()}; }

inline Stereo operator+(Stereo a, Stereo b) { return {_mm_add_pd(a.v, b.v)}; }
inline Stereo operator-(Stereo a, Stereo b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Stereo operator*(Stereo a, Stereo b) { return {_mm_mul_pd(a.v, b.v)}; }

inline bool anyNaN(Stereo a) { return _mm_movemask_pd(_mm_cmpunord_pd(a.v, a.v)) != 0; }

// Where mask is set, a; else b.
inline Stereo select(Stereo mask, Stereo a, Stereo b) {
    return {_mm_or_pd(_mm_and_pd(mask.v, a.v), _mm_andnot_pd(mask.v, b.v))};
}

// Bit operations on the doubles' patterns, for the dither scale.
inline Stereo lessThan(Stereo a, Stereo b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline Stereo bitAnd(Stereo a, Stereo b) { return {_mm_and_pd(a.v, b.v)}; }
inline Stereo addBits(Stereo a, Stereo b) {
    return {_mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(a.v), _mm_castpd_si128(b.v)))};
}

// Each value rounded to float and widened back (exact); and rounded to float, as
// {left, right, -, -}.
inline Stereo roundedToFloat(Stereo a) { return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))}; }
inline StereoFloat toFloat(Stereo a) { return _mm_cvtpd_ps(a.v); }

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
inline void storeFrame(float* left, float* right, StereoFloat v) {
    _mm_store_ss(left, v);
    _mm_store_ss(right, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}

// The noise generators' states, both channels at once (the steps themselves in stereo_lanes.h).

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

inline Noise noiseState(uint32_t left, uint32_t right) {
    return _mm_set_epi32(0, 0, static_cast<int>(right), static_cast<int>(left));
}
inline uint32_t leftState(Noise s) { return static_cast<uint32_t>(_mm_cvtsi128_si32(s)); }
inline uint32_t rightState(Noise s) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(s, 4)));
}

}  // namespace halvenor::lanes

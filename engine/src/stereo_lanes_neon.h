// The NEON lane type (aarch64): two channels in one register of two doubles, lane 0 the left
// channel, lane 1 the right. AArch64 double arithmetic, scalar and vector, rounds each
// operation to double on its own; built without contraction (-ffp-contract=off), no product
// is fused into a sum, so the two lanes give the same bits as the SSE2 lanes.
//
// Internal to the engine: included by stereo_lanes.h, which chooses the lane type.
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace halvenor::lanes {

// {left, right}; the operations the output pass uses, as for every lane type.
struct Stereo {
    float64x2_t v;

    static constexpr int kFrames = 1;
    static Stereo splat(double x) { return {vdupq_n_f64(x)}; }
    static Stereo fromBits(uint64_t bits) { return {vreinterpretq_f64_u64(vdupq_n_u64(bits))}; }
    // Frames {left, right} stored one after the other.
    static Stereo loadFrames(const double* p) { return {vld1q_f64(p)}; }
    static void storeFrames(double* p, Stereo a) { vst1q_f64(p, a.v); }
    // One value per frame, the same in both channels.
    static Stereo loadPerFrame(const double* p) { return {vld1q_dup_f64(p)}; }
    // For each frame, the pair at index[frame] - back in pairs.
    static Stereo gatherPairs(const double* pairs, const int32_t* index, int back) {
        return {vld1q_f64(pairs + 2 * (index[0] - back))};
    }
};
using Noise = uint32x2_t;        // the two noise states: {left, right}
using StereoFloat = float32x2_t;  // a frame's two float samples: {left, right}

inline Stereo stereo(double left, double right) {
    return {vcombine_f64(vdup_n_f64(left), vdup_n_f64(right))};
}
inline Stereo both(double v) { return {vdupq_n_f64(v)}; }
inline Stereo zero() { return {vdupq_n_f64(0.0)}; }

inline Stereo operator+(Stereo a, Stereo b) { return {vaddq_f64(a.v, b.v)}; }
inline Stereo operator-(Stereo a, Stereo b) { return {vsubq_f64(a.v, b.v)}; }
inline Stereo operator*(Stereo a, Stereo b) { return {vmulq_f64(a.v, b.v)}; }

inline bool anyNaN(Stereo a) {
    const uint64x2_t ordered = vceqq_f64(a.v, a.v);  // all ones where the lane is not NaN
    return (vgetq_lane_u64(ordered, 0) & vgetq_lane_u64(ordered, 1)) != ~uint64_t{0};
}

// Where mask is set, a; else b.
inline Stereo select(Stereo mask, Stereo a, Stereo b) {
    return {vbslq_f64(vreinterpretq_u64_f64(mask.v), a.v, b.v)};
}

// Bit operations on the doubles' patterns, for the dither scale.
inline Stereo lessThan(Stereo a, Stereo b) { return {vreinterpretq_f64_u64(vcltq_f64(a.v, b.v))}; }
inline Stereo bitAnd(Stereo a, Stereo b) {
    return {vreinterpretq_f64_u64(vandq_u64(vreinterpretq_u64_f64(a.v), vreinterpretq_u64_f64(b.v)))};
}
inline Stereo addBits(Stereo a, Stereo b) {
    return {vreinterpretq_f64_u64(vaddq_u64(vreinterpretq_u64_f64(a.v), vreinterpretq_u64_f64(b.v)))};
}

// Each value rounded to float and widened back (exact); and rounded to float.
inline Stereo roundedToFloat(Stereo a) { return {vcvt_f64_f32(vcvt_f32_f64(a.v))}; }
inline StereoFloat toFloat(Stereo a) { return vcvt_f32_f64(a.v); }

// The state may sit at any 8-byte boundary; NEON loads and stores need no more.
inline Stereo loadPair(const double* p) { return {vld1q_f64(p)}; }
inline void storePair(double* p, Stereo a) { vst1q_f64(p, a.v); }

// The two channels' values of one frame (samples, widened exactly; or state fields); and back.
inline Stereo loadFrame(const double* left, const double* right) {
    return {vcombine_f64(vld1_f64(left), vld1_f64(right))};
}
inline Stereo loadFrame(const float* left, const float* right) {
    return {vcvt_f64_f32(vld1_lane_f32(right, vld1_dup_f32(left), 1))};
}
inline void storeFrame(double* left, double* right, Stereo a) {
    vst1q_lane_f64(left, a.v, 0);
    vst1q_lane_f64(right, a.v, 1);
}
inline void storeFrame(float* left, float* right, StereoFloat v) {
    vst1_lane_f32(left, v, 0);
    vst1_lane_f32(right, v, 1);
}

// The noise generators' states, both channels at once (the steps themselves in stereo_lanes.h).

// One xorshift step of each state: s ^= s << 13; s ^= s >> 17; s ^= s << 5.
inline Noise advance(Noise s) {
    s = veor_u32(s, vshl_n_u32(s, 13));
    s = veor_u32(s, vshr_n_u32(s, 17));
    return veor_u32(s, vshl_n_u32(s, 5));
}

// The states as signed values s - 2^31, widened to 64 bits and converted (exact).
inline Stereo offsetNoise(Noise s) {
    const int32x2_t offset = vreinterpret_s32_u32(veor_u32(s, vdup_n_u32(0x80000000u)));
    return {vcvtq_f64_s64(vmovl_s32(offset))};
}

inline Noise noiseState(uint32_t left, uint32_t right) {
    return vset_lane_u32(right, vdup_n_u32(left), 1);
}
inline uint32_t leftState(Noise s) { return vget_lane_u32(s, 0); }
inline uint32_t rightState(Noise s) { return vget_lane_u32(s, 1); }

}  // namespace halvenor::lanes

// Two frames of both channels in one AVX2 register: {left0, right0, left1, right1}. The same
// per-lane operations as lanes::Stereo (stereo_lanes.h), so the output pass instantiated for
// this type gives the same bits as for that one; it only runs twice the frames per operation.
//
// Internal to the engine, and only for code compiled for AVX2 (output_avx2.cpp): every function
// here uses AVX2 instructions.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace halvenor::lanes {

struct StereoFrames {
    __m256d v;

    static constexpr int kFrames = 2;
    static StereoFrames splat(double x) { return {_mm256_set1_pd(x)}; }
    static StereoFrames fromBits(uint64_t bits) {
        return {_mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)))};
    }
    static StereoFrames loadFrames(const double* p) { return {_mm256_loadu_pd(p)}; }
    static void storeFrames(double* p, StereoFrames a) { _mm256_storeu_pd(p, a.v); }
    // {p[0], p[0], p[1], p[1]}
    static StereoFrames loadPerFrame(const double* p) {
        return {_mm256_permute4x64_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), 0x50)};
    }
    static StereoFrames gatherPairs(const double* pairs, const int32_t* index, int back) {
        const __m128d first = _mm_loadu_pd(pairs + 2 * (index[0] - back));
        const __m128d second = _mm_loadu_pd(pairs + 2 * (index[1] - back));
        return {_mm256_insertf128_pd(_mm256_castpd128_pd256(first), second, 1)};
    }
};

// The float values of two frames: {left0, right0, left1, right1}.
struct FloatFrames {
    __m128 v;
};

inline StereoFrames operator+(StereoFrames a, StereoFrames b) { return {_mm256_add_pd(a.v, b.v)}; }
inline StereoFrames operator-(StereoFrames a, StereoFrames b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline StereoFrames operator*(StereoFrames a, StereoFrames b) { return {_mm256_mul_pd(a.v, b.v)}; }

inline StereoFrames select(StereoFrames mask, StereoFrames a, StereoFrames b) {
    return {_mm256_or_pd(_mm256_and_pd(mask.v, a.v), _mm256_andnot_pd(mask.v, b.v))};
}
inline StereoFrames lessThan(StereoFrames a, StereoFrames b) {
    return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OS)};
}
inline StereoFrames bitAnd(StereoFrames a, StereoFrames b) { return {_mm256_and_pd(a.v, b.v)}; }
inline StereoFrames addBits(StereoFrames a, StereoFrames b) {
    return {_mm256_castsi256_pd(
        _mm256_add_epi64(_mm256_castpd_si256(a.v), _mm256_castpd_si256(b.v)))};
}

inline StereoFrames roundedToFloat(StereoFrames a) {
    return {_mm256_cvtps_pd(_mm256_cvtpd_ps(a.v))};
}
inline FloatFrames toFloat(StereoFrames a) { return {_mm256_cvtpd_ps(a.v)}; }

inline void storeFrame(double* left, double* right, StereoFrames a) {
    const __m256d byChannel = _mm256_permute4x64_pd(a.v, 0xD8);  // {l0, l1, r0, r1}
    _mm_storeu_pd(left, _mm256_castpd256_pd128(byChannel));
    _mm_storeu_pd(right, _mm256_extractf128_pd(byChannel, 1));
}
inline void storeFrame(float* left, float* right, FloatFrames f) {
    const __m128 byChannel = _mm_shuffle_ps(f.v, f.v, _MM_SHUFFLE(3, 1, 2, 0));  // {l0, l1, r0, r1}
    _mm_storel_pi(reinterpret_cast<__m64*>(left), byChannel);
    _mm_storeh_pi(reinterpret_cast<__m64*>(right), byChannel);
}

}  // namespace halvenor::lanes

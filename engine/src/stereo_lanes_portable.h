// The portable lane type, for any target (32-bit ARM, whose NEON has no double lanes, and any
// other): two plain doubles, each operation written out per lane in the scalar form it stands
// for. Built without contraction (-ffp-contract=off), every operation rounds to double on its
// own, so the lanes give the same bits as the SSE2 and NEON ones. The bit operations go through
// the doubles' patterns (std::memcpy, which compilers turn into register moves).
//
// Internal to the engine: included by stereo_lanes.h, which chooses the lane type.
#pragma once

#include <cstdint>
#include <cstring>

namespace halvenor::lanes {

namespace portable {

inline uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline double fromBits(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

}  // namespace portable

// {left, right}; the operations the output pass uses, as for every lane type.
struct Stereo {
    double l, r;

    static constexpr int kFrames = 1;
    static Stereo splat(double x) { return {x, x}; }
    static Stereo fromBits(uint64_t bits) { return splat(portable::fromBits(bits)); }
    // Frames {left, right} stored one after the other.
    static Stereo loadFrames(const double* p) { return {p[0], p[1]}; }
    static void storeFrames(double* p, Stereo a) {
        p[0] = a.l;
        p[1] = a.r;
    }
    // One value per frame, the same in both channels.
    static Stereo loadPerFrame(const double* p) { return {p[0], p[0]}; }
    // For each frame, the pair at index[frame] - back in pairs.
    static Stereo gatherPairs(const double* pairs, const int32_t* index, int back) {
        return loadFrames(pairs + 2 * (index[0] - back));
    }
};
// The two noise states: {left, right}.
struct Noise {
    uint32_t l, r;
};
// A frame's two float samples: {left, right}.
struct StereoFloat {
    float l, r;
};

inline Stereo stereo(double left, double right) { return {left, right}; }
inline Stereo both(double v) { return {v, v}; }
inline Stereo zero() { return {0.0, 0.0}; }

inline Stereo operator+(Stereo a, Stereo b) { return {a.l + b.l, a.r + b.r}; }
inline Stereo operator-(Stereo a, Stereo b) { return {a.l - b.l, a.r - b.r}; }
inline Stereo operator*(Stereo a, Stereo b) { return {a.l * b.l, a.r * b.r}; }

inline bool anyNaN(Stereo a) { return a.l != a.l || a.r != a.r; }

// Masks are all-ones or all-zero bit patterns, as in the vector lane types.
namespace portable {
inline double mask(bool set) { return fromBits(set ? ~uint64_t{0} : 0); }
inline double select(double m, double a, double b) {
    return fromBits((bitsOf(m) & bitsOf(a)) | (~bitsOf(m) & bitsOf(b)));
}
}  // namespace portable

// Where mask is set, a; else b.
inline Stereo select(Stereo mask, Stereo a, Stereo b) {
    return {portable::select(mask.l, a.l, b.l), portable::select(mask.r, a.r, b.r)};
}

// Bit operations on the doubles' patterns, for the dither scale.
inline Stereo lessThan(Stereo a, Stereo b) {
    return {portable::mask(a.l < b.l), portable::mask(a.r < b.r)};
}
inline Stereo bitAnd(Stereo a, Stereo b) {
    using portable::bitsOf;
    return {portable::fromBits(bitsOf(a.l) & bitsOf(b.l)), portable::fromBits(bitsOf(a.r) & bitsOf(b.r))};
}
inline Stereo addBits(Stereo a, Stereo b) {
    using portable::bitsOf;
    return {portable::fromBits(bitsOf(a.l) + bitsOf(b.l)), portable::fromBits(bitsOf(a.r) + bitsOf(b.r))};
}

// Each value rounded to float and widened back (exact); and rounded to float.
inline Stereo roundedToFloat(Stereo a) {
    return {static_cast<double>(static_cast<float>(a.l)), static_cast<double>(static_cast<float>(a.r))};
}
inline StereoFloat toFloat(Stereo a) { return {static_cast<float>(a.l), static_cast<float>(a.r)}; }

inline Stereo loadPair(const double* p) { return {p[0], p[1]}; }
inline void storePair(double* p, Stereo a) { Stereo::storeFrames(p, a); }

// The two channels' values of one frame (samples, widened exactly; or state fields); and back.
inline Stereo loadFrame(const double* left, const double* right) { return {*left, *right}; }
inline Stereo loadFrame(const float* left, const float* right) {
    return {static_cast<double>(*left), static_cast<double>(*right)};
}
inline void storeFrame(double* left, double* right, Stereo a) {
    *left = a.l;
    *right = a.r;
}
inline void storeFrame(float* left, float* right, StereoFloat v) {
    *left = v.l;
    *right = v.r;
}

// The noise generators' states, both channels at once (the steps themselves in stereo_lanes.h).

// One xorshift step of each state: s ^= s << 13; s ^= s >> 17; s ^= s << 5.
inline uint32_t advance(uint32_t s) {
    s ^= s << 13;
    s ^= s >> 17;
    return s ^ (s << 5);
}
inline Noise advance(Noise s) { return {advance(s.l), advance(s.r)}; }

// The states as signed values s - 2^31: both operands and the difference are exact doubles.
inline Stereo offsetNoise(Noise s) {
    return {static_cast<double>(s.l) - 2147483648.0, static_cast<double>(s.r) - 2147483648.0};
}

inline Noise noiseState(uint32_t left, uint32_t right) { return {left, right}; }
inline uint32_t leftState(Noise s) { return s.l; }
inline uint32_t rightState(Noise s) { return s.r; }

}  // namespace halvenor::lanes

// Per-channel noise: a 32-bit xorshift generator that replaces near-silent input by tiny
// positive noise (keeping the network far above the denormal range) and dithers the float
// output at the level of its last bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace halvenor {

constexpr double kDenormalThreshold = 1.18e-23;
constexpr double kDenormalNoiseScale = 1.18e-17;
constexpr double kDitherScale = 5.5e-36;
constexpr int kDitherExponentBias = 62;
constexpr double kNoiseCentre = 2147483647.0;
constexpr uint32_t kSeedFloor = 16386;

inline void advanceNoise(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
}

// Inputs smaller in magnitude than the threshold become the (unchanged) state scaled down;
// NaN fails the comparison and passes through.
inline double guardInput(double x, uint32_t state) {
    if (std::fabs(x) < kDenormalThreshold) return static_cast<double>(state) * kDenormalNoiseScale;
    return x;
}

// Power-of-two exponent of the float-rounded sample, as frexp gives it. Infinities and NaN
// (frexp leaves their exponent unspecified) take 0, like zero does.
inline int ditherExponent(double y) {
    const double rounded = static_cast<double>(static_cast<float>(y));
    if (!std::isfinite(rounded)) return 0;
    int exponent = 0;
    std::frexp(rounded, &exponent);
    return exponent;
}

// Adds one uniform draw of noise scaled to the spacing of floats at the sample's exponent,
// then rounds to float. Advances the state once.
inline float ditherToFloat(double y, uint32_t& state) {
    const int exponent = ditherExponent(y);
    advanceNoise(state);
    const double noise = std::pow(2.0, exponent + kDitherExponentBias) *
                         ((static_cast<double>(state) - kNoiseCentre) * kDitherScale);
    return static_cast<float>(y + noise);
}

using RandomDraw = int (*)();

// Draws an initial state from the C library's generator (never seeded here). A draw of r
// gives (r * (2^32 - 1)) mod 2^32; states below the floor (only r = 0) are drawn again.
inline void seedNoise(uint32_t& state, RandomDraw draw = std::rand) {
    do {
        state = static_cast<uint32_t>(draw()) * 0xFFFFFFFFu;
    } while (state < kSeedFloor);
}

}  // namespace halvenor

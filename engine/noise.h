// Per-channel noise: a 32-bit xorshift generator that replaces near-silent input by tiny
// positive noise (keeping the network far above the denormal range) and dithers the float
// output at the level of its last bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// Bits of a double: the exponent field is what the dither needs of a sample.
inline uint64_t bitsOfDouble(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double doubleOfBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

constexpr uint64_t kExponentField = 0x7FF0000000000000ull;

// Power-of-two exponent of the float-rounded sample, as frexp gives it (m * 2^e with
// 0.5 <= |m| < 1), read from the bits: every float, subnormal ones included, widens to a normal
// double, whose exponent field D gives e = D - 1022. Zero, infinities and NaN take 0.
inline int ditherExponent(double y) {
    const uint64_t field = bitsOfDouble(static_cast<double>(static_cast<float>(y))) & kExponentField;
    if (field == 0 || field == kExponentField) return 0;
    return static_cast<int>(field >> 52) - 1022;
}

// 2^(e + 62) for the sample's dither exponent e, built directly as a double: e + 62 lies in
// -86..190 for every float, so the power is always a normal double and exact.
inline double ditherScaleOf(double y) {
    const uint64_t field = bitsOfDouble(static_cast<double>(static_cast<float>(y))) & kExponentField;
    if (field == 0 || field == kExponentField) return 0x1.0p62;
    // Exponent field D + 63 encodes 2^(D - 960) = 2^((D - 1022) + 62).
    return doubleOfBits(field + (static_cast<uint64_t>(1023 - 1022 + kDitherExponentBias) << 52));
}

// Adds one uniform draw of noise scaled to the spacing of floats at the sample's exponent,
// then rounds to float. Advances the state once.
inline float ditherToFloat(double y, uint32_t& state) {
    const double scale = ditherScaleOf(y);
    advanceNoise(state);
    const double noise = scale * ((static_cast<double>(state) - kNoiseCentre) * kDitherScale);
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

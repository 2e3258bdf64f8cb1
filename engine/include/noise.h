// Per-channel noise: a 32-bit xorshift generator (13, 17, 5) that replaces near-silent input by
// tiny positive noise (keeping the network far above the denormal range) and dithers the float
// output at the level of its last bit. The block loop runs both channels' generators at once
// (stereo_lanes.h); this header holds the constants and the seeding.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace halvenor {

constexpr double kDenormalThreshold = 1.18e-23;
constexpr double kDenormalNoiseScale = 1.18e-17;
constexpr double kDitherScale = 5.5e-36;
constexpr int kDitherExponentBias = 62;
constexpr uint32_t kSeedFloor = 16386;

constexpr uint64_t kExponentField = 0x7FF0000000000000ull;

using RandomDraw = int (*)();

// Draws an initial state from the C library's generator (never seeded here). A draw of r
// gives (r * (2^32 - 1)) mod 2^32; states below the floor (only r = 0) are drawn again.
inline void seedNoise(uint32_t& state, RandomDraw draw = std::rand) {
    do {
        state = static_cast<uint32_t>(draw()) * 0xFFFFFFFFu;
    } while (state < kSeedFloor);
}

}  // namespace halvenor

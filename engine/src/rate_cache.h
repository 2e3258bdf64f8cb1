// The rate set-up a state keeps for its latest sample rate. Internal to the engine.
#pragma once

#include <cstdint>
#include <cstring>

#include "resonator.h"

namespace halvenor {

inline uint32_t bitsOfRate(float sampleRate) {
    uint32_t bits;
    std::memcpy(&bits, &sampleRate, sizeof bits);
    return bits;
}

inline void cacheRate(ResonatorState& state, float sampleRate) {
    state.rateBits = bitsOfRate(sampleRate);
    state.rate = makeRateSetup(sampleRate);
}

// The rate set-up for sampleRate, computed again only when the rate's bits change.
inline const RateSetup& rateSetupFor(ResonatorState& state, float sampleRate) {
    if (bitsOfRate(sampleRate) != state.rateBits) cacheRate(state, sampleRate);
    return state.rate;
}

}  // namespace halvenor

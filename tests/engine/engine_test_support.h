// Shared by the engine tests.
#pragma once

#include <memory>

#include "resonator.h"

namespace halvenor::test {

// A state with its initial values and fixed noise seeds (the states a Windows instance created
// first on a fresh thread gets).
inline std::unique_ptr<ResonatorState> freshState(uint32_t seedL = 4294967255u,
                                                  uint32_t seedR = 4294948829u) {
    auto state = std::make_unique<ResonatorState>();
    initState(*state);
    state->ditherStateL = seedL;
    state->ditherStateR = seedR;
    return state;
}

}  // namespace halvenor::test

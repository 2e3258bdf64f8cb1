// Initial values, body loading and the clearing of the network.
#include <cstring>

#include "line_layout.h"
#include "rate_cache.h"
#include "resonator.h"

namespace halvenor {

namespace {

// Clears what the next steps of a layout row will read before writing, and starts its run: the
// first steps read the `keep` pairs before the cursor, which must read 0.0 like freshly
// cleared lines. Everything else is written before it is read.
void clearLines(ResonatorState& state, int32_t row) {
    for (const UnitLayout& u : kLayouts[row].unit) {
        std::memset(state.delay + 2 * u.front, 0, sizeof(double) * 2 * static_cast<size_t>(u.keep));
    }
    state.layoutRow = row;
    state.cursor = 0;
}

}  // namespace

void initState(ResonatorState& state) {
    for (int k = 0; k < kNumLines; ++k) state.lineLength[k] = kLongestLength[k];
    state.layoutRow = kLongestRow;  // until the first body is loaded
    clearNetwork(state);
    state.stepPhase = 1.0;
    state.activeBody = -1;
    cacheRate(state, 44100.0f);
}

void initStateSeeded(ResonatorState& state, RandomDraw draw) {
    initState(state);
    seedNoise(state.ditherStateL, draw);
    seedNoise(state.ditherStateR, draw);
}

void loadBody(ResonatorState& state, int32_t bodyIndex) {
    const int32_t row = bodyRowOf(bodyIndex);
    clearLines(state, row);
    for (int k = 0; k < kNumLines; ++k) state.lineLength[k] = bodyTable[row][k];
    state.activeBody = bodyIndex;
}

void clearNetwork(ResonatorState& state) {
    clearLines(state, state.layoutRow);
    for (int p = 0; p < 4; ++p) {
        state.feedbackR[p] = 0.0;
        state.feedbackL[p] = 0.0;
    }
    for (auto& age : state.outputHistory) age[0] = age[1] = 0.0;
    state.inputSumR = 0.0;
    state.inputSumL = 0.0;
    state.networkFault = 0;
}

}  // namespace halvenor

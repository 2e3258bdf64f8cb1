// The network, both banks at once: lane 0 of every value is the left bank, lane 1 the right.
// Slot j (stage j / 4, position j % 4) is line j in the right bank (along the rows of the 4x4
// grid of lines) and line leftLineOfSlot(j) in the left bank (along the columns, from the last
// to the first). Internal to the engine: the step (network.cpp) and the block loop (block.cpp)
// share it.
#pragma once

#include <array>
#include <cstdint>

#include "line_layout.h"
#include "resonator.h"
#include "stereo_lanes.h"

namespace halvenor {

// The working copy of the network that a block keeps at hand.
struct Network {
    ResonatorState* state;      // the storage, layout row and cursor
    lanes::Stereo feedback[4];  // per position, the last stage's mix of the previous step
    lanes::Stereo history[3];   // taps, age 0 newest
};

inline Network openNetwork(ResonatorState& state) {
    Network n;
    n.state = &state;
    for (int p = 0; p < 4; ++p) n.feedback[p] = lanes::loadFrame(&state.feedbackL[p], &state.feedbackR[p]);
    for (int age = 0; age < 3; ++age) n.history[age] = lanes::loadPair(state.outputHistory[age]);
    return n;
}

inline void closeNetwork(const Network& n, ResonatorState& state) {
    for (int p = 0; p < 4; ++p) lanes::storeFrame(&state.feedbackL[p], &state.feedbackR[p], n.feedback[p]);
    for (int age = 0; age < 3; ++age) lanes::storePair(state.outputHistory[age], n.history[age]);
}

// o_p = x_p - (sum of the other three), summed left to right, in both lanes.
inline void mixStage(const lanes::Stereo x[4], lanes::Stereo out[4]) {
    const lanes::Stereo s12 = x[1] + x[2];
    const lanes::Stereo s02 = x[0] + x[2];
    const lanes::Stereo s01 = x[0] + x[1];
    out[0] = x[0] - (s12 + x[3]);
    out[1] = x[1] - (s02 + x[3]);
    out[2] = x[2] - (s01 + x[3]);
    out[3] = x[3] - (s01 + x[2]);
}

// One step of both banks: writes the stage inputs, reads the lines, mixes, pushes the new taps
// into the history and advances the cursor (rewinding at the end of the run).
using StepFunction = void (*)(Network& n, const lanes::Stereo& inputSum,
                              const lanes::Stereo& feedbackGain);

// The step for each layout row.
extern const std::array<StepFunction, kLayoutRows> kStepFor;

}  // namespace halvenor

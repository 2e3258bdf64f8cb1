// The network, both banks at once: lane 0 of every value is the left bank, lane 1 the right.
// Slot j (stage j / 4, position j % 4) is line j in the right bank (along the rows of the 4x4
// grid of lines) and line leftLineOfSlot(j) in the left bank (along the columns, from the last
// to the first). Internal to the engine: the block loop (block.cpp) runs the step inline, once
// instantiated per layout row; network.cpp holds the rewind and the single step for tests.
#pragma once

#include <cstdint>
#include <utility>

#include "line_layout.h"
#include "resonator.h"
#include "stereo_lanes.h"

namespace halvenor {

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

namespace network {

// Calls f(std::integral_constant<int, i>) for i = 0..N-1, unrolled, so every slot's wiring and
// offset is a constant.
template <class F, int... i>
inline void unrolled(F&& f, std::integer_sequence<int, i...>) {
    (f(std::integral_constant<int, i>{}), ...);
}
template <int N, class F>
inline void forEach(F&& f) {
    unrolled(f, std::make_integer_sequence<int, N>{});
}

// The runs of one layout row: the stage inputs go to the cursor's pair of their units, and each
// lane reads its line's length back from there.
template <int row>
struct Runs {
    static constexpr RowLayout kLayout = kLayouts[row];
    double* at;  // the pair at the cursor, relative to which every unit is addressed

    template <int slot>
    static constexpr int32_t writePair() {
        return kLayout.unit[slot].front + kLayout.unit[slot].keep;
    }

    template <int stage>
    void write(const lanes::Stereo y[4]) const {
        forEach<4>([&](auto p) { lanes::storePair(at + 2 * writePair<4 * stage + p>(), y[p]); });
    }

    template <int stage>
    void read(lanes::Stereo x[4]) const {
        forEach<4>([&](auto p) {
            constexpr int slot = 4 * stage + p;
            constexpr int32_t left = writePair<slot>() - kLayout.unit[slot].leftLength;
            constexpr int32_t right = writePair<slot>() - kLayout.unit[slot].rightLength;
            x[p] = lanes::loadFrame(at + 2 * left, at + 2 * right + 1);
        });
    }
};

// At the end of a run every unit keeps its last `keep` pairs, moved to its front, and the
// cursor starts again (network.cpp; once per run, so out of line).
void rewind(ResonatorState& state, int row);

// One step of both banks of layout row `row`: writes the stage inputs, reads the lines, mixes,
// leaves the last mix in feedback for the next step, advances the cursor (rewinding at the end
// of the run) and gives the new tap. Always inline: in the block loop's first pass the feedback
// and the input sum then stay in registers.
//
// Every line is written and read once per step, and never where it is written (a value comes
// back n >= 3 steps later), so each read sees only earlier steps' values and the order of the
// stages' writes and reads does not matter.
template <int row>
[[gnu::always_inline]] inline lanes::Stereo step(ResonatorState& state, lanes::Stereo feedback[4],
                          lanes::Stereo inputSum, lanes::Stereo feedbackGain) {
    const Runs<row> lines{state.delay + 2 * state.cursor};
    // The first stage takes the scaled feedback plus the input, each later stage the mix of
    // the one before; the last mix becomes the next step's feedback.
    lanes::Stereo y[4], x[4];
    for (int p = 0; p < 4; ++p) y[p] = (feedbackGain * feedback[p]) + inputSum;
    forEach<3>([&](auto stage) {
        lines.template write<stage>(y);
        lines.template read<stage>(x);
        mixStage(x, y);
    });
    lines.template write<3>(y);
    lines.template read<3>(x);
    mixStage(x, feedback);
    if (++state.cursor == kLayouts[row].run) rewind(state, row);
    return (((x[0] + x[1]) + x[2]) + x[3]) * lanes::both(kTapScale);
}

}  // namespace network

// The feedback of both banks, as the step uses it, from and back to the state.
inline void loadFeedback(const ResonatorState& state, lanes::Stereo feedback[4]) {
    for (int p = 0; p < 4; ++p) feedback[p] = lanes::loadFrame(&state.feedbackL[p], &state.feedbackR[p]);
}
inline void storeFeedback(ResonatorState& state, const lanes::Stereo feedback[4]) {
    for (int p = 0; p < 4; ++p) lanes::storeFrame(&state.feedbackL[p], &state.feedbackR[p], feedback[p]);
}

}  // namespace halvenor

// The rewind of the runs, and one step on its own for tests and tools.
#include <array>
#include <cstring>

#include "network.h"

namespace halvenor {

namespace {

static_assert(leftLineOfSlot(0) == 3 && leftLineOfSlot(1) == 7 && leftLineOfSlot(4) == 2 &&
                  leftLineOfSlot(15) == 12,
              "left-bank stage 1 uses lines 4, 8, 12, 16; stage 4 ends on line 13");
static_assert(leftSlotOfLine(leftLineOfSlot(6)) == 6 && leftSlotOfLine(leftLineOfSlot(13)) == 13,
              "the two maps are inverse");

using SingleStep = lanes::Stereo (*)(ResonatorState&, lanes::Stereo*, lanes::Stereo,
                                     lanes::Stereo);

template <int... row>
constexpr std::array<SingleStep, kLayoutRows> singleSteps(std::integer_sequence<int, row...>) {
    return {network::step<row>...};
}

// Indexed by state.layoutRow, so entry k must be step<k>, the longest-lengths row included.
const std::array<SingleStep, kLayoutRows> kSingleStepFor =
    singleSteps(std::make_integer_sequence<int, kLayoutRows>{});

}  // namespace

void network::rewind(ResonatorState& state, int row) {
    const RowLayout& layout = kLayouts[row];
    for (const UnitLayout& u : layout.unit) {
        // With the cursor at run, the newest pair sits at front + keep + run - 1, so the last keep
        // pairs start at front + run. Where keep exceeds run, source and destination overlap,
        // hence memmove.
        std::memmove(state.delay + 2 * u.front, state.delay + 2 * (u.front + layout.run),
                     sizeof(double) * 2 * static_cast<size_t>(u.keep));
    }
    state.cursor = 0;
}

void stepNetwork(ResonatorState& state, double feedbackGain) {
    lanes::Stereo feedback[4];
    loadFeedback(state, feedback);
    const lanes::Stereo tap =
        kSingleStepFor[state.layoutRow](state, feedback, lanes::stereo(state.inputSumL, state.inputSumR),
                                        lanes::both(feedbackGain));
    // The step leaves its last mix only in the local array; without this store the next step would
    // mix in stale feedback.
    storeFeedback(state, feedback);
    // Oldest first: going upwards would copy entry 0 into both older places.
    for (int age = 2; age > 0; --age) {
        state.outputHistory[age][0] = state.outputHistory[age - 1][0];
        state.outputHistory[age][1] = state.outputHistory[age - 1][1];
    }
    lanes::storePair(state.outputHistory[0], tap);
    state.inputSumR = 0.0;
    state.inputSumL = 0.0;
}

}  // namespace halvenor

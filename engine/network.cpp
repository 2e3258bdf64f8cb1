// The storage in runs and the step of both banks.
#include <cstring>
#include <utility>

#include "network.h"

namespace halvenor {

using lanes::Stereo;

namespace {

static_assert(leftLineOfSlot(0) == 3 && leftLineOfSlot(1) == 7 && leftLineOfSlot(4) == 2 &&
                  leftLineOfSlot(15) == 12,
              "left-bank stage 1 uses lines 4, 8, 12, 16; stage 4 ends on line 13");
static_assert(leftSlotOfLine(leftLineOfSlot(6)) == 6 && leftSlotOfLine(leftLineOfSlot(13)) == 13,
              "the two maps are inverse");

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
    void write(const Stereo y[4]) const {
        forEach<4>([&](auto p) { lanes::storePair(at + 2 * writePair<4 * stage + p>(), y[p]); });
    }

    template <int stage>
    void read(Stereo x[4]) const {
        forEach<4>([&](auto p) {
            constexpr int slot = 4 * stage + p;
            constexpr int32_t left = writePair<slot>() - kLayout.unit[slot].leftLength;
            constexpr int32_t right = writePair<slot>() - kLayout.unit[slot].rightLength;
            x[p] = {_mm_loadh_pd(_mm_load_sd(at + 2 * left), at + 2 * right + 1)};
        });
    }
};

// Every line is written and read once per step, and never where it is written (a value comes
// back n >= 3 steps later), so each read sees only earlier steps' values and the order of the
// stages' writes and reads does not matter.
template <int row>
inline void stepStages(const Runs<row> lines, Network& n, Stereo inputSum, Stereo feedbackGain) {
    // The first stage takes the scaled feedback plus the input, each later stage the mix of
    // the one before; the last mix becomes the next step's feedback.
    Stereo y[4], x[4];
    for (int p = 0; p < 4; ++p) y[p] = (feedbackGain * n.feedback[p]) + inputSum;
    lines.template write<0>(y);
    lines.template read<0>(x);
    mixStage(x, y);
    lines.template write<1>(y);
    lines.template read<1>(x);
    mixStage(x, y);
    lines.template write<2>(y);
    lines.template read<2>(x);
    mixStage(x, y);
    lines.template write<3>(y);
    lines.template read<3>(x);
    mixStage(x, n.feedback);

    const Stereo tap = (((x[0] + x[1]) + x[2]) + x[3]) * lanes::both(kTapScale);
    n.history[2] = n.history[1];
    n.history[1] = n.history[0];
    n.history[0] = tap;
}

// At the end of a run every unit keeps its last `keep` pairs, moved to its front.
template <int row>
void rewind(ResonatorState& state) {
    const RowLayout& layout = kLayouts[row];
    for (const UnitLayout& u : layout.unit) {
        std::memmove(state.delay + 2 * u.front, state.delay + 2 * (u.front + layout.run),
                     sizeof(double) * 2 * static_cast<size_t>(u.keep));
    }
    state.cursor = 0;
}

template <int row>
void stepRuns(Network& n, const Stereo& inputSum, const Stereo& feedbackGain) {
    ResonatorState& state = *n.state;
    stepStages(Runs<row>{state.delay + 2 * state.cursor}, n, inputSum, feedbackGain);
    if (++state.cursor == kLayouts[row].run) rewind<row>(state);
}

template <int... row>
constexpr std::array<StepFunction, kLayoutRows> stepFunctions(std::integer_sequence<int, row...>) {
    return {stepRuns<row>...};
}

}  // namespace

const std::array<StepFunction, kLayoutRows> kStepFor =
    stepFunctions(std::make_integer_sequence<int, kLayoutRows>{});

void stepNetwork(ResonatorState& state, double feedbackGain) {
    Network n = openNetwork(state);
    kStepFor[state.layoutRow](n, lanes::stereo(state.inputSumL, state.inputSumR),
                              lanes::both(feedbackGain));
    closeNetwork(n, state);
    state.inputSumR = 0.0;
    state.inputSumL = 0.0;
}

}  // namespace halvenor

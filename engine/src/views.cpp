// Views of the network for tests and tools, and the length of its longest ways.
#include <limits>

#include "line_layout.h"
#include "resonator.h"

namespace halvenor {

double lineValue(const ResonatorState& state, Channel channel, int line, int age) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (line < 1 || line > kNumLines) return none;
    if (age < 1 || age > state.lineLength[line - 1] + 1) return none;
    // The latest step wrote the pair before the cursor; the unit keeps at least length + 1
    // pairs behind it, cleared at the last load or clear until steps overwrite them.
    const int slot = channel == kLeft ? leftSlotOfLine(line - 1) : line - 1;
    const UnitLayout& u = kLayouts[state.layoutRow].unit[slot];
    return state.delay[2 * (u.front + u.keep + state.cursor - age) + (channel == kLeft ? 0 : 1)];
}

double feedbackValue(const ResonatorState& state, Channel channel, int element) {
    return channel == kLeft ? state.feedbackL[element] : state.feedbackR[element];
}

NetworkWays longestWays(int32_t bodyRow) {
    const int32_t* lengths = bodyTable[bodyRowOf(bodyRow)];
    // Stage k is slots 4k..4k+3: lines 4k..4k+3 of the right bank, leftLineOfSlot(4k..4k+3) of
    // the left.
    int32_t stages = 0;
    for (int stage = 0; stage < 4; ++stage) {
        int32_t longest = 0;
        for (int slot = 4 * stage; slot < 4 * stage + 4; ++slot) {
            if (lengths[slot] > longest) longest = lengths[slot];
            if (lengths[leftLineOfSlot(slot)] > longest) longest = lengths[leftLineOfSlot(slot)];
        }
        stages += longest;
    }
    return {stages + 1, stages + 3};
}

}  // namespace halvenor

// Views of the network for tests and tools.
#include <limits>

#include "line_layout.h"
#include "resonator.h"

namespace halvenor {

double lineValue(const ResonatorState& state, Channel channel, int line, int age) {
    if (line < 1 || line > kNumLines) return std::numeric_limits<double>::quiet_NaN();
    if (age < 1 || age > state.lineLength[line - 1] + 1) return std::numeric_limits<double>::quiet_NaN();
    // The latest step wrote the pair before the cursor; the unit keeps at least length + 1
    // pairs behind it, cleared at the last load or clear until steps overwrite them.
    const int slot = channel == kLeft ? leftSlotOfLine(line - 1) : line - 1;
    const UnitLayout& u = kLayouts[state.layoutRow].unit[slot];
    return state.delay[2 * (u.front + u.keep + state.cursor - age) + (channel == kLeft ? 0 : 1)];
}

double feedbackValue(const ResonatorState& state, Channel channel, int element) {
    return channel == kLeft ? state.feedbackL[element] : state.feedbackR[element];
}

}  // namespace halvenor

// Views of the network for tests and tools.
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

}  // namespace halvenor

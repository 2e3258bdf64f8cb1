#include "tail_bound.h"

#include <cmath>

namespace halvenor {

// A plain upper bound until the measured one is shared by every format: one second.
uint32_t tailFrames(const ParameterValues& /*values*/, double sampleRate) {
    if (!(sampleRate > 0.0) || sampleRate > 1.0e9) return 0;
    return static_cast<uint32_t>(std::ceil(sampleRate));
}

}  // namespace halvenor

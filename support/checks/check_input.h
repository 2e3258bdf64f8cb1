// The survival checks' input: sin(0.05 i) on the left, cos(0.03 i) on the right.
#pragma once

#include <cmath>
#include <cstddef>

namespace halvenor::support {

template <typename Sample>
void fillCheckInput(Sample* left, Sample* right, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = static_cast<Sample>(std::sin(static_cast<int>(i) * 0.05));
        right[i] = static_cast<Sample>(std::cos(static_cast<int>(i) * 0.03));
    }
}

}  // namespace halvenor::support

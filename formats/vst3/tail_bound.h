// How long the effect goes on sounding after its input stops, in frames (UINT32_MAX for
// "does not end"), for the current values and rate.
#pragma once

#include <cstdint>

#include "state.h"

namespace halvenor {

uint32_t tailFrames(const ParameterValues& values, double sampleRate);

}  // namespace halvenor

#include "tail.h"

#include <cmath>

#include "body_table.h"
#include "narrow.h"
#include "resonator.h"

namespace halvenor {

namespace tail_model {

namespace {

// log2 of each body's amplitude constant, from tools/tail-measure (see tail.h).
constexpr double kLog2Amplitude[kNumBodies] = {
    -7.75, -7.50, -9.25, -7.75, -8.75, -8.00, -8.50, -9.00, -8.50,
    -8.75, -9.00, -8.25, -8.25, -9.00, -8.75, -9.25, -9.00,
};

}  // namespace

BodyModel bodyModel(int32_t row) {
    const NetworkWays ways = longestWays(row);
    return {static_cast<double>(ways.loopSteps), static_cast<double>(ways.transitSteps), kLog2Amplitude[row]};
}

double log2SumFactor(const BodyModel& model, double loopGain) {
    return -std::log2(1.0 - std::pow(loopGain, 1.0 / model.cycleSteps));
}

double boundSteps(const BodyModel& model, double loopGain, double wetMagnitude) {
    // log2 of how far below the amplitude the limit lies; at or above it, the transit is all.
    const double below = std::log2(kLimit / wetMagnitude) - model.log2Amplitude - log2SumFactor(model, loopGain);
    if (below >= 0.0 || loopGain == 0.0) return model.transitSteps;
    return model.transitSteps + model.cycleSteps * below / std::log2(loopGain);
}

}  // namespace tail_model

uint32_t tailFrames(const ParameterValues& values, double sampleRate) {
    // The engine's own block values for this rate and these settings.
    const float rate = narrowToFloat(sampleRate);
    const BlockSetup setup = makeBlockSetup(rate, values.value[kParamReso], values.value[kParamDepth]);
    const double wet = std::fabs(setup.wetGain);
    if (wet == 0.0) return 0;
    const double loopGain = 16.0 * std::fabs(setup.feedbackGain);
    if (!(loopGain < 1.0) || !std::isfinite(wet)) return UINT32_MAX;

    const int32_t row = bodyRowOf(bodyIndexOf(values.value[kParamSelect]));
    const double steps = tail_model::boundSteps(tail_model::bodyModel(row), loopGain, wet);
    // A step falls due every rateMultiple + 1 frames at most; one more step covers the phase
    // at which the input ended.
    const double frames = (std::ceil(steps) + 1.0) * (setup.rateMultiple + 1.0);
    if (!(frames < 4294967295.0)) return UINT32_MAX;
    return static_cast<uint32_t>(frames);
}

}  // namespace halvenor

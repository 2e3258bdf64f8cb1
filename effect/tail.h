// How long the effect rings on after its input falls silent: for hosts that stop calling a
// plug-in once its tail has passed.
#pragma once

#include <cstdint>

#include "state.h"

namespace halvenor {

// A safe upper bound, in frames at sampleRate, of the ring-out for these values: after that
// many frames of silent input, what any earlier input of peak 1.0 or less still adds to the
// output stays below 2^-24 (one step of a float at full scale). 0 when the wet share is zero.
// UINT32_MAX when the network does not decay (a Reso outside 0..1 whose feedback keeps or
// gains energy, a value that is not a number) or when the bound does not fit.
uint32_t tailFrames(const ParameterValues& values, double sampleRate);

}  // namespace halvenor

namespace halvenor::tail_model {

// The bound is a ring-out model per body, in network steps:
//   steps = transit + cycle * ln(limit / (amplitude * sum * |wet gain|)) / ln(loop gain)
// where the loop gain is 16 |feedbackGain| (each of the four mixing stages scales by 2, the
// feedback by feedbackGain), cycle is the longest way round the loop, after which everything
// in the network has lost at least one loop gain, transit the longest way from input to output
// (both as the engine's longestWays counts them), and amplitude a per-body constant measured
// with tools/tail-measure (the largest the measured ring-outs need over loop gains, signs and
// thresholds, with a margin). What is bounded is the sum of the rest of the response, so the
// decay of one step, r = loopGain^(1 / cycle), enters once more as the sum of its powers:
// sum = 1 / (1 - r).
struct BodyModel {
    double cycleSteps;
    double transitSteps;
    double log2Amplitude;
};

// The model of body row 0..16.
BodyModel bodyModel(int32_t row);

// The limit on what the rest of the response may still add: 2^-24.
constexpr double kLimit = 5.9604644775390625e-08;

// log2 of the sum factor 1 / (1 - loopGain^(1 / cycle)).
double log2SumFactor(const BodyModel& model, double loopGain);

// The model's bound in steps for one body row, loop gain in [0, 1) and |wet gain| > 0.
double boundSteps(const BodyModel& model, double loopGain, double wetMagnitude);

}  // namespace halvenor::tail_model

// The resonator engine: two banks of sixteen delay lines (one per channel), four cascaded
// four-by-four mixing stages with feedback, stepped at a reduced rate and interpolated.
//
// Everything lives in ResonatorState, a fixed-size value: the audio path never allocates.
// The engine knows nothing of any plug-in interface; the caller hands it the sample rate
// and the three control values once per block.
#pragma once

#include <cstdint>

#include "body_table.h"
#include "noise.h"

namespace halvenor {

constexpr double kBodySelectScale = 16.999;
constexpr double kTapScale = 0.125;
constexpr double kFeedbackScale = 0.0336;
constexpr double kInverse44100 = 2.2675736961451248e-05;  // the double nearest 1/44100

enum Channel : int { kLeft = 0, kRight = 1 };

// The part of the block set-up that depends on the sample rate alone.
struct RateSetup {
    double rateScale;
    int32_t rateMultiple;
    double phaseIncrement;
    double interpScale;
};

// Pairs of doubles in the delay storage: the runs of every layout row fit (the engine's
// src/line_layout.h checks it).
constexpr int32_t kStoragePairs = 3968;

// The delay values of both banks, laid out in runs (src/line_layout.h): the layout row of the
// loaded body, or of the longest lengths before the first body. lineValue gives a line's values
// by age whatever the layout. Both banks share the cursor (they start together and advance once
// per step with the same lengths).
//
// Holds no member aligned to more than 8 bytes: instances may come from a plain operator new.
struct ResonatorState {
    double delay[2 * kStoragePairs];
    // The layout row in use (the body row, or the longest lengths' row before the first body),
    // and the cursor: the steps since the last rewind.
    int32_t layoutRow;
    int32_t cursor;
    double feedbackR[4];
    double feedbackL[4];
    double outputHistory[3][2];  // [age][channel], age 0 newest
    double inputSumR;
    double inputSumL;
    double stepPhase;
    int32_t lineLength[kNumLines];
    int32_t activeBody;
    uint32_t ditherStateL;
    uint32_t ditherStateR;
    // Set when a block fed a non-finite value into the network; the next block clears it.
    int32_t networkFault;
    // The rate set-up for the sample rate whose bit pattern is rateBits, kept so that a block
    // at an unchanged rate skips the divisions.
    uint32_t rateBits;
    RateSetup rate;
};

static_assert(sizeof(ResonatorState) <= 64 * 1024, "the engine state stays within 64 KiB");
static_assert(alignof(ResonatorState) <= 8, "plain operator new must be enough for the state");

// Values derived once at the top of every block.
struct BlockSetup {
    double rateScale;
    double feedbackGain;
    int32_t rateMultiple;
    double phaseIncrement;
    double interpScale;
    double wetGain;
    double dryGain;
};

// Truncation toward zero; NaN and values outside the int32 range give INT32_MIN (defined,
// where a plain cast would not be).
inline int32_t truncateToInt32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

// Body number shown for, and used with, a Select value: select * 16.999, truncated.
inline int32_t bodyIndexOf(float paramSelect) {
    return truncateToInt32(static_cast<double>(paramSelect) * kBodySelectScale);
}

// The rate's part of the set-up: three divisions, which processBlock makes only when the rate
// changes.
RateSetup makeRateSetup(float sampleRate);

// The block's values from the rate set-up and the two control values. Inline: the block loop
// calls it on every block.
inline BlockSetup makeBlockSetup(const RateSetup& rate, float paramReso, float paramDepth) {
    BlockSetup b;
    b.rateScale = rate.rateScale;
    const double resoComplement = 1.0 - static_cast<double>(paramReso);
    b.feedbackGain = (1.0 - resoComplement * resoComplement) * kFeedbackScale;
    b.rateMultiple = rate.rateMultiple;
    b.phaseIncrement = rate.phaseIncrement;
    b.interpScale = rate.interpScale;
    const double depthComplement = 1.0 - static_cast<double>(paramDepth);
    b.wetGain = 1.0 - depthComplement * depthComplement;
    b.dryGain = 1.0 - b.wetGain;
    return b;
}

// Both steps at once.
BlockSetup makeBlockSetup(float sampleRate, float paramReso, float paramDepth);

// Initial values: lines cleared, phase 1.0, the longest lengths, no body.
// The noise states are left for the caller to seed.
void initState(ResonatorState& state);

// Initial values, then both noise states seeded from the C library's generator, left first.
void initStateSeeded(ResonatorState& state, RandomDraw draw = std::rand);

// Clears both banks and installs the lengths of row bodyIndex (row 16 for indices outside
// 0..15). activeBody keeps the index itself.
void loadBody(ResonatorState& state, int32_t bodyIndex);

// Recovery from a non-finite value in the network: clears the lines as loadBody does, and
// zeroes feedback, history and input sums. The lengths, activeBody, the step phase and the
// noise states stay. processBlock calls it at the start of the block after one that fed a NaN
// or infinity into the network (a non-finite input, or feedback that grew without bound), so
// the effect does not stay silent or garbled for good.
void clearNetwork(ResonatorState& state);

// Advances both banks one step and pushes the new taps into the history.
void stepNetwork(ResonatorState& state, double feedbackGain);

// Runs one block. The float path dithers its output; the double path only advances the noise.
// inputs and outputs may be the same buffers.
void processBlock(ResonatorState& state, float sampleRate, float paramSelect, float paramReso,
                  float paramDepth, const float* const* inputs, float* const* outputs,
                  int32_t sampleFrames);
void processBlock(ResonatorState& state, float sampleRate, float paramSelect, float paramReso,
                  float paramDepth, const double* const* inputs, double* const* outputs,
                  int32_t sampleFrames);

// The output pass runs two frames per register where the CPU has AVX2 (decided once, when the
// engine is loaded), else one; both give the same bits. Tests and benchmarks may choose: asking
// for the wide pass on a CPU without AVX2 leaves the one-frame pass. Not for the plug-in, and
// never while a block runs.
bool wideOutputAvailable();
bool wideOutputInUse();
void useWideOutput(bool wide);

// Views of the network for tests and tools, independent of how the storage is laid out.
// lineValue is the value line `line` (1..16) of a bank took `age` steps ago: age 1 is the
// latest step's write, age n what the next step reads from a line of length n, and n + 1 the
// oldest value the line still holds. Values from before the last load or clear read 0.0; an
// age outside 1..n + 1 gives NaN.
double lineValue(const ResonatorState& state, Channel channel, int line, int age);
double feedbackValue(const ResonatorState& state, Channel channel, int element);

// The longest ways through the network of body row 0..16 (other rows as bodyRowOf maps them), in
// steps, taking at each of the four stages the longest line of either bank, so that no way in
// either bank is longer. loopSteps goes once round the loop: a line per stage, then the step
// that feeds the last mix back. transitSteps goes from the input to the output: a line per
// stage, then the three taps the output glides through.
struct NetworkWays {
    int32_t loopSteps;
    int32_t transitSteps;
};
NetworkWays longestWays(int32_t bodyRow);

}  // namespace halvenor

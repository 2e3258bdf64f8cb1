// The resonator engine: two banks of sixteen delay lines (one per channel), four cascaded
// four-by-four mixing stages with feedback, stepped at a reduced rate and interpolated.
//
// Everything lives in ResonatorState, a fixed-size value: the audio path never allocates.
// The engine knows nothing of any plug-in interface; the caller hands it the sample rate
// and the three control values once per block.
#pragma once

#include <cstdint>

#include "body_table.h"
#include "line_layout.h"
#include "noise.h"

namespace halvenor {

constexpr double kBodySelectScale = 16.999;
constexpr double kTapScale = 0.125;
constexpr double kFeedbackScale = 0.0336;
constexpr double kInverse44100 = 2.2675736961451248e-05;  // the double nearest 1/44100

enum Channel : int { kLeft = 0, kRight = 1 };

// The delay values of both banks, laid out as line_layout.h describes: in rings while the
// longest lengths of a fresh engine are in use, in straight runs per body once one is loaded.
// lineEntry and linePosition give the network's lines as rings of positions 0..length either
// way. Both banks always share their positions (they start together and advance once per step
// with the same lengths).
//
// Holds no member aligned to more than 8 bytes: instances may come from a plain operator new.
struct ResonatorState {
    double delay[2 * kStoragePairs];
    // Rings (before the first body): 2 x the write position of line 1..16, and 2 x the
    // position after it, where the step reads.
    int32_t entryIndex[kNumLines];
    int32_t nextIndex[kNumLines];
    // Runs: the layout row in use (kLongestRow for the rings), the cursor (steps since the
    // last rewind) and the steps since the body was loaded.
    int32_t layoutRow;
    int32_t cursor;
    uint64_t stepsSinceLoad;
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
    // The rate-derived block values for the sample rate whose bit pattern is rateBits, kept so
    // that a block at an unchanged rate skips the divisions.
    uint32_t rateBits;
    int32_t rateMultiple;
    double phaseIncrement;
    double interpScale;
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

BlockSetup makeBlockSetup(float sampleRate, float paramReso, float paramDepth);

// Initial values: lines cleared, positions 1, phase 1.0, the longest lengths, no body.
// The noise states are left for the caller to seed.
void initState(ResonatorState& state);

// Initial values, then both noise states seeded from the C library's generator, left first.
void initStateSeeded(ResonatorState& state, RandomDraw draw = std::rand);

// Clears both banks, resets every write position to 1 and installs the lengths of row
// bodyIndex (row 16 for indices outside 0..15). activeBody keeps the index itself.
void loadBody(ResonatorState& state, int32_t bodyIndex);

// Recovery from a non-finite value in the network: clears the lines and resets the write
// positions as loadBody does, and zeroes feedback, history and input sums. The lengths,
// activeBody, the step phase and the noise states stay. processBlock calls it at the start of
// the block after one that fed a NaN or infinity into the network (a non-finite input, or
// feedback that grew without bound), so the effect does not stay silent or garbled for good.
void clearNetwork(ResonatorState& state);

// o_p = x_p - (sum of the other three), summed left to right.
void mix4(const double x[4], double out[4]);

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

// Views of the network for tests and tools, independent of how the storage is laid out.
// line is 1..16.
double lineEntry(const ResonatorState& state, Channel channel, int line, int index);
int32_t linePosition(const ResonatorState& state, Channel channel, int line);
double feedbackValue(const ResonatorState& state, Channel channel, int element);

}  // namespace halvenor

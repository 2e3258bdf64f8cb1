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

// Where the lines lie in the engine's storage: line k (1..16) starts at pair kPairOffset[k - 1].
// Each line takes its capacity plus kLinePadding pairs, chosen so that the cache lines one step
// touches (a read and a write pair per line) spread over the 64 sets of a 32 KiB, 8-way L1 data
// cache: for every body at most 4 of them share a set, where lines back to back put up to 7 in
// one.
constexpr int32_t kLinePadding[kNumLines] = {2, 8, 2, 2, 0, 0, 9, 11, 15, 15, 4, 3, 10, 2, 5, 5};

constexpr int32_t pairOffsetOf(int line) {
    int32_t offset = 0;
    for (int k = 0; k < line; ++k) offset += kLineCapacity[k] + kLinePadding[k];
    return offset;
}

constexpr int32_t kPairOffset[kNumLines] = {
    pairOffsetOf(0),  pairOffsetOf(1),  pairOffsetOf(2),  pairOffsetOf(3),
    pairOffsetOf(4),  pairOffsetOf(5),  pairOffsetOf(6),  pairOffsetOf(7),
    pairOffsetOf(8),  pairOffsetOf(9),  pairOffsetOf(10), pairOffsetOf(11),
    pairOffsetOf(12), pairOffsetOf(13), pairOffsetOf(14), pairOffsetOf(15),
};

constexpr int32_t kPairCount = pairOffsetOf(kNumLines);

// The two banks are stored side by side, line by line: entry i of line k (1..16) keeps the left
// bank's value in delay[2 * (kPairOffset[k - 1] + i)] and the right bank's in the double after
// it. Both banks start every line at position 1 and advance it once per step with the same
// length, so one write position per line serves both, and a step touches one pair of doubles
// where it would touch two scattered ones. The position is kept doubled, as the index of its
// pair within the line (entryIndex = 2 x position), together with the advanced position the
// step reads from (nextIndex) and the doubled active length (entryLimit = 2 x lineLength), so
// that a step advances all sixteen with a few vector operations and addresses its entries
// without further arithmetic.
//
// Entries past a line's active length are always 0.0 (nothing writes there), which lets
// loadBody clear only the span the previous body could reach.
//
// Holds no member aligned to more than 8 bytes: instances may come from a plain operator new.
struct ResonatorState {
    double delay[2 * kPairCount];
    int32_t entryIndex[kNumLines];  // 2 x write position of line 1..16 in both banks
    int32_t nextIndex[kNumLines];   // 2 x the position after it, where the next step reads
    int32_t entryLimit[kNumLines];  // 2 x lineLength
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

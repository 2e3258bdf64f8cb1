// The literal engine: a line-by-line rendering of the resonator as first written, kept as the
// yardstick that the optimised engine in engine/ must match to the bit. Never linked into the
// plug-in; only tests and benchmarks use it.
//
// It keeps its own state type and its own noise functions (with frexp and pow, as written),
// and shares nothing with the optimised engine but the body table.
#pragma once

#include <cstdint>

#include "body_table.h"

namespace halvenor::model {

constexpr double kBodySelectScale = 16.999;
constexpr double kTapScale = 0.125;
constexpr double kFeedbackScale = 0.0336;
constexpr double kInverse44100 = 2.2675736961451248e-05;

constexpr double kDenormalThreshold = 1.18e-23;
constexpr double kDenormalNoiseScale = 1.18e-17;
constexpr double kDitherScale = 5.5e-36;
constexpr int kDitherExponentBias = 62;
constexpr double kNoiseCentre = 2147483647.0;

// Storage of each line: a ring of length n uses entries 0..n, and five entries cover the longest.
constexpr int32_t kLineCapacity[kNumLines] = {
    kLongestLength[0] + 5,  kLongestLength[1] + 5,  kLongestLength[2] + 5,  kLongestLength[3] + 5,
    kLongestLength[4] + 5,  kLongestLength[5] + 5,  kLongestLength[6] + 5,  kLongestLength[7] + 5,
    kLongestLength[8] + 5,  kLongestLength[9] + 5,  kLongestLength[10] + 5, kLongestLength[11] + 5,
    kLongestLength[12] + 5, kLongestLength[13] + 5, kLongestLength[14] + 5, kLongestLength[15] + 5,
};

constexpr int32_t modelLineOffsetOf(int line) {
    int32_t offset = 0;
    for (int k = 0; k < line; ++k) offset += kLineCapacity[k];
    return offset;
}

constexpr int32_t kModelBankSize = modelLineOffsetOf(kNumLines);

enum Channel : int { kLeft = 0, kRight = 1 };

struct ModelState {
    int32_t positionR[kNumLines];
    int32_t positionL[kNumLines];
    double delayR[kModelBankSize];
    double delayL[kModelBankSize];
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
    bool networkFault;  // the last block fed a non-finite value into the network
};

struct ModelBlockSetup {
    double rateScale;
    double feedbackGain;
    int32_t rateMultiple;
    double phaseIncrement;
    double interpScale;
    double wetGain;
    double dryGain;
};

void advanceNoise(uint32_t& state);
double guardInput(double x, uint32_t state);
int ditherExponent(double y);
float ditherToFloat(double y, uint32_t& state);

int32_t truncateToInt32(double x);
int32_t bodyIndexOf(float paramSelect);
ModelBlockSetup makeBlockSetup(float sampleRate, float paramReso, float paramDepth);

// Lines cleared, positions 1, phase 1.0, longest lengths, no body; noise states as given.
void initState(ModelState& state, uint32_t ditherStateL, uint32_t ditherStateR);
void loadBody(ModelState& state, int32_t bodyIndex);
// Lines cleared and positions reset as loadBody does, feedback, history and input sums zeroed;
// lengths, activeBody, phase and noise stay.
void clearNetwork(ModelState& state);
void mix4(const double x[4], double out[4]);
void stepNetwork(ModelState& state, double feedbackGain);

void processBlock(ModelState& state, float sampleRate, float paramSelect, float paramReso,
                  float paramDepth, const float* const* inputs, float* const* outputs,
                  int32_t sampleFrames);
void processBlock(ModelState& state, float sampleRate, float paramSelect, float paramReso,
                  float paramDepth, const double* const* inputs, double* const* outputs,
                  int32_t sampleFrames);

double lineEntry(const ModelState& state, Channel channel, int line, int index);
int32_t linePosition(const ModelState& state, Channel channel, int line);

}  // namespace halvenor::model

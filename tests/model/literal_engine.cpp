/*
 * Mixes each stereo sample with the output of sixteen delay lines per channel. A block first fixes
 * its gains and rate and loads new line lengths if the body index changed; then samples gather in
 * the network's input sums until stepPhase passes 1 and the network steps once. Between steps the
 * output is interpolated from the last three network outputs. What carries over lives in
 * ModelState, so initState must come before the first block, with non-zero noise states.
 */
#include "literal_engine.h"

#include <cmath>

namespace halvenor::model {

namespace {

constexpr int32_t kModelLineOffset[kNumLines] = {
    modelLineOffsetOf(0),  modelLineOffsetOf(1),  modelLineOffsetOf(2),  modelLineOffsetOf(3),
    modelLineOffsetOf(4),  modelLineOffsetOf(5),  modelLineOffsetOf(6),  modelLineOffsetOf(7),
    modelLineOffsetOf(8),  modelLineOffsetOf(9),  modelLineOffsetOf(10), modelLineOffsetOf(11),
    modelLineOffsetOf(12), modelLineOffsetOf(13), modelLineOffsetOf(14), modelLineOffsetOf(15),
};

}  // namespace

// A xorshift step: 1 becomes 270369, and 0 stays 0 for good, so a state must start non-zero.
void advanceNoise(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
}

// Swaps a near-zero sample for a small positive one, at most about 5.1e-8, which keeps silence
// from feeding zeros to the network. NaN fails the comparison and passes through.
double guardInput(double x, uint32_t state) {
    if (std::fabs(x) < kDenormalThreshold) return static_cast<double>(state) * kDenormalNoiseScale;
    return x;
}

int ditherExponent(double y) {
    // Narrowed before frexp: a double just under 1 that rounds to 1.0f gives exponent 1, not 0.
    // For infinity and NaN frexp leaves the exponent unspecified.
    const double rounded = static_cast<double>(static_cast<float>(y));
    if (!std::isfinite(rounded)) return 0;
    int exponent = 0;
    std::frexp(rounded, &exponent);
    return exponent;
}

// Scales the noise to the sample's own exponent and uses the state after its step. At 1.0 the peak
// is about 1.09e-7, just under the float spacing of 1.19e-7.
float ditherToFloat(double y, uint32_t& state) {
    const int exponent = ditherExponent(y);
    advanceNoise(state);
    const double noise = std::pow(2.0, exponent + kDitherExponentBias) *
                         ((static_cast<double>(state) - kNoiseCentre) * kDitherScale);
    return static_cast<float>(y + noise);
}

// An out-of-range conversion would be undefined, so such values give INT32_MIN, as does NaN, which
// fails both comparisons.
int32_t truncateToInt32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

// Select 0.5 gives 8.4995 and so 8, and 1.0 gives 16; truncation goes toward zero, so -0.03 still
// gives 0.
int32_t bodyIndexOf(float paramSelect) {
    return truncateToInt32(static_cast<double>(paramSelect) * kBodySelectScale);
}

ModelBlockSetup makeBlockSetup(float sampleRate, float paramReso, float paramDepth) {
    ModelBlockSetup b;
    b.rateScale = static_cast<double>(sampleRate) * kInverse44100;

    const double resoComplement = 1.0 - static_cast<double>(paramReso);
    b.feedbackGain = (1.0 - resoComplement * resoComplement) * kFeedbackScale;

    // Keeps rateMultiple between 1 and 10000. fmax drops a NaN operand, so a NaN rate, like a
    // negative one, gives 10000; a rate of 0 gives 1.
    const double period = std::fmin(std::fmax(1.0 / b.rateScale, 0.0001), 1.0);
    b.rateMultiple = truncateToInt32(1.0 / period);
    b.phaseIncrement = 1.0 / b.rateMultiple;
    // Spaces the samples between steps evenly: a multiple of 2 gives 1 - (2/3) * 0.5 = 2/3, which
    // turns phases 0, 0.5 and 1 into 0, 1/3 and 2/3.
    b.interpScale = 1.0 - (b.rateMultiple / (b.rateMultiple + 1.0)) * b.phaseIncrement;

    const double depthComplement = 1.0 - static_cast<double>(paramDepth);
    b.wetGain = 1.0 - depthComplement * depthComplement;
    b.dryGain = 1.0 - b.wetGain;
    return b;
}

void initState(ModelState& state, uint32_t ditherStateL, uint32_t ditherStateR) {
    for (int k = 0; k < kNumLines; ++k) state.lineLength[k] = kLongestLength[k];
    for (double& v : state.delayR) v = 0.0;
    for (double& v : state.delayL) v = 0.0;
    clearNetwork(state);
    state.stepPhase = 1.0;
    state.activeBody = -1;
    state.networkFault = false;
    state.ditherStateL = ditherStateL;
    state.ditherStateR = ditherStateR;
}

namespace {

void clearLines(ModelState& state) {
    for (int k = 0; k < kNumLines; ++k) {
        // Cleared to the longest length, not the current one, so a longer body loaded later finds
        // no old samples.
        const int32_t count = kLongestLength[k] + 2;
        for (int32_t i = 0; i < count; ++i) {
            state.delayR[kModelLineOffset[k] + i] = 0.0;
            state.delayL[kModelLineOffset[k] + i] = 0.0;
        }
        state.positionR[k] = 1;
        state.positionL[k] = 1;
    }
}

}  // namespace

// An index outside 0..15 takes row 16, but activeBody keeps the raw index, so holding Select there
// does not empty the lines again on each block.
void loadBody(ModelState& state, int32_t bodyIndex) {
    clearLines(state);
    const int32_t row = (bodyIndex >= 0 && bodyIndex <= 15) ? bodyIndex : 16;
    for (int k = 0; k < kNumLines; ++k) state.lineLength[k] = bodyTable[row][k];
    state.activeBody = bodyIndex;
}

void clearNetwork(ModelState& state) {
    clearLines(state);
    for (int p = 0; p < 4; ++p) {
        state.feedbackR[p] = 0.0;
        state.feedbackL[p] = 0.0;
    }
    for (auto& age : state.outputHistory) age[0] = age[1] = 0.0;
    state.inputSumR = 0.0;
    state.inputSumL = 0.0;
}

// Doubles the overall level: {1, 0, 0, 0} becomes {1, -1, -1, -1}. The order of the additions
// decides the last bits, and out must not overlap x.
void mix4(const double x[4], double out[4]) {
    out[0] = x[0] - ((x[1] + x[2]) + x[3]);
    out[1] = x[1] - ((x[0] + x[2]) + x[3]);
    out[2] = x[2] - ((x[0] + x[1]) + x[3]);
    out[3] = x[3] - ((x[0] + x[1]) + x[2]);
}

namespace {

constexpr int rightLine(int stage, int p) { return 4 * stage + p; }
constexpr int leftLine(int stage, int p) { return (3 - stage) + 4 * p; }

struct Bank {
    double* delay;
    int32_t* position;
    double* feedback;
};

template <int (*lineAt)(int, int)>
double stepBank(Bank bank, const int32_t* lineLength, double inputSum, double feedbackGain) {
    double y[4];
    for (int p = 0; p < 4; ++p) y[p] = (feedbackGain * bank.feedback[p]) + inputSum;

    double x[4] = {0.0, 0.0, 0.0, 0.0};
    for (int stage = 0; stage < 4; ++stage) {
        for (int p = 0; p < 4; ++p) {
            const int line = lineAt(stage, p);
            int32_t& c = bank.position[line];
            bank.delay[kModelLineOffset[line] + c] = y[p];
            // Positions run 0..n, so a length of 3 uses four slots and a value written now is read
            // 3 steps later.
            c = (c + 1 > lineLength[line]) ? 0 : c + 1;
            x[p] = bank.delay[kModelLineOffset[line] + c];
        }
        mix4(x, y);
    }
    for (int p = 0; p < 4; ++p) bank.feedback[p] = y[p];
    // Tapped before the last mix, whereas feedback keeps the mixed values.
    return (((x[0] + x[1]) + x[2]) + x[3]) * kTapScale;
}

}  // namespace

void stepNetwork(ModelState& state, double feedbackGain) {
    const double tapR = stepBank<rightLine>({state.delayR, state.positionR, state.feedbackR},
                                            state.lineLength, state.inputSumR, feedbackGain);
    const double tapL = stepBank<leftLine>({state.delayL, state.positionL, state.feedbackL},
                                           state.lineLength, state.inputSumL, feedbackGain);
    for (int channel = 0; channel < 2; ++channel) {
        state.outputHistory[2][channel] = state.outputHistory[1][channel];
        state.outputHistory[1][channel] = state.outputHistory[0][channel];
    }
    state.outputHistory[0][kRight] = tapR;
    state.outputHistory[0][kLeft] = tapL;
    state.inputSumR = 0.0;
    state.inputSumL = 0.0;
}

namespace {

inline float conditionOutput(double y, uint32_t& noise, float*) { return ditherToFloat(y, noise); }
// Doubles go out undithered, but the noise still steps, so its state does not depend on the sample
// type. The unused pointer selects the overload.
inline double conditionOutput(double y, uint32_t& noise, double*) {
    advanceNoise(noise);
    return y;
}

// At t = 0 the bracket is h2 + h1, and at t = 1 it would be h1 + h0, where the next step's segment
// begins, so the curve does not jump at a step.
inline double interpolate(const ModelState& state, int channel, double t, double u, double dry,
                          const ModelBlockSetup& b) {
    const double h0 = state.outputHistory[0][channel];
    const double h1 = state.outputHistory[1][channel];
    const double h2 = state.outputHistory[2][channel];
    const double a = (u * h2) + (h1 * t);
    const double bb = (a * u) + h1;
    const double d = (u * h1) + (t * h0);
    return (((bb + (d * t)) * kTapScale) * b.wetGain) + (b.dryGain * dry);
}

template <class Sample>
void runBlock(ModelState& state, float sampleRate, float paramSelect, float paramReso,
              float paramDepth, const Sample* const* inputs, Sample* const* outputs,
              int32_t sampleFrames) {
    // A fault found at the end of one block is cleared at the start of the next, even an empty
    // one.
    if (state.networkFault) {
        clearNetwork(state);
        state.networkFault = false;
    }
    const ModelBlockSetup b = makeBlockSetup(sampleRate, paramReso, paramDepth);
    const int32_t bodyIndex = bodyIndexOf(paramSelect);
    if (bodyIndex != state.activeBody) loadBody(state, bodyIndex);
    if (sampleFrames <= 0) return;

    // A non-finite guarded input, or a non-finite value left in the feedback or the history,
    // marks the network for clearing.
    bool fault = false;

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    for (int32_t i = 0; i < sampleFrames; ++i) {
        const double xL = guardInput(static_cast<double>(inL[i]), state.ditherStateL);
        const double xR = guardInput(static_cast<double>(inR[i]), state.ditherStateR);
        if (!std::isfinite(xL) || !std::isfinite(xR)) fault = true;

        state.inputSumR = (xR * b.phaseIncrement) + state.inputSumR;
        state.stepPhase = b.phaseIncrement + state.stepPhase;
        state.inputSumL = (xL * b.phaseIncrement) + state.inputSumL;
        // The sample that triggers a step is already in the sums. The comparison is strict: at a
        // multiple of 1 the phase goes 0, 1, 0, a step every second sample.
        if (state.stepPhase > 1.0) {
            state.stepPhase = 0.0;
            stepNetwork(state, b.feedbackGain);
        }

        const double t = b.interpScale * state.stepPhase;
        const double u = 1.0 - t;
        const double yL = interpolate(state, kLeft, t, u, xL, b);
        const double yR = interpolate(state, kRight, t, u, xR, b);

        const Sample left = conditionOutput(yL, state.ditherStateL, outL);
        const Sample right = conditionOutput(yR, state.ditherStateR, outR);
        // Written after both inputs are read, so the buffers may be shared.
        outL[i] = left;
        outR[i] = right;
    }

    for (int p = 0; p < 4; ++p) {
        if (!std::isfinite(state.feedbackL[p]) || !std::isfinite(state.feedbackR[p])) fault = true;
    }
    for (const auto& age : state.outputHistory) {
        if (!std::isfinite(age[0]) || !std::isfinite(age[1])) fault = true;
    }
    state.networkFault = fault;
}

}  // namespace

void processBlock(ModelState& state, float sampleRate, float paramSelect, float paramReso,
                  float paramDepth, const float* const* inputs, float* const* outputs,
                  int32_t sampleFrames) {
    runBlock(state, sampleRate, paramSelect, paramReso, paramDepth, inputs, outputs, sampleFrames);
}

void processBlock(ModelState& state, float sampleRate, float paramSelect, float paramReso,
                  float paramDepth, const double* const* inputs, double* const* outputs,
                  int32_t sampleFrames) {
    runBlock(state, sampleRate, paramSelect, paramReso, paramDepth, inputs, outputs, sampleFrames);
}

// line counts from 1; index is a raw slot, not an age.
double lineEntry(const ModelState& state, Channel channel, int line, int index) {
    const double* bank = channel == kLeft ? state.delayL : state.delayR;
    return bank[kModelLineOffset[line - 1] + index];
}

int32_t linePosition(const ModelState& state, Channel channel, int line) {
    return channel == kLeft ? state.positionL[line - 1] : state.positionR[line - 1];
}

}  // namespace halvenor::model

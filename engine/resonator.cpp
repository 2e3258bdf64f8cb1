#include "resonator.h"

#include <cmath>
#include <cstring>

namespace halvenor {

int32_t truncateToInt32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

int32_t bodyIndexOf(float paramSelect) {
    return truncateToInt32(static_cast<double>(paramSelect) * kBodySelectScale);
}

BlockSetup makeBlockSetup(float sampleRate, float paramReso, float paramDepth) {
    BlockSetup b;
    b.rateScale = static_cast<double>(sampleRate) * kInverse44100;

    const double resoComplement = 1.0 - static_cast<double>(paramReso);
    b.feedbackGain = (1.0 - resoComplement * resoComplement) * kFeedbackScale;

    // fmax/fmin return the other operand for a NaN, so a NaN or negative rate lands on
    // 0.0001 and a zero rate (1/0 = inf) on 1.0: rateMultiple always lies in 1..10000.
    const double period = std::fmin(std::fmax(1.0 / b.rateScale, 0.0001), 1.0);
    b.rateMultiple = truncateToInt32(1.0 / period);
    b.phaseIncrement = 1.0 / b.rateMultiple;
    b.interpScale = 1.0 - (b.rateMultiple / (b.rateMultiple + 1.0)) * b.phaseIncrement;

    const double depthComplement = 1.0 - static_cast<double>(paramDepth);
    b.wetGain = 1.0 - depthComplement * depthComplement;
    b.dryGain = 1.0 - b.wetGain;
    return b;
}

void initState(ResonatorState& state) {
    for (int k = 0; k < kNumLines; ++k) {
        state.positionR[k] = 1;
        state.positionL[k] = 1;
        state.lineLength[k] = kLongestLength[k];
    }
    for (double& v : state.delayR) v = 0.0;
    for (double& v : state.delayL) v = 0.0;
    for (int p = 0; p < 4; ++p) {
        state.feedbackR[p] = 0.0;
        state.feedbackL[p] = 0.0;
    }
    for (auto& age : state.outputHistory) age[0] = age[1] = 0.0;
    state.inputSumR = 0.0;
    state.inputSumL = 0.0;
    state.stepPhase = 1.0;
    state.activeBody = -1;
}

void initStateSeeded(ResonatorState& state, RandomDraw draw) {
    initState(state);
    seedNoise(state.ditherStateL, draw);
    seedNoise(state.ditherStateR, draw);
}

void loadBody(ResonatorState& state, int32_t bodyIndex) {
    for (int k = 0; k < kNumLines; ++k) {
        const int32_t count = clearCountOf(k);
        for (int32_t i = 0; i < count; ++i) {
            state.delayR[kLineOffset[k] + i] = 0.0;
            state.delayL[kLineOffset[k] + i] = 0.0;
        }
        state.positionR[k] = 1;
        state.positionL[k] = 1;
    }
    const int32_t row = (bodyIndex >= 0 && bodyIndex <= 15) ? bodyIndex : kFallbackBody;
    for (int k = 0; k < kNumLines; ++k) state.lineLength[k] = bodyTable[row][k];
    state.activeBody = bodyIndex;
}

void mix4(const double x[4], double out[4]) {
    out[0] = x[0] - ((x[1] + x[2]) + x[3]);
    out[1] = x[1] - ((x[0] + x[2]) + x[3]);
    out[2] = x[2] - ((x[0] + x[1]) + x[3]);
    out[3] = x[3] - ((x[0] + x[1]) + x[2]);
}

namespace {

// Line (0-based) at stage s, position p of each bank. The right bank runs along the rows
// of the 4x4 grid of lines; the left bank along the columns, from the last to the first.
constexpr int rightLine(int stage, int p) { return 4 * stage + p; }
constexpr int leftLine(int stage, int p) { return (3 - stage) + 4 * p; }

struct Bank {
    double* delay;
    int32_t* position;
    double* feedback;
};

// One step of one bank: four stages of write, advance, read and mix; the last mix becomes
// the feedback, the sum of the last reads the tap.
template <int (*lineAt)(int, int)>
double stepBank(Bank bank, const int32_t* lineLength, double inputSum, double feedbackGain) {
    double y[4];
    for (int p = 0; p < 4; ++p) y[p] = (feedbackGain * bank.feedback[p]) + inputSum;

    double x[4] = {0.0, 0.0, 0.0, 0.0};
    for (int stage = 0; stage < 4; ++stage) {
        for (int p = 0; p < 4; ++p) {
            const int line = lineAt(stage, p);
            int32_t& c = bank.position[line];
            bank.delay[kLineOffset[line] + c] = y[p];
            c = (c + 1 > lineLength[line]) ? 0 : c + 1;
            x[p] = bank.delay[kLineOffset[line] + c];
        }
        mix4(x, y);
    }
    for (int p = 0; p < 4; ++p) bank.feedback[p] = y[p];
    return (((x[0] + x[1]) + x[2]) + x[3]) * kTapScale;
}

}  // namespace

void stepNetwork(ResonatorState& state, double feedbackGain) {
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

// The one place where the two sample types differ: float output is dithered, double output
// is stored as computed while the noise still advances once per sample.
inline float conditionOutput(double y, uint32_t& noise, float*) { return ditherToFloat(y, noise); }
inline double conditionOutput(double y, uint32_t& noise, double*) {
    advanceNoise(noise);
    return y;
}

// Glides through the three latest taps, then blends the wet part with the dry input.
inline double interpolate(const ResonatorState& state, int channel, double t, double u,
                          double dry, const BlockSetup& b) {
    const double h0 = state.outputHistory[0][channel];
    const double h1 = state.outputHistory[1][channel];
    const double h2 = state.outputHistory[2][channel];
    const double a = (u * h2) + (h1 * t);
    const double bb = (a * u) + h1;
    const double d = (u * h1) + (t * h0);
    return (((bb + (d * t)) * kTapScale) * b.wetGain) + (b.dryGain * dry);
}

template <class Sample>
void runBlock(ResonatorState& state, float sampleRate, float paramSelect, float paramReso,
              float paramDepth, const Sample* const* inputs, Sample* const* outputs,
              int32_t sampleFrames) {
    const BlockSetup b = makeBlockSetup(sampleRate, paramReso, paramDepth);
    const int32_t bodyIndex = bodyIndexOf(paramSelect);
    if (bodyIndex != state.activeBody) loadBody(state, bodyIndex);
    if (sampleFrames <= 0) return;

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    for (int32_t i = 0; i < sampleFrames; ++i) {
        const double xL = guardInput(static_cast<double>(inL[i]), state.ditherStateL);
        const double xR = guardInput(static_cast<double>(inR[i]), state.ditherStateR);

        state.inputSumR = (xR * b.phaseIncrement) + state.inputSumR;
        state.stepPhase = b.phaseIncrement + state.stepPhase;
        state.inputSumL = (xL * b.phaseIncrement) + state.inputSumL;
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
        outL[i] = left;
        outR[i] = right;
    }
}

}  // namespace

void processBlock(ResonatorState& state, float sampleRate, float paramSelect, float paramReso,
                  float paramDepth, const float* const* inputs, float* const* outputs,
                  int32_t sampleFrames) {
    runBlock(state, sampleRate, paramSelect, paramReso, paramDepth, inputs, outputs, sampleFrames);
}

void processBlock(ResonatorState& state, float sampleRate, float paramSelect, float paramReso,
                  float paramDepth, const double* const* inputs, double* const* outputs,
                  int32_t sampleFrames) {
    runBlock(state, sampleRate, paramSelect, paramReso, paramDepth, inputs, outputs, sampleFrames);
}

double lineEntry(const ResonatorState& state, Channel channel, int line, int index) {
    const double* bank = channel == kLeft ? state.delayL : state.delayR;
    return bank[kLineOffset[line - 1] + index];
}

int32_t linePosition(const ResonatorState& state, Channel channel, int line) {
    return channel == kLeft ? state.positionL[line - 1] : state.positionR[line - 1];
}

double feedbackValue(const ResonatorState& state, Channel channel, int element) {
    return channel == kLeft ? state.feedbackL[element] : state.feedbackR[element];
}

}  // namespace halvenor

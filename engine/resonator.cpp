#include "resonator.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "stereo_lanes.h"

namespace halvenor {

using lanes::Stereo;

namespace {

// The part of the block set-up that depends on the sample rate alone.
struct RateSetup {
    double rateScale;
    int32_t rateMultiple;
    double phaseIncrement;
    double interpScale;
};

RateSetup makeRateSetup(float sampleRate) {
    RateSetup r;
    r.rateScale = static_cast<double>(sampleRate) * kInverse44100;
    // fmax/fmin return the other operand for a NaN, so a NaN or negative rate lands on
    // 0.0001 and a zero rate (1/0 = inf) on 1.0: rateMultiple always lies in 1..10000.
    const double period = std::fmin(std::fmax(1.0 / r.rateScale, 0.0001), 1.0);
    r.rateMultiple = truncateToInt32(1.0 / period);
    r.phaseIncrement = 1.0 / r.rateMultiple;
    r.interpScale = 1.0 - (r.rateMultiple / (r.rateMultiple + 1.0)) * r.phaseIncrement;
    return r;
}

double feedbackGainOf(float paramReso) {
    const double resoComplement = 1.0 - static_cast<double>(paramReso);
    return (1.0 - resoComplement * resoComplement) * kFeedbackScale;
}

double wetGainOf(float paramDepth) {
    const double depthComplement = 1.0 - static_cast<double>(paramDepth);
    return 1.0 - depthComplement * depthComplement;
}

uint32_t bitsOfFloat(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

void cacheRate(ResonatorState& state, float sampleRate) {
    const RateSetup r = makeRateSetup(sampleRate);
    state.rateBits = bitsOfFloat(sampleRate);
    state.rateMultiple = r.rateMultiple;
    state.phaseIncrement = r.phaseIncrement;
    state.interpScale = r.interpScale;
}

}  // namespace

BlockSetup makeBlockSetup(float sampleRate, float paramReso, float paramDepth) {
    const RateSetup r = makeRateSetup(sampleRate);
    BlockSetup b;
    b.rateScale = r.rateScale;
    b.feedbackGain = feedbackGainOf(paramReso);
    b.rateMultiple = r.rateMultiple;
    b.phaseIncrement = r.phaseIncrement;
    b.interpScale = r.interpScale;
    b.wetGain = wetGainOf(paramDepth);
    b.dryGain = 1.0 - b.wetGain;
    return b;
}

void initState(ResonatorState& state) {
    for (double& v : state.delay) v = 0.0;
    for (int k = 0; k < kNumLines; ++k) {
        state.entryIndex[k] = 2;
        state.nextIndex[k] = 4;
        state.lineLength[k] = kLongestLength[k];
        state.entryLimit[k] = 2 * kLongestLength[k];
    }
    for (int p = 0; p < 4; ++p) {
        state.feedbackR[p] = 0.0;
        state.feedbackL[p] = 0.0;
    }
    for (auto& age : state.outputHistory) age[0] = age[1] = 0.0;
    state.inputSumR = 0.0;
    state.inputSumL = 0.0;
    state.stepPhase = 1.0;
    state.activeBody = -1;
    cacheRate(state, 44100.0f);
}

void initStateSeeded(ResonatorState& state, RandomDraw draw) {
    initState(state);
    seedNoise(state.ditherStateL, draw);
    seedNoise(state.ditherStateR, draw);
}

void loadBody(ResonatorState& state, int32_t bodyIndex) {
    // Only entries 0..length of a line are ever written, and everything past them is already
    // 0.0, so clearing that span leaves every entry a full clear would reach at 0.0.
    for (int k = 0; k < kNumLines; ++k) {
        double* line = state.delay + 2 * kPairOffset[k];
        std::memset(line, 0, sizeof(double) * 2 * static_cast<size_t>(state.lineLength[k] + 1));
        state.entryIndex[k] = 2;
        state.nextIndex[k] = 4;  // every length is at least 3: position 2 follows 1
    }
    const int32_t row = (bodyIndex >= 0 && bodyIndex <= 15) ? bodyIndex : kFallbackBody;
    for (int k = 0; k < kNumLines; ++k) {
        state.lineLength[k] = bodyTable[row][k];
        state.entryLimit[k] = 2 * bodyTable[row][k];
    }
    state.activeBody = bodyIndex;
}

void mix4(const double x[4], double out[4]) {
    out[0] = x[0] - ((x[1] + x[2]) + x[3]);
    out[1] = x[1] - ((x[0] + x[2]) + x[3]);
    out[2] = x[2] - ((x[0] + x[1]) + x[3]);
    out[3] = x[3] - ((x[0] + x[1]) + x[2]);
}

namespace {

// ---------------------------------------------------------------------------------------------
// The network, both banks at once: lane 0 of every value is the left bank, lane 1 the right.
//
// A bank runs four stages of four lines; stage s (0..3), position p (0..3) is slot 4s + p. The
// right bank's slot j is line j (along the rows of the 4x4 grid of lines), the left bank's is
// line (3 - s) + 4p (along the columns, from the last to the first).
constexpr int leftLineOfSlot(int slot) { return (3 - slot / 4) + 4 * (slot % 4); }
constexpr int leftSlotOfLine(int line) { return 4 * (3 - line % 4) + line / 4; }

static_assert(leftLineOfSlot(0) == 3 && leftLineOfSlot(1) == 7 && leftLineOfSlot(4) == 2 &&
                  leftLineOfSlot(15) == 12,
              "left-bank stage 1 uses lines 4, 8, 12, 16; stage 4 ends on line 13");
static_assert(leftSlotOfLine(leftLineOfSlot(6)) == 6 && leftSlotOfLine(leftLineOfSlot(13)) == 13,
              "the two maps are inverse");

// Where the lines live: the delay storage and the doubled positions and lengths.
struct Lines {
    double* delay;
    int32_t* entryIndex;
    int32_t* nextIndex;
    const int32_t* entryLimit;
};

// The working copy of the network that a block keeps in registers.
struct Network {
    Lines lines;
    Stereo feedback[4];  // per position, the last stage's mix of the previous step
    Stereo history[3];   // taps, age 0 newest
};

Network openNetwork(ResonatorState& state) {
    Network n;
    n.lines = {state.delay, state.entryIndex, state.nextIndex, state.entryLimit};
    for (int p = 0; p < 4; ++p) n.feedback[p] = lanes::loadFrame(&state.feedbackL[p], &state.feedbackR[p]);
    for (int age = 0; age < 3; ++age) n.history[age] = lanes::loadPair(state.outputHistory[age]);
    return n;
}

void closeNetwork(const Network& n, ResonatorState& state) {
    for (int p = 0; p < 4; ++p) lanes::storeFrame(&state.feedbackL[p], &state.feedbackR[p], n.feedback[p]);
    for (int age = 0; age < 3; ++age) lanes::storePair(state.outputHistory[age], n.history[age]);
}

// Advances the write positions of all sixteen lines: position + 1, or 0 past the active length
// (in doubled form: + 2, or 0 past 2 x length). Four lines per vector and no branch, since
// lines wrap at their own irregular periods. A step writes at entryIndex and reads at
// nextIndex, so both are ready before the step begins and its loads and stores need no
// arithmetic on them.
inline void advancePositions(const Lines& n) {
    for (int q = 0; q < kNumLines; q += 4) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n.nextIndex + q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(n.entryIndex + q), next);
        const __m128i advanced = _mm_add_epi32(next, _mm_set1_epi32(2));
        const __m128i limit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n.entryLimit + q));
        const __m128i past = _mm_cmpgt_epi32(advanced, limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(n.nextIndex + q),
                         _mm_andnot_si128(past, advanced));
    }
}

// Entry `index` (doubled position) of a line: the left bank's value, the right bank's after it.
template <int line>
inline double* lineEntries(double* delay, int32_t index) {
    // Never negative: unsigned, so that it widens to an address offset for free.
    return delay + 2 * kPairOffset[line] + static_cast<uint32_t>(index);
}

// Calls f(std::integral_constant<int, i>) for i = 0..N-1, unrolled, so every line's offset
// and every slot's wiring is a constant.
template <class F, int... i>
inline void unrolled(F&& f, std::integer_sequence<int, i...>) {
    (f(std::integral_constant<int, i>{}), ...);
}
template <int N, class F>
inline void forEach(F&& f) {
    unrolled(f, std::make_integer_sequence<int, N>{});
}

// One stage of both banks. Reads the four slots at their lines' advanced positions (the
// entries written n steps ago): each lane from its own bank's line.
template <int stage>
inline void readStage(const Lines& n, Stereo x[4]) {
    forEach<4>([&](auto p) {
        constexpr int slot = 4 * stage + p;
        constexpr int left = leftLineOfSlot(slot);
        const double* l = lineEntries<left>(n.delay, n.nextIndex[left]);
        const double* r = lineEntries<slot>(n.delay, n.nextIndex[slot]) + 1;
        x[p] = {_mm_loadh_pd(_mm_load_sd(l), r)};
    });
}

// Writes the stage's four inputs at their lines' current positions. A line never reads where
// it writes in the same step (its length is at least 3), so the order of the stages' reads and
// writes does not matter: every read sees only earlier steps' values.
template <int stage>
inline void writeStage(const Lines& n, const Stereo y[4]) {
    forEach<4>([&](auto p) {
        constexpr int slot = 4 * stage + p;
        constexpr int left = leftLineOfSlot(slot);
        _mm_storel_pd(lineEntries<left>(n.delay, n.entryIndex[left]), y[p].v);
        _mm_storeh_pd(lineEntries<slot>(n.delay, n.entryIndex[slot]) + 1, y[p].v);
    });
}

// o_p = x_p - (sum of the other three), summed left to right, in both lanes.
inline void mixStage(const Stereo x[4], Stereo out[4]) {
    const Stereo s12 = x[1] + x[2];
    const Stereo s02 = x[0] + x[2];
    const Stereo s01 = x[0] + x[1];
    out[0] = x[0] - (s12 + x[3]);
    out[1] = x[1] - (s02 + x[3]);
    out[2] = x[2] - (s01 + x[3]);
    out[3] = x[3] - (s01 + x[2]);
}

// Advances both banks one step and pushes the taps into the history.
inline void stepBanks(Network& n, Stereo inputSum, Stereo feedbackGain) {
    // The first stage takes the scaled feedback plus the input, each later stage the mix of
    // the one before; the last mix becomes the next step's feedback.
    const Lines lines = n.lines;  // a local copy: stores to the lines cannot move it
    Stereo y[4], x[4];
    for (int p = 0; p < 4; ++p) y[p] = (feedbackGain * n.feedback[p]) + inputSum;
    writeStage<0>(lines, y);
    readStage<0>(lines, x);
    mixStage(x, y);
    writeStage<1>(lines, y);
    readStage<1>(lines, x);
    mixStage(x, y);
    writeStage<2>(lines, y);
    readStage<2>(lines, x);
    mixStage(x, y);
    writeStage<3>(lines, y);
    readStage<3>(lines, x);
    mixStage(x, n.feedback);
    advancePositions(lines);

    const Stereo tap = (((x[0] + x[1]) + x[2]) + x[3]) * lanes::both(kTapScale);
    n.history[2] = n.history[1];
    n.history[1] = n.history[0];
    n.history[0] = tap;
}

}  // namespace

void stepNetwork(ResonatorState& state, double feedbackGain) {
    Network n = openNetwork(state);
    stepBanks(n, lanes::stereo(state.inputSumL, state.inputSumR), lanes::both(feedbackGain));
    closeNetwork(n, state);
    state.inputSumR = 0.0;
    state.inputSumL = 0.0;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The block loop.

// The per-block values in the form the loop uses.
struct BlockValues {
    Stereo feedbackGain;
    Stereo phaseIncrement;
    Stereo interpScale;
    Stereo wetGain;
    Stereo dryGain;
};

// Glides through the three latest taps, then blends the wet part with the dry input.
inline Stereo interpolate(const Stereo history[3], Stereo t, Stereo u, Stereo dry,
                          const BlockValues& b) {
    const Stereo a = (u * history[2]) + (history[1] * t);
    const Stereo bb = (a * u) + history[1];
    const Stereo d = (u * history[1]) + (t * history[0]);
    return (((bb + (d * t)) * lanes::both(kTapScale)) * b.wetGain) + (b.dryGain * dry);
}

// The one place where the two sample types differ: float output is dithered, double output
// is stored as computed while the noise still advances once per sample.
inline void conditionAndStore(Stereo y, lanes::StereoNoise& noise, float* left, float* right) {
    lanes::storeFrame(left, right, lanes::dither(y, noise));
}
inline void conditionAndStore(Stereo y, lanes::StereoNoise& noise, double* left, double* right) {
    lanes::advance(noise);
    lanes::storeFrame(left, right, y);
}

template <class Sample>
void runBlock(ResonatorState& state, float sampleRate, float paramSelect, float paramReso,
              float paramDepth, const Sample* const* inputs, Sample* const* outputs,
              int32_t sampleFrames) {
    if (bitsOfFloat(sampleRate) != state.rateBits) cacheRate(state, sampleRate);
    const int32_t bodyIndex = bodyIndexOf(paramSelect);
    if (bodyIndex != state.activeBody) loadBody(state, bodyIndex);
    if (sampleFrames <= 0) return;

    BlockValues b;
    b.feedbackGain = lanes::both(feedbackGainOf(paramReso));
    b.phaseIncrement = lanes::both(state.phaseIncrement);
    b.interpScale = lanes::both(state.interpScale);
    const double wetGain = wetGainOf(paramDepth);
    b.wetGain = lanes::both(wetGain);
    b.dryGain = lanes::both(1.0 - wetGain);

    Network n = openNetwork(state);
    Stereo inputSum = lanes::loadFrame(&state.inputSumL, &state.inputSumR);
    // The phase in both lanes, so that t and u come out ready for both channels.
    Stereo stepPhase = lanes::both(state.stepPhase);
    lanes::StereoNoise noise = lanes::noiseOf(state.ditherStateL, state.ditherStateR);

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    for (int32_t i = 0; i < sampleFrames; ++i) {
        // Both inputs of a frame are read before either output is written: the buffers may be
        // the same.
        const Stereo x = lanes::guard(lanes::loadFrame(inL + i, inR + i), noise);

        inputSum = (x * b.phaseIncrement) + inputSum;
        stepPhase = b.phaseIncrement + stepPhase;
        if (lanes::leftOf(stepPhase) > 1.0) {
            stepPhase = lanes::zero();
            stepBanks(n, inputSum, b.feedbackGain);
            inputSum = lanes::zero();
        }

        const Stereo t = b.interpScale * stepPhase;
        const Stereo y = interpolate(n.history, t, lanes::both(1.0) - t, x, b);
        conditionAndStore(y, noise, outL + i, outR + i);
    }

    closeNetwork(n, state);
    lanes::storeFrame(&state.inputSumL, &state.inputSumR, inputSum);
    state.stepPhase = lanes::leftOf(stepPhase);
    state.ditherStateL = lanes::leftNoise(noise);
    state.ditherStateR = lanes::rightNoise(noise);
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
    return state.delay[2 * (kPairOffset[line - 1] + index) + (channel == kLeft ? 0 : 1)];
}

int32_t linePosition(const ResonatorState& state, Channel, int line) {
    return state.entryIndex[line - 1] / 2;
}

double feedbackValue(const ResonatorState& state, Channel channel, int element) {
    return channel == kLeft ? state.feedbackL[element] : state.feedbackR[element];
}

}  // namespace halvenor

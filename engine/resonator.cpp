#include "resonator.h"

#include <cmath>
#include <cstring>
#include <array>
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

namespace {

// Doubled longest lengths: where the rings of a fresh engine wrap.
constexpr int32_t kRingLimit[kNumLines] = {
    2 * kLongestLength[0],  2 * kLongestLength[1],  2 * kLongestLength[2],  2 * kLongestLength[3],
    2 * kLongestLength[4],  2 * kLongestLength[5],  2 * kLongestLength[6],  2 * kLongestLength[7],
    2 * kLongestLength[8],  2 * kLongestLength[9],  2 * kLongestLength[10], 2 * kLongestLength[11],
    2 * kLongestLength[12], 2 * kLongestLength[13], 2 * kLongestLength[14], 2 * kLongestLength[15],
};

}  // namespace

void initState(ResonatorState& state) {
    for (int k = 0; k < kNumLines; ++k) state.lineLength[k] = kLongestLength[k];
    state.layoutRow = kLongestRow;  // rings, until the first body is loaded
    clearNetwork(state);
    state.stepPhase = 1.0;
    state.activeBody = -1;
    cacheRate(state, 44100.0f);
}

void initStateSeeded(ResonatorState& state, RandomDraw draw) {
    initState(state);
    seedNoise(state.ditherStateL, draw);
    seedNoise(state.ditherStateR, draw);
}

namespace {

// Clears what the next steps will read before writing, for the layout row in use: for the
// runs of a body, the pairs before the cursor; for the rings of a fresh engine, every entry.
void clearLines(ResonatorState& state, int32_t row) {
    if (row == kLongestRow) {
        for (double& v : state.delay) v = 0.0;
        for (int k = 0; k < kNumLines; ++k) {
            state.entryIndex[k] = 2;
            state.nextIndex[k] = 4;
        }
    } else {
        // The runs start with the cursor at 0: the first steps read the `keep` pairs before
        // it, which must read 0.0 like freshly cleared lines. Everything else is written
        // before it is read.
        for (const UnitLayout& u : kBodyLayouts[row].unit) {
            std::memset(state.delay + 2 * u.front, 0, sizeof(double) * 2 * static_cast<size_t>(u.keep));
        }
    }
    state.layoutRow = row;
    state.cursor = 0;
    state.stepsSinceLoad = 0;
}

}  // namespace

void loadBody(ResonatorState& state, int32_t bodyIndex) {
    const int32_t row = (bodyIndex >= 0 && bodyIndex <= 15) ? bodyIndex : kFallbackBody;
    clearLines(state, row);
    for (int k = 0; k < kNumLines; ++k) state.lineLength[k] = bodyTable[row][k];
    state.activeBody = bodyIndex;
}

void clearNetwork(ResonatorState& state) {
    clearLines(state, state.layoutRow);
    for (int p = 0; p < 4; ++p) {
        state.feedbackR[p] = 0.0;
        state.feedbackL[p] = 0.0;
    }
    for (auto& age : state.outputHistory) age[0] = age[1] = 0.0;
    state.inputSumR = 0.0;
    state.inputSumL = 0.0;
    state.networkFault = 0;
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
// Slot j (stage j / 4, position j % 4) is line j in the right bank (along the rows of the 4x4
// grid of lines) and line leftLineOfSlot(j) in the left bank (along the columns, from the last
// to the first).

static_assert(leftLineOfSlot(0) == 3 && leftLineOfSlot(1) == 7 && leftLineOfSlot(4) == 2 &&
                  leftLineOfSlot(15) == 12,
              "left-bank stage 1 uses lines 4, 8, 12, 16; stage 4 ends on line 13");
static_assert(leftSlotOfLine(leftLineOfSlot(6)) == 6 && leftSlotOfLine(leftLineOfSlot(13)) == 13,
              "the two maps are inverse");

// The working copy of the network that a block keeps at hand.
struct Network {
    ResonatorState* state;  // the storage, positions and cursor
    Stereo feedback[4];     // per position, the last stage's mix of the previous step
    Stereo history[3];      // taps, age 0 newest
};

Network openNetwork(ResonatorState& state) {
    Network n;
    n.state = &state;
    for (int p = 0; p < 4; ++p) n.feedback[p] = lanes::loadFrame(&state.feedbackL[p], &state.feedbackR[p]);
    for (int age = 0; age < 3; ++age) n.history[age] = lanes::loadPair(state.outputHistory[age]);
    return n;
}

void closeNetwork(const Network& n, ResonatorState& state) {
    for (int p = 0; p < 4; ++p) lanes::storeFrame(&state.feedbackL[p], &state.feedbackR[p], n.feedback[p]);
    for (int age = 0; age < 3; ++age) lanes::storePair(state.outputHistory[age], n.history[age]);
}

// Calls f(std::integral_constant<int, i>) for i = 0..N-1, unrolled, so every slot's wiring and
// offset is a constant.
template <class F, int... i>
inline void unrolled(F&& f, std::integer_sequence<int, i...>) {
    (f(std::integral_constant<int, i>{}), ...);
}
template <int N, class F>
inline void forEach(F&& f) {
    unrolled(f, std::make_integer_sequence<int, N>{});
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

// A step of both banks, given how a stage writes its four inputs and reads its four values.
// Every line is written and read once per step, and never where it is written (a value comes
// back n >= 3 steps later), so each read sees only earlier steps' values and the order of the
// stages' writes and reads does not matter.
template <class Lines>
inline void stepStages(const Lines lines, Network& n, Stereo inputSum, Stereo feedbackGain) {
    // The first stage takes the scaled feedback plus the input, each later stage the mix of
    // the one before; the last mix becomes the next step's feedback.
    Stereo y[4], x[4];
    for (int p = 0; p < 4; ++p) y[p] = (feedbackGain * n.feedback[p]) + inputSum;
    lines.template write<0>(y);
    lines.template read<0>(x);
    mixStage(x, y);
    lines.template write<1>(y);
    lines.template read<1>(x);
    mixStage(x, y);
    lines.template write<2>(y);
    lines.template read<2>(x);
    mixStage(x, y);
    lines.template write<3>(y);
    lines.template read<3>(x);
    mixStage(x, n.feedback);

    const Stereo tap = (((x[0] + x[1]) + x[2]) + x[3]) * lanes::both(kTapScale);
    n.history[2] = n.history[1];
    n.history[1] = n.history[0];
    n.history[0] = tap;
}

// The runs of one body: the stage inputs go to the cursor's pair of their units, and each lane
// reads its line's length back from there.
template <int row>
struct Runs {
    static constexpr BodyLayout kLayout = kBodyLayouts[row];
    double* at;  // the pair at the cursor, relative to which every unit is addressed

    template <int slot>
    static constexpr int32_t writePair() {
        return kLayout.unit[slot].front + kLayout.unit[slot].keep;
    }

    template <int stage>
    void write(const Stereo y[4]) const {
        forEach<4>([&](auto p) { lanes::storePair(at + 2 * writePair<4 * stage + p>(), y[p]); });
    }

    template <int stage>
    void read(Stereo x[4]) const {
        forEach<4>([&](auto p) {
            constexpr int slot = 4 * stage + p;
            constexpr int32_t left = writePair<slot>() - kLayout.unit[slot].leftLength;
            constexpr int32_t right = writePair<slot>() - kLayout.unit[slot].rightLength;
            x[p] = {_mm_loadh_pd(_mm_load_sd(at + 2 * left), at + 2 * right + 1)};
        });
    }
};

// At the end of a run every unit keeps its last `keep` pairs, moved to its front.
template <int row>
void rewind(ResonatorState& state) {
    const BodyLayout& layout = kBodyLayouts[row];
    for (const UnitLayout& u : layout.unit) {
        std::memmove(state.delay + 2 * u.front, state.delay + 2 * (u.front + layout.run),
                     sizeof(double) * 2 * static_cast<size_t>(u.keep));
    }
    state.cursor = 0;
}

template <int row>
void stepRuns(Network& n, const Stereo& inputSum, const Stereo& feedbackGain) {
    ResonatorState& state = *n.state;
    stepStages(Runs<row>{state.delay + 2 * state.cursor}, n, inputSum, feedbackGain);
    ++state.stepsSinceLoad;
    if (++state.cursor == kBodyLayouts[row].run) rewind<row>(state);
}

// The rings of a fresh engine: line k's pairs at kLineOffset[k], written at its doubled
// position entryIndex and read at nextIndex.
struct Rings {
    double* delay;
    const int32_t* entryIndex;
    const int32_t* nextIndex;

    // Entry `index` (a doubled position) of a line: the left bank's value, the right's after it.
    template <int line>
    double* entries(int32_t index) const {
        // Never negative: unsigned, so that it widens to an address offset for free.
        return delay + 2 * kLineOffset[line] + static_cast<uint32_t>(index);
    }

    template <int stage>
    void write(const Stereo y[4]) const {
        forEach<4>([&](auto p) {
            constexpr int slot = 4 * stage + p;
            constexpr int left = leftLineOfSlot(slot);
            _mm_storel_pd(entries<left>(entryIndex[left]), y[p].v);
            _mm_storeh_pd(entries<slot>(entryIndex[slot]) + 1, y[p].v);
        });
    }

    template <int stage>
    void read(Stereo x[4]) const {
        forEach<4>([&](auto p) {
            constexpr int slot = 4 * stage + p;
            constexpr int left = leftLineOfSlot(slot);
            x[p] = {_mm_loadh_pd(_mm_load_sd(entries<left>(nextIndex[left])),
                                 entries<slot>(nextIndex[slot]) + 1)};
        });
    }
};

// Advances the ring positions of all sixteen lines: position + 1, or 0 past the length (in
// doubled form: + 2, or 0 past 2 x length), four lines per vector and without a branch.
void advanceRings(ResonatorState& state) {
    for (int q = 0; q < kNumLines; q += 4) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.nextIndex + q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(state.entryIndex + q), next);
        const __m128i advanced = _mm_add_epi32(next, _mm_set1_epi32(2));
        const __m128i limit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRingLimit + q));
        const __m128i past = _mm_cmpgt_epi32(advanced, limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(state.nextIndex + q),
                         _mm_andnot_si128(past, advanced));
    }
}

void stepRings(Network& n, const Stereo& inputSum, const Stereo& feedbackGain) {
    ResonatorState& state = *n.state;
    stepStages(Rings{state.delay, state.entryIndex, state.nextIndex}, n, inputSum, feedbackGain);
    advanceRings(state);
    ++state.stepsSinceLoad;
}

using StepFunction = void (*)(Network&, const Stereo&, const Stereo&);

template <int... row>
constexpr std::array<StepFunction, kLayoutRows> stepFunctions(std::integer_sequence<int, row...>) {
    return {stepRuns<row>..., stepRings};
}

// The step for each layout row.
constexpr std::array<StepFunction, kLayoutRows> kStepFor =
    stepFunctions(std::make_integer_sequence<int, kNumBodies>{});

}  // namespace

void stepNetwork(ResonatorState& state, double feedbackGain) {
    Network n = openNetwork(state);
    kStepFor[state.layoutRow](n, lanes::stereo(state.inputSumL, state.inputSumR),
                              lanes::both(feedbackGain));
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
    if (state.networkFault) clearNetwork(state);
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
    const StepFunction step = kStepFor[state.layoutRow];
    Stereo inputSum = lanes::loadFrame(&state.inputSumL, &state.inputSumR);
    // The phase in both lanes, so that t and u come out ready for both channels.
    Stereo stepPhase = lanes::both(state.stepPhase);
    lanes::StereoNoise noise = lanes::noiseOf(state.ditherStateL, state.ditherStateR);
    // Stays 0.0 while every guarded input is finite (x * 0.0 is a zero), NaN from the first
    // that is not. No overflow: only zeros add.
    Stereo inputFault = lanes::zero();

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    for (int32_t i = 0; i < sampleFrames; ++i) {
        // Both inputs of a frame are read before either output is written: the buffers may be
        // the same.
        const Stereo x = lanes::guard(lanes::loadFrame(inL + i, inR + i), noise);
        inputFault = inputFault + x * lanes::zero();

        inputSum = (x * b.phaseIncrement) + inputSum;
        stepPhase = b.phaseIncrement + stepPhase;
        if (lanes::leftOf(stepPhase) > 1.0) {
            stepPhase = lanes::zero();
            step(n, inputSum, b.feedbackGain);
            inputSum = lanes::zero();
        }

        const Stereo t = b.interpScale * stepPhase;
        const Stereo y = interpolate(n.history, t, lanes::both(1.0) - t, x, b);
        conditionAndStore(y, noise, outL + i, outR + i);
    }

    // A non-finite input fed the network; non-finite feedback or taps show a network that
    // went non-finite from within (feedback grown past the double range).
    Stereo fault = inputFault;
    for (int p = 0; p < 4; ++p) fault = fault + n.feedback[p] * lanes::zero();
    for (int age = 0; age < 3; ++age) fault = fault + n.history[age] * lanes::zero();
    state.networkFault = lanes::anyNaN(fault) ? 1 : 0;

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
    const int lane = channel == kLeft ? 0 : 1;
    if (state.layoutRow == kLongestRow) {
        return state.delay[2 * (kLineOffset[line - 1] + index) + lane];
    }
    // Ring entry `index` holds the value written `age` steps ago, where the ring position that
    // many steps back was `index`. Entries past the length read 0.0, as after a clear; so do
    // values older than the body, which fall into the pairs loadBody cleared.
    const int32_t length = state.lineLength[line - 1];
    if (index > length) return 0.0;
    const int32_t position = linePosition(state, channel, line);
    int32_t age = (position - index + length + 1) % (length + 1);
    if (age == 0) age = length + 1;
    const int slot = channel == kLeft ? leftSlotOfLine(line - 1) : line - 1;
    const UnitLayout& u = kBodyLayouts[state.layoutRow].unit[slot];
    return state.delay[2 * (u.front + u.keep + state.cursor - age) + lane];
}

int32_t linePosition(const ResonatorState& state, Channel, int line) {
    if (state.layoutRow == kLongestRow) return state.entryIndex[line - 1] / 2;
    // Positions run 1, 2, ..., length, 0, 1, ... from the load.
    const uint64_t ring = static_cast<uint64_t>(state.lineLength[line - 1]) + 1;
    return static_cast<int32_t>((1 + state.stepsSinceLoad) % ring);
}

double feedbackValue(const ResonatorState& state, Channel channel, int element) {
    return channel == kLeft ? state.feedbackL[element] : state.feedbackR[element];
}

}  // namespace halvenor

// The block loop: input guard, the step at its phase, interpolation, dry/wet blend and the
// conditioning of each sample type, in two passes over each chunk of frames (output_pass.h).
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "network.h"
#include "output_pass.h"
#include "rate_cache.h"

namespace halvenor {

using lanes::Stereo;

namespace {

// Built with HALVENOR_WIDE_OUTPUT=OFF, the engine never takes the wide pass.
bool cpuHasAvx2() {
#if defined(HALVENOR_ONE_FRAME_OUTPUT_ONLY) || !defined(HALVENOR_HAS_WIDE_OUTPUT)
    return false;
#elif defined(__GNUC__)
    __builtin_cpu_init();  // may run before the constructors that would initialise it
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const bool kAvx2 = cpuHasAvx2();
// Read once per block; changed only by useWideOutput, between blocks.
std::atomic<bool> wideOutput{kAvx2};

// At the end of a block: marks the network for clearing at the start of the next when a
// non-finite input fed it (inputFault is NaN), or when its feedback or taps went non-finite from
// within (feedback grown past the double range).
inline void markFault(ResonatorState& state, Stereo inputFault) {
    Stereo fault = inputFault;
    for (int p = 0; p < 4; ++p) {
        fault = fault + lanes::loadFrame(&state.feedbackL[p], &state.feedbackR[p]) * lanes::zero();
    }
    for (const auto& tap : state.outputHistory) fault = fault + lanes::loadPair(tap) * lanes::zero();
    state.networkFault = lanes::anyNaN(fault) ? 1 : 0;
}

// The first pass over frames 0..frames-1 of a chunk, for layout row `row`: guards the input,
// advances the noise, accumulates the input and steps the network at its phase, leaving in c
// what the second pass needs. The feedback, the input sum, the phase and the noise go from the
// state to registers and back once per chunk (in a block of few frames, that is the whole
// block's cost of carrying them). c.taps holds the three latest taps on entry, and on return
// c.count taps, the three latest at the end. inputFault stays 0.0 while every guarded input is
// finite (x * 0.0 is a zero) and turns NaN at the first that is not; no overflow, only zeros
// add. Reads every input of the chunk before the second pass writes an output: the buffers may
// be the same.
template <int row, class Sample>
[[gnu::always_inline]] inline void networkPass(ResonatorState& state, ChunkBuffers& c,
                                               Stereo& inputFault, const Sample* inL,
                                               const Sample* inR, int32_t frames,
                                               const BlockSetup& setup) {
    Stereo feedback[4];
    loadFeedback(state, feedback);
    Stereo inputSum = lanes::loadFrame(&state.inputSumL, &state.inputSumR);
    double stepPhase = state.stepPhase;
    lanes::StereoNoise noise = lanes::noiseOf(state.ditherStateL, state.ditherStateR);
    Stereo fault = inputFault;
    const Stereo phaseIncrement = lanes::both(setup.phaseIncrement);
    const Stereo feedbackGain = lanes::both(setup.feedbackGain);
    int32_t newest = 2;
    for (int32_t i = 0; i < frames; ++i) {
        const Stereo x = lanes::guard(lanes::loadFrame(inL + i, inR + i), noise);
        lanes::storePair(c.dry + 2 * i, x);
        fault = fault + x * lanes::zero();

        inputSum = (x * phaseIncrement) + inputSum;
        stepPhase = setup.phaseIncrement + stepPhase;
        if (stepPhase > 1.0) {
            stepPhase = 0.0;
            const Stereo tap = network::step<row>(state, feedback, inputSum, feedbackGain);
            inputSum = lanes::zero();
            lanes::storePair(c.taps + 2 * ++newest, tap);
        }
        c.newest[i] = newest;
        c.position[i] = setup.interpScale * stepPhase;

        // The noise advances once per sample in both sample types; float output takes the
        // advanced state's dither.
        lanes::advance(noise);
        if constexpr (sizeof(Sample) == sizeof(float)) {
            lanes::storePair(c.noise + 2 * i, lanes::ditherNoise(noise));
        }
    }
    storeFeedback(state, feedback);
    lanes::storeFrame(&state.inputSumL, &state.inputSumR, inputSum);
    state.stepPhase = stepPhase;
    state.ditherStateL = lanes::leftNoise(noise);
    state.ditherStateR = lanes::rightNoise(noise);
    inputFault = fault;
    c.count = newest + 1;
}

// The block from its set-up on, for layout row `row`: in chunks, the first pass and then the
// output pass (the wide one on the even part of each chunk where it is in use), then the
// fault check and the taps back to the state.
template <int row, class Sample>
void runRow(ResonatorState& state, const BlockSetup& setup, const Sample* const* inputs,
             Sample* const* outputs, int32_t sampleFrames, int32_t evenMask) {
    const OutputValues<Stereo> values = outputValuesOf<Stereo>(setup);
    Stereo fault = lanes::zero();
    ChunkBuffers c;
    for (int age = 2, k = 0; age >= 0; --age, ++k) {
        lanes::storePair(c.taps + 2 * k, lanes::loadPair(state.outputHistory[age]));
    }
    for (int32_t start = 0; start < sampleFrames; start += kChunkFrames) {
        const int32_t frames =
            sampleFrames - start < kChunkFrames ? sampleFrames - start : kChunkFrames;
        Sample* outL = outputs[0] + start;
        Sample* outR = outputs[1] + start;
        if (start > 0) {  // the next chunk starts from the three latest taps
            std::memmove(c.taps, c.taps + 2 * (c.count - 3), sizeof(double) * 2 * 3);
        }
        networkPass<row>(state, c, fault, inputs[0] + start, inputs[1] + start, frames, setup);
        const int32_t wideEnd = frames & evenMask;
#if defined(HALVENOR_HAS_WIDE_OUTPUT)
        if (wideEnd > 0) wideOutputFrames(c, wideEnd, setup, outL, outR);
#endif
        outputFrames(c, wideEnd, frames, values, outL, outR);
    }

    for (int age = 0; age < 3; ++age) {
        lanes::storePair(state.outputHistory[age], lanes::loadPair(c.taps + 2 * (c.count - 1 - age)));
    }
    markFault(state, fault);
}

template <class Sample>
using RowBlock = void (*)(ResonatorState&, const BlockSetup&, const Sample* const*,
                          Sample* const*, int32_t, int32_t);

template <class Sample, int... row>
constexpr std::array<RowBlock<Sample>, kLayoutRows> rowBlocks(std::integer_sequence<int, row...>) {
    return {runRow<row, Sample>...};
}

// The block for each layout row.
template <class Sample>
const std::array<RowBlock<Sample>, kLayoutRows> kBlockFor =
    rowBlocks<Sample>(std::make_integer_sequence<int, kLayoutRows>{});

// A block of one frame, which hosts give when they cut blocks at automation points: the same
// values as a chunk of one frame, without the chunk's buffers, and the same fault check.
template <class Sample>
void runFrame(ResonatorState& state, const BlockSetup& setup, const Sample* const* inputs,
              Sample* const* outputs) {
    lanes::StereoNoise noise = lanes::noiseOf(state.ditherStateL, state.ditherStateR);
    const Stereo x = lanes::guard(lanes::loadFrame(inputs[0], inputs[1]), noise);
    const Stereo inputSum = (x * lanes::both(setup.phaseIncrement)) +
                            lanes::loadFrame(&state.inputSumL, &state.inputSumR);
    lanes::storeFrame(&state.inputSumL, &state.inputSumR, inputSum);
    double stepPhase = setup.phaseIncrement + state.stepPhase;
    if (stepPhase > 1.0) {
        stepPhase = 0.0;
        stepNetwork(state, setup.feedbackGain);  // which clears the input sum
    }
    state.stepPhase = stepPhase;

    const Stereo h0 = lanes::loadPair(state.outputHistory[0]);
    const Stereo h1 = lanes::loadPair(state.outputHistory[1]);
    const Stereo h2 = lanes::loadPair(state.outputHistory[2]);
    const Stereo y = interpolate(h0, h1, h2, lanes::both(setup.interpScale * stepPhase), x,
                                 outputValuesOf<Stereo>(setup));
    lanes::advance(noise);
    double ditherNoise[2];
    lanes::storePair(ditherNoise, lanes::ditherNoise(noise));
    conditionAndStore(y, ditherNoise, outputs[0], outputs[1]);
    state.ditherStateL = lanes::leftNoise(noise);
    state.ditherStateR = lanes::rightNoise(noise);
    markFault(state, x * lanes::zero());
}

template <class Sample>
void runBlock(ResonatorState& state, float sampleRate, float paramSelect, float paramReso,
              float paramDepth, const Sample* const* inputs, Sample* const* outputs,
              int32_t sampleFrames) {
    if (state.networkFault) clearNetwork(state);
    const RateSetup& rate = rateSetupFor(state, sampleRate);
    const int32_t bodyIndex = bodyIndexOf(paramSelect);
    if (bodyIndex != state.activeBody) loadBody(state, bodyIndex);
    if (sampleFrames <= 0) return;

    const BlockSetup setup = makeBlockSetup(rate, paramReso, paramDepth);
    if (sampleFrames == 1) {
        runFrame(state, setup, inputs, outputs);
        return;
    }
    // The wide output pass takes the even part of each chunk, the one-frame pass the rest.
    const int32_t evenMask = wideOutput.load(std::memory_order_relaxed) ? ~int32_t{1} : 0;
    kBlockFor<Sample>[state.layoutRow](state, setup, inputs, outputs, sampleFrames, evenMask);
}

}  // namespace

bool wideOutputAvailable() { return kAvx2; }
bool wideOutputInUse() { return wideOutput.load(std::memory_order_relaxed); }
void useWideOutput(bool wide) { wideOutput.store(wide && kAvx2, std::memory_order_relaxed); }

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

}  // namespace halvenor

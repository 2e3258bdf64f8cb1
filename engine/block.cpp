// The block loop: input guard, the step at its phase, interpolation, dry/wet blend and the
// conditioning of each sample type, in two passes over each chunk of frames (output_pass.h).
#include <atomic>

#include "network.h"
#include "output_pass.h"
#include "rate_cache.h"

namespace halvenor {

using lanes::Stereo;

namespace {

bool cpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();  // may run before the constructors that would initialise it
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const bool kAvx2 = cpuHasAvx2();
// Read once per block; changed only by useWideOutput, between blocks.
std::atomic<bool> wideOutput{kAvx2};

// The first pass over frames 0..frames-1 of a chunk: guards the input, advances the noise,
// accumulates the input and steps the network at its phase, leaving in c what the second pass
// needs. Reads every input of the chunk before the second pass writes an output: the buffers
// may be the same.
template <class Sample>
inline void networkPass(ChunkBuffers& c, Network& n, StepFunction step, const Sample* inL,
                        const Sample* inR, int32_t frames, const BlockSetup& setup,
                        Stereo& inputSum, double& stepPhase, lanes::StereoNoise& noise,
                        Stereo& inputFault) {
    const Stereo phaseIncrement = lanes::both(setup.phaseIncrement);
    const Stereo feedbackGain = lanes::both(setup.feedbackGain);
    for (int age = 2, k = 0; age >= 0; --age, ++k) lanes::storePair(c.taps + 2 * k, n.history[age]);
    int32_t newest = 2;
    for (int32_t i = 0; i < frames; ++i) {
        const Stereo x = lanes::guard(lanes::loadFrame(inL + i, inR + i), noise);
        lanes::storePair(c.dry + 2 * i, x);
        // Stays 0.0 while every guarded input is finite (x * 0.0 is a zero), NaN from the
        // first that is not. No overflow: only zeros add.
        inputFault = inputFault + x * lanes::zero();

        inputSum = (x * phaseIncrement) + inputSum;
        stepPhase = setup.phaseIncrement + stepPhase;
        if (stepPhase > 1.0) {
            stepPhase = 0.0;
            step(n, inputSum, feedbackGain);
            inputSum = lanes::zero();
            lanes::storePair(c.taps + 2 * ++newest, n.history[0]);
        }
        c.newest[i] = newest;
        c.position[i] = setup.interpScale * stepPhase;

        // The noise advances once per sample in both sample types; float output takes the
        // advanced state's dither.
        lanes::advance(noise);
        if constexpr (sizeof(Sample) == sizeof(float)) lanes::storePair(c.noise + 2 * i, lanes::ditherNoise(noise));
    }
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
    const OutputValues<Stereo> values = outputValuesOf<Stereo>(setup);
    Network n = openNetwork(state);
    const StepFunction step = kStepFor[state.layoutRow];
    Stereo inputSum = lanes::loadFrame(&state.inputSumL, &state.inputSumR);
    double stepPhase = state.stepPhase;
    lanes::StereoNoise noise = lanes::noiseOf(state.ditherStateL, state.ditherStateR);
    Stereo inputFault = lanes::zero();

    // The wide pass takes the even part of each chunk, the one-frame pass the rest.
    const int32_t evenMask = wideOutput.load(std::memory_order_relaxed) ? ~int32_t{1} : 0;
    ChunkBuffers c;
    for (int32_t start = 0; start < sampleFrames; start += kChunkFrames) {
        const int32_t frames =
            sampleFrames - start < kChunkFrames ? sampleFrames - start : kChunkFrames;
        Sample* outL = outputs[0] + start;
        Sample* outR = outputs[1] + start;
        networkPass(c, n, step, inputs[0] + start, inputs[1] + start, frames, setup, inputSum,
                    stepPhase, noise, inputFault);
        const int32_t wideEnd = frames & evenMask;
        if (wideEnd > 0) wideOutputFrames(c, wideEnd, setup, outL, outR);
        outputFrames(c, wideEnd, frames, values, outL, outR);
    }

    // A non-finite input fed the network; non-finite feedback or taps show a network that
    // went non-finite from within (feedback grown past the double range).
    Stereo fault = inputFault;
    for (int p = 0; p < 4; ++p) fault = fault + n.feedback[p] * lanes::zero();
    for (int age = 0; age < 3; ++age) fault = fault + n.history[age] * lanes::zero();
    state.networkFault = lanes::anyNaN(fault) ? 1 : 0;

    closeNetwork(n, state);
    lanes::storeFrame(&state.inputSumL, &state.inputSumR, inputSum);
    state.stepPhase = stepPhase;
    state.ditherStateL = lanes::leftNoise(noise);
    state.ditherStateR = lanes::rightNoise(noise);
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

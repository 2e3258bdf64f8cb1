// The block loop: input guard, the step at its phase, interpolation, dry/wet blend and the
// conditioning of each sample type.
#include "network.h"
#include "rate_cache.h"

namespace halvenor {

using lanes::Stereo;

namespace {

// The per-block values in the form the loop uses.
struct BlockValues {
    Stereo feedbackGain;
    Stereo phaseIncrement;
    Stereo interpScale;
    Stereo wetGain;
    Stereo dryGain;
};

BlockValues blockValuesOf(const BlockSetup& setup) {
    BlockValues b;
    b.feedbackGain = lanes::both(setup.feedbackGain);
    b.phaseIncrement = lanes::both(setup.phaseIncrement);
    b.interpScale = lanes::both(setup.interpScale);
    b.wetGain = lanes::both(setup.wetGain);
    b.dryGain = lanes::both(setup.dryGain);
    return b;
}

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
    const RateSetup& rate = rateSetupFor(state, sampleRate);
    const int32_t bodyIndex = bodyIndexOf(paramSelect);
    if (bodyIndex != state.activeBody) loadBody(state, bodyIndex);
    if (sampleFrames <= 0) return;

    const BlockValues b = blockValuesOf(makeBlockSetup(rate, paramReso, paramDepth));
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

}  // namespace halvenor

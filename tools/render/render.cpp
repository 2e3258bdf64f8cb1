/*
 * Wraps one Effect for offline use: the constructor seeds and configures it, and both process
 * overloads feed it through run in bounded blocks. The effect persists between calls, so
 * successive calls continue the same signal.
 */
#include "render.h"

#include <algorithm>
#include <stdexcept>

#include "effect.h"

namespace halvenor::render {

Seeds defaultSeeds() {
    resetWindowsRand();
    Seeds seeds;
    // Both seedings draw from one generator, so the reset must come first and left before right;
    // swapping them would change both seeds.
    seedNoise(seeds.left, windowsRandDraw);
    seedNoise(seeds.right, windowsRandDraw);
    return seeds;
}

Renderer::Renderer(float sampleRate, Controls controls, Seeds seeds, int32_t blockSize)
    : effect_(std::make_unique<Effect>(seeds.left, seeds.right)), blockSize_(blockSize) {
    // A block size of 0 would leave run's loop without progress.
    if (blockSize < 1) throw std::invalid_argument("block size must be at least 1");
    effect_->setSampleRate(sampleRate);
    effect_->setParameter(kParamSelect, controls.select);
    effect_->setParameter(kParamReso, controls.reso);
    effect_->setParameter(kParamDepth, controls.depth);
}

// Defined here because unique_ptr needs the complete Effect type to delete it, and the header only
// declares it.
Renderer::~Renderer() = default;

const ResonatorState& Renderer::state() const { return effect_->engineState(); }

template <class Sample>
void Renderer::run(const Sample* inLeft, const Sample* inRight, Sample* outLeft, Sample* outRight,
                   int64_t frames) {
    for (int64_t done = 0; done < frames;) {
        // The minimum is taken in 64 bits before narrowing. With blocks of 512, 1200 frames run as
        // 512, 512 and 176.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(blockSize_, frames - done));
        const Sample* const in[2] = {inLeft + done, inRight + done};
        Sample* const out[2] = {outLeft + done, outRight + done};
        effect_->process(in, out, n);
        done += n;
    }
}

void Renderer::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                       int64_t frames) {
    run(inLeft, inRight, outLeft, outRight, frames);
}

void Renderer::process(const double* inLeft, const double* inRight, double* outLeft,
                       double* outRight, int64_t frames) {
    run(inLeft, inRight, outLeft, outRight, frames);
}

}  // namespace halvenor::render

/*
 * Sets up the engine state with its seeds and feeds audio through it in bounded blocks. Both
 * process overloads share the run template, and state_ lives as long as the Renderer, so
 * successive calls carry on with the same engine.
 */
#include "render.h"

#include <algorithm>
#include <stdexcept>

namespace halvenor::render {

Seeds defaultSeeds() {
    resetWindowsRand();
    Seeds seeds;
    // Both calls draw through windowsRandDraw, so left must be seeded before right.
    seedNoise(seeds.left, windowsRandDraw);
    seedNoise(seeds.right, windowsRandDraw);
    return seeds;
}

std::unique_ptr<ResonatorState> makeEngine(Seeds seeds) {
    auto state = std::make_unique<ResonatorState>();
    initState(*state);
    // Assigned after initState, so the given seeds stand whatever it wrote.
    state->ditherStateL = seeds.left;
    state->ditherStateR = seeds.right;
    return state;
}

Renderer::Renderer(float sampleRate, Controls controls, Seeds seeds, int32_t blockSize)
    : state_(makeEngine(seeds)), sampleRate_(sampleRate), controls_(controls), blockSize_(blockSize) {
    // With a block size of 0, the loop in run would never advance.
    if (blockSize < 1) throw std::invalid_argument("block size must be at least 1");
}

template <class Sample>
void Renderer::run(const Sample* inLeft, const Sample* inRight, Sample* outLeft, Sample* outRight,
                   int64_t frames) {
    for (int64_t done = 0; done < frames;) {
        // 1200 frames in blocks of 512 run as 512, 512 and 176.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(blockSize_, frames - done));
        const Sample* in[2] = {inLeft + done, inRight + done};
        Sample* out[2] = {outLeft + done, outRight + done};
        processBlock(*state_, sampleRate_, controls_.select, controls_.reso, controls_.depth, in,
                     out, n);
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

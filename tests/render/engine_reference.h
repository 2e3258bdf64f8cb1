// What the renderer must reproduce: the engine called directly, block by block, from a fresh
// state with the given seeds. Written without the renderer's code on purpose.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "resonator.h"

namespace halvenor::render::testing {

struct EngineRun {
    float sampleRate = 44100.0f;
    float select = 0.5f, reso = 0.5f, depth = 0.5f;
    uint32_t seedLeft = 4294967255u, seedRight = 4294948829u;
    int32_t block = 512;
};

// Returns interleaved stereo output.
template <class Sample>
std::vector<Sample> renderDirectly(const EngineRun& run, const std::vector<Sample>& left,
                                   const std::vector<Sample>& right) {
    auto state = std::make_unique<ResonatorState>();
    initState(*state);
    state->ditherStateL = run.seedLeft;
    state->ditherStateR = run.seedRight;
    const auto frames = static_cast<int64_t>(left.size());
    std::vector<Sample> outL(left.size()), outR(left.size()), result(left.size() * 2);
    for (int64_t at = 0; at < frames; at += run.block) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(run.block, frames - at));
        const Sample* in[2] = {left.data() + at, right.data() + at};
        Sample* out[2] = {outL.data() + at, outR.data() + at};
        processBlock(*state, run.sampleRate, run.select, run.reso, run.depth, in, out, n);
    }
    for (size_t i = 0; i < left.size(); ++i) {
        result[i * 2] = outL[i];
        result[i * 2 + 1] = outR[i];
    }
    return result;
}

// A test signal with everything the engine treats specially: noise, impulses on one channel,
// exact digital silence (replaced by noise inside) and values just around the guard threshold.
template <class Sample>
void makeTestSignal(int64_t frames, uint32_t seed, std::vector<Sample>& left,
                    std::vector<Sample>& right) {
    left.assign(static_cast<size_t>(frames), Sample(0));
    right.assign(static_cast<size_t>(frames), Sample(0));
    uint32_t s = seed;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<double>(s) / 4294967296.0 - 0.5;
    };
    for (int64_t i = 0; i < frames; ++i) {
        if (i % 700 < 300) {  // noise bursts, silence between
            left[i] = static_cast<Sample>(next() * std::exp(-0.01 * static_cast<double>(i % 700)));
            right[i] = static_cast<Sample>(next() * 0.3);
        }
    }
    if (frames > 350) left[350] = Sample(0.9);   // impulse in the silence, left only
    if (frames > 360) right[360] = Sample(-0.7);  // and right only
    if (frames > 370) left[370] = static_cast<Sample>(1.18e-23);  // exactly at the threshold
}

}  // namespace halvenor::render::testing

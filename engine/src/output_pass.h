// The second pass of a block: the outputs of a chunk of frames from what the first pass left.
//
// The network's input depends only on the guarded input, never on the output, so the block loop
// (block.cpp) runs in two passes over each chunk of frames: the first guards the input, advances
// the noise and steps the network, keeping every step's tap; the second interpolates, blends and
// conditions every frame. Frames no longer depend on each other in the second pass, so it is
// written once for any lane type of stereo_lanes.h and runs on as many frames per register as
// the type holds. Every value is the same IEEE operation in the same order whatever the type.
//
// Internal to the engine.
#pragma once

#include <cstdint>

#include "resonator.h"
#include "stereo_lanes.h"

namespace halvenor {

// Frames per chunk. After a step the phase restarts at 0.0 and grows by at most 1.0 a frame
// (the increment is 1 / rateMultiple), so the next step comes two frames later at the earliest:
// a chunk takes at most kChunkFrames / 2 steps. The buffers live on the stack of the block call:
// at 64 frames about 3.4 KB, so the frame stays within one 4 KB page (no stack probe on Windows);
// larger chunks save little (128 frames: about one instruction per frame).
constexpr int32_t kChunkFrames = 64;
constexpr int32_t kChunkTaps = 3 + kChunkFrames / 2;

// What the first pass leaves for the second, per frame of the chunk; pairs are {left, right}.
struct ChunkBuffers {
    double dry[2 * kChunkFrames];     // the guarded input
    double noise[2 * kChunkFrames];   // the dither noise (float output only)
    double position[kChunkFrames];    // t = interpScale * phase
    int32_t newest[kChunkFrames];     // index in taps of the frame's newest tap
    // The taps: the three of the history before the chunk (oldest first), then one per step;
    // count of them in all.
    double taps[2 * kChunkTaps];
    int32_t count;
};

// The block's output values in the lane type's form.
template <class L>
struct OutputValues {
    L one;
    L tapScale;
    L wetGain;
    L dryGain;
};

template <class L>
inline OutputValues<L> outputValuesOf(const BlockSetup& setup) {
    return {L::splat(1.0), L::splat(kTapScale), L::splat(setup.wetGain), L::splat(setup.dryGain)};
}

// Glides through the three latest taps (h0 newest), then blends the wet part with the dry input.
template <class L>
inline L interpolate(L h0, L h1, L h2, L t, L dry, const OutputValues<L>& v) {
    const L u = v.one - t;
    const L a = (u * h2) + (h1 * t);
    const L b = (a * u) + h1;
    const L d = (u * h1) + (t * h0);
    return (((b + (d * t)) * v.tapScale) * v.wetGain) + (v.dryGain * dry);
}

// The one place where the two sample types differ: float output is dithered, double output is
// stored as computed.
template <class L>
inline void conditionAndStore(L y, const double* noise, float* left, float* right) {
    using lanes::storeFrame;  // and the lane type's own, found by its namespace
    storeFrame(left, right, lanes::dither(y, L::loadFrames(noise)));
}
template <class L>
inline void conditionAndStore(L y, const double*, double* left, double* right) {
    using lanes::storeFrame;
    storeFrame(left, right, y);
}

// The blended value of frames begin..end of the chunk (a multiple of L::kFrames of them), handed
// to use(i, y) frame by frame.
template <class L, class Use>
inline void blendFrames(const ChunkBuffers& c, int32_t begin, int32_t end,
                        const OutputValues<L>& v, Use&& use) {
    for (int32_t i = begin; i < end; i += L::kFrames) {
        const L h0 = L::gatherPairs(c.taps, c.newest + i, 0);
        const L h1 = L::gatherPairs(c.taps, c.newest + i, 1);
        const L h2 = L::gatherPairs(c.taps, c.newest + i, 2);
        use(i, interpolate(h0, h1, h2, L::loadPerFrame(c.position + i), L::loadFrames(c.dry + 2 * i),
                           v));
    }
}

// Frames begin..end of the chunk to the outputs, which point at the chunk's first frame.
template <class L>
inline void outputFrames(const ChunkBuffers& c, int32_t begin, int32_t end,
                         const OutputValues<L>& v, double* left, double* right) {
    blendFrames(c, begin, end, v,
                [&](int32_t i, L y) { conditionAndStore(y, nullptr, left + i, right + i); });
}

// Float output in two loops over each span of frames: a frame's dither waits on its blended
// value, and then runs a long chain of dependent operations of its own (the rounding to float,
// the exponent of the result, the scaled noise, the rounding again). In one loop the processor
// holds too few frames at once to keep busy; with the blend and the dither in loops of their own
// it overlaps more of each. The spans keep the buffer small on the block call's stack.
constexpr int32_t kDitherSpan = 16;

template <class L>
inline void outputFrames(const ChunkBuffers& c, int32_t begin, int32_t end,
                         const OutputValues<L>& v, float* left, float* right) {
    double blended[2 * kDitherSpan];
    for (int32_t start = begin; start < end; start += kDitherSpan) {
        const int32_t stop = end - start < kDitherSpan ? end : start + kDitherSpan;
        blendFrames(c, start, stop, v,
                    [&](int32_t i, L y) { L::storeFrames(blended + 2 * (i - start), y); });
        for (int32_t i = start; i < stop; i += L::kFrames) {
            conditionAndStore(L::loadFrames(blended + 2 * (i - start)), c.noise + 2 * i, left + i,
                              right + i);
        }
    }
}

// The output pass at two frames per register (output_avx2.cpp), for CPUs with AVX2: frames
// 0..end-1 of the chunk, end even.
void wideOutputFrames(const ChunkBuffers& c, int32_t end, const BlockSetup& setup, float* left,
                      float* right);
void wideOutputFrames(const ChunkBuffers& c, int32_t end, const BlockSetup& setup, double* left,
                      double* right);

}  // namespace halvenor

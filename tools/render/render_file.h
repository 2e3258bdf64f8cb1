// One source (an input file or the demo signal) through the engine into one sink (an output
// file), block by block, through buffers of at most one block.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "render.h"
#include "samples.h"

namespace halvenor::render {

struct RenderSettings {
    Controls controls;
    Seeds seeds = {kDefaultSeedLeft, kDefaultSeedRight};
    int32_t blockSize = kDefaultBlockSize;
    bool doublePath = false;  // processBlock<double> and 64-bit samples, else the float path
    double tailSeconds = 0.0;  // silence appended to the input
};

// Frames of silence for a tail of the given length at the given rate, rounded to the nearest
// frame; nullopt when that is beyond 2^53 frames (where counting them stops being exact).
std::optional<int64_t> tailFramesFor(double seconds, int sampleRate);

// Called after each block with the frames done so far in this file.
using ProgressFn = std::function<void(int64_t done)>;

// Frames the rendering of source will produce: its own plus the tail. Throws RenderError
// when the tail cannot be counted.
int64_t renderedFrames(const SampleSource& source, const RenderSettings& settings);

// Reads the source's declared frames (one or two channels; mono feeds both engine inputs),
// appends the tail's silence, renders at the source's sample rate and writes stereo frames
// to sink. Each block is one engine call of blockSize frames; only the last one may be
// shorter. Throws RenderError when the source has no audio, has more than two channels, or
// ends before its declared length (naming both counts); the sink then holds a partial result
// that the caller discards.
void renderFile(SampleSource& source, SampleSink& sink, const RenderSettings& settings,
                const ProgressFn& progress = nullptr);

}  // namespace halvenor::render

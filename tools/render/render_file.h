// One input file through the engine into one output file, block by block.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "audio_file.h"
#include "render.h"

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

// Frames the rendering of in will produce: the input's own plus the tail.
int64_t renderedFrames(const InputFile& in, const RenderSettings& settings);

// Reads the whole input (one or two channels; mono feeds both engine inputs), appends the
// tail's silence, renders at the input's sample rate and writes stereo frames to out. Each
// block is one engine call of blockSize frames; only the last one may be shorter. Does not
// commit out. Throws RenderError.
void renderFile(InputFile& in, OutputFile& out, const RenderSettings& settings,
                const ProgressFn& progress = nullptr);

}  // namespace halvenor::render

// One input file through the engine into one output file, block by block.
#pragma once

#include <cstdint>
#include <functional>

#include "audio_file.h"
#include "render.h"

namespace halvenor::render {

struct RenderSettings {
    Controls controls;
    Seeds seeds = {kDefaultSeedLeft, kDefaultSeedRight};
    int32_t blockSize = kDefaultBlockSize;
    bool doublePath = false;  // processBlock<double> and 64-bit float data, else the float path
};

// Called after each block with the frames done so far and the expected total.
using ProgressFn = std::function<void(int64_t done, int64_t total)>;

// Reads the whole input (one or two channels; mono feeds both engine inputs), renders it at
// the input's sample rate and writes stereo frames to out. Each block read from the file is
// one engine block of blockSize frames; only the last one may be shorter. Does not commit out.
void renderFile(InputFile& in, OutputFile& out, const RenderSettings& settings,
                const ProgressFn& progress = nullptr);

}  // namespace halvenor::render

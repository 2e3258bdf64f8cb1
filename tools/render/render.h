// Offline rendering through the effect, as every plug-in format runs it: one Effect with
// explicit noise seeds, the sample rate and the three control values, and audio pushed
// through it in blocks of a fixed size. Nothing here touches files, so tests can drive it
// with plain buffers.
#pragma once

#include <cstdint>
#include <memory>

#include "resonator.h"
#include "windows_rand.h"

namespace halvenor {
class Effect;
}

namespace halvenor::render {

constexpr float kDefaultControl = 0.5f;
constexpr int32_t kDefaultBlockSize = 512;
// The largest --block: the buffers hold one block, so this bounds the memory a render takes
// (about 64 MiB on the 64-bit path) however long the input is.
constexpr int32_t kMaxBlockSize = 1 << 20;

// The three control values, as the plug-in stores them: any float. A finite one is used as it
// is (outside 0..1 too); one that is not finite is replaced as in every format (engineValue,
// rules.h): by the parameter's default, since the value never changes during a render.
struct Controls {
    float select = kDefaultControl;
    float reso = kDefaultControl;
    float depth = kDefaultControl;
};

// Initial states of the two noise generators.
struct Seeds {
    uint32_t left = 0;
    uint32_t right = 0;
};

// The states that the first plug-in instance created on a fresh thread of the Windows builds
// starts with (see windows_rand.h). defaultSeeds() computes them through the engine's own
// seeding with the emulation of that runtime's generator.
using support::kDefaultSeedLeft;
using support::kDefaultSeedRight;
using support::resetWindowsRand;
using support::windowsRandDraw;

Seeds defaultSeeds();

class Renderer {
public:
    Renderer(float sampleRate, Controls controls, Seeds seeds, int32_t blockSize);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Runs frames through the effect in blocks of blockSize frames (the last one may be
    // shorter), one block entry per block with the same rate and controls. The two
    // inputs may be the same buffer (mono fed to both channels); outputs must not alias
    // a different channel's input. frames may be 0.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int64_t frames);
    void process(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                 int64_t frames);

    const ResonatorState& state() const;
    int32_t blockSize() const { return blockSize_; }

private:
    template <class Sample>
    void run(const Sample* inLeft, const Sample* inRight, Sample* outLeft, Sample* outRight,
             int64_t frames);

    // On the heap: the engine state is too large for a thread's stack to take lightly.
    std::unique_ptr<Effect> effect_;
    int32_t blockSize_;
};

}  // namespace halvenor::render

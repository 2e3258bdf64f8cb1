// Reusable pieces for the engine benchmarks (the whole-plug-in benchmark, tools/plugin-bench,
// has its own): test signals, a driver that feeds a fixed run of frames through any
// block-processing function in blocks of a chosen size, and the per-frame counter every
// benchmark reports.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace halvenor::bench {

enum class Signal { kSilence, kNoise };

const char* nameOf(Signal signal);

// Two channels of `frames` samples: digital silence, or uniform noise in [-0.5, 0.5) from a
// fixed seed (the same samples on every run).
template <class Sample>
class StereoBuffer {
public:
    StereoBuffer(Signal signal, int32_t frames, uint32_t seed = 1);
    explicit StereoBuffer(int32_t frames) : StereoBuffer(Signal::kSilence, frames) {}

    int32_t frames() const { return frames_; }
    // Channel pointers starting at frame `offset`, as a host would hand them over.
    const Sample* const* inputsAt(int32_t offset) {
        constView_[0] = channel_[0].data() + offset;
        constView_[1] = channel_[1].data() + offset;
        return constView_;
    }
    Sample* const* outputsAt(int32_t offset) {
        view_[0] = channel_[0].data() + offset;
        view_[1] = channel_[1].data() + offset;
        return view_;
    }

private:
    int32_t frames_;
    std::vector<Sample> channel_[2];
    const Sample* constView_[2] = {nullptr, nullptr};
    Sample* view_[2] = {nullptr, nullptr};
};

// What one block needs besides its buffers.
struct BlockControls {
    float sampleRate;
    float select;
    float reso;
    float depth;
};

// Select values that pick bodies 0, 1, ..., 16 in turn: the centre of each body's span.
std::vector<float> selectCycle();

// What the Select does from block to block: stays on body 8, picks the next body on every block
// (selectCycle), or stays at -0.07, which names no body (index -1), so that the engine keeps the
// longest lengths it starts with.
enum class Body { kSteady, kChanges, kFresh };

const char* nameOf(Body body);  // "steady", "bodychange", "fresh"
std::vector<float> selectsFor(Body body);

// Feeds `input` through `process(controls, inputs, outputs, frames)` in blocks of blockSize
// frames (the last one shorter), the whole buffer once per call. If `selects` has more than one
// value, block n uses selects[n % size], so the body can change on every block.
template <class Sample, class Process>
void runBlocks(Process&& process, BlockControls controls, const std::vector<float>& selects,
               size_t& selectIndex, StereoBuffer<Sample>& input, StereoBuffer<Sample>& output,
               int32_t blockSize) {
    for (int32_t offset = 0; offset < input.frames(); offset += blockSize) {
        const int32_t frames =
            blockSize < input.frames() - offset ? blockSize : input.frames() - offset;
        controls.select = selects[selectIndex];
        if (++selectIndex == selects.size()) selectIndex = 0;
        process(controls, input.inputsAt(offset), output.outputsAt(offset), frames);
    }
}

// Reports the time per stereo frame as the counter "ns/frame" (seconds per frame, shown in
// the console with its unit prefix) and counts frames as items processed.
void reportFrames(benchmark::State& state, int64_t framesPerIteration);

}  // namespace halvenor::bench

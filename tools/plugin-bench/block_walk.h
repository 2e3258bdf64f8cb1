// halvenor-plugin-bench: what every format's processing case shares: the input signal, the
// walk of blocks through a few thousand frames of it, and the untimed and timed repetitions
// with their figures. Each format only says how one block goes through its instance.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "measure.h"

namespace halvenor::pluginbench {

using Clock = std::chrono::steady_clock;

// Every block is taken from this many frames of signal, walking through them; a host hands
// over buffers of about this size, and they stay in cache as a host's do.
constexpr int32_t kSignalFrames = 4096;

// Uniform noise in [-0.5, 0.5) from a fixed seed: 24-bit values, exact in either sample type.
class NoiseSource {
public:
    explicit NoiseSource(uint64_t seed) : state_(seed) {}
    double next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state_ >> 40) * (1.0 / 16777216.0) - 0.5;
    }

private:
    uint64_t state_;
};

template <class Sample>
struct Channels {
    std::vector<Sample> left, right;
    Sample* pointers[2];
    explicit Channels(int32_t frames) : left(frames, Sample(0)), right(frames, Sample(0)) {
        pointers[0] = left.data();
        pointers[1] = right.data();
    }
    // The case's signal: silence as made, or the noise from seed 1, left and right in turn.
    void fill(Signal signal) {
        if (signal != Signal::kNoise) return;
        NoiseSource noise(1);
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = static_cast<Sample>(noise.next());
            right[i] = static_cast<Sample>(noise.next());
        }
    }
    Sample** at(int32_t offset) {
        pointers[0] = left.data() + offset;
        pointers[1] = right.data() + offset;
        return pointers;
    }
    bool finite() const {
        for (std::size_t i = 0; i < left.size(); ++i)
            if (!std::isfinite(static_cast<double>(left[i])) ||
                !std::isfinite(static_cast<double>(right[i])))
                return false;
        return true;
    }
};

// The frames a case's buffers hold: the signal, or one block where a block is longer.
inline int32_t bufferFramesOf(const ProcessCase& c) { return std::max(kSignalFrames, c.block); }

// A whole number of blocks covering at least the asked-for seconds of audio.
inline int64_t blocksOf(const ProcessCase& c, const Workload& workload) {
    const double wanted = std::max(1.0, std::ceil(workload.seconds * c.rate));
    return static_cast<int64_t>(std::ceil(wanted / c.block));
}

// The blocks of one repetition: process(offset) for each, walking through the buffers and
// starting over where the next block would run past their end.
template <class Process>
void walkBlocks(int64_t blocks, int32_t block, int32_t bufferFrames, Process&& process) {
    int32_t offset = 0;
    for (int64_t b = 0; b < blocks; ++b) {
        if (offset + block > bufferFrames) offset = 0;
        process(offset);
        offset += block;
    }
}

// One case through one instance: the signal in, an untimed repetition (the body is loaded,
// the network rings, caches are warm), then the timed ones. processBlock(in, out) hands one
// block of c.block frames to the instance.
template <class Sample, class ProcessBlock>
ProcessResult runCase(const ProcessCase& c, const Workload& workload, ProcessBlock&& processBlock) {
    const int32_t bufferFrames = bufferFramesOf(c);
    Channels<Sample> input(bufferFrames);
    Channels<Sample> output(bufferFrames);
    input.fill(c.signal);

    const int64_t blocks = blocksOf(c, workload);
    ProcessResult result;
    result.config = c;
    result.framesPerRepetition = blocks * c.block;

    auto repetition = [&] {
        walkBlocks(blocks, c.block, bufferFrames,
                   [&](int32_t offset) { processBlock(input.at(offset), output.at(offset)); });
    };

    repetition();
    result.finite = output.finite();
    for (int r = 0; r < workload.repetitions; ++r) {
        const Clock::time_point t0 = Clock::now();
        repetition();
        const Clock::time_point t1 = Clock::now();
        result.nsPerFrame.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                                    static_cast<double>(result.framesPerRepetition));
        result.finite = result.finite && output.finite();
    }
    result.median = median(result.nsPerFrame);
    result.min = *std::min_element(result.nsPerFrame.begin(), result.nsPerFrame.end());
    result.max = *std::max_element(result.nsPerFrame.begin(), result.nsPerFrame.end());
    return result;
}

}  // namespace halvenor::pluginbench

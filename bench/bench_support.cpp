/*
 * Makes the test signals and Select sequences fed to the engines, the words that name them in
 * benchmark titles, and the time-per-frame counter.
 */
#include "bench_support.h"

namespace halvenor::bench {

const char* nameOf(Signal signal) { return signal == Signal::kSilence ? "silence" : "noise"; }

template <class Sample>
StereoBuffer<Sample>::StereoBuffer(Signal signal, int32_t frames, uint32_t seed)
    : frames_(frames) {
    // The shift-and-xor steps below can never leave zero, so a seed of 0 becomes 1. x runs on from
    // the first channel into the second, which gives them different noise.
    uint32_t x = seed ? seed : 1u;
    for (auto& channel : channel_) {
        channel.resize(static_cast<size_t>(frames));
        for (Sample& v : channel) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = signal == Signal::kSilence
                    ? Sample(0)
                    : static_cast<Sample>(static_cast<double>(x) * 0x1.0p-32 - 0.5);
        }
    }
}

// The constructor's body is not in the header, so a further sample type needs its own line here to
// link.
template class StereoBuffer<float>;
template class StereoBuffer<double>;

std::vector<float> selectCycle() {
    std::vector<float> selects;
    for (int body = 0; body <= 16; ++body) selects.push_back(static_cast<float>((body + 0.5) / 16.999));
    return selects;
}

const char* nameOf(Body body) {
    switch (body) {
        case Body::kSteady: return "steady";
        case Body::kChanges: return "bodychange";
        case Body::kFresh: return "fresh";
    }
    return "";
}

std::vector<float> selectsFor(Body body) {
    switch (body) {
        case Body::kSteady: return {0.5f};
        case Body::kChanges: return selectCycle();
        case Body::kFresh: return {-0.07f};
    }
    return {};
}

void reportFrames(benchmark::State& state, int64_t framesPerIteration) {
    state.SetItemsProcessed(state.iterations() * framesPerIteration);
    // The rate flag multiplies by the iteration count and divides by the time, and the invert flag
    // turns that over: 4096 frames in 8.192 microseconds give 2n.
    state.counters["ns/frame"] = benchmark::Counter(
        static_cast<double>(framesPerIteration),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace halvenor::bench

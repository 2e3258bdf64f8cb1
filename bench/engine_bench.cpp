// The engine (on the output pass the CPU allows, and on the one-frame pass) against the literal
// model, in one run: both sample types, three sample rates,
// four block sizes, silence and noise, with a steady body, a new body on every block, or the
// longest lengths of a fresh engine (a Select that names no body: index -1).
// Every benchmark pushes the same 4096 stereo frames per iteration.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_support.h"
#include "literal_engine.h"
#include "resonator.h"

namespace {

using namespace halvenor::bench;

constexpr int32_t kRunFrames = 4096;

struct FastEngine {
    static constexpr const char* kName = "fast";
    static constexpr bool kWideOutput = true;  // where the CPU has it
    std::unique_ptr<halvenor::ResonatorState> state = std::make_unique<halvenor::ResonatorState>();
    FastEngine() {
        halvenor::initState(*state);
        state->ditherStateL = 0xFFFFFFFFu;
        state->ditherStateR = 0xFFFF8001u;
    }
    template <class Sample>
    void operator()(const BlockControls& c, const Sample* const* in, Sample* const* out,
                    int32_t frames) {
        halvenor::processBlock(*state, c.sampleRate, c.select, c.reso, c.depth, in, out, frames);
    }
};

// The engine on its one-frame output pass, for the wide pass's gain side by side.
struct OneFrameEngine : FastEngine {
    static constexpr const char* kName = "fast-one-frame";
    static constexpr bool kWideOutput = false;
};

struct LiteralEngine {
    static constexpr const char* kName = "literal";
    static constexpr bool kWideOutput = true;  // not used
    std::unique_ptr<halvenor::model::ModelState> state =
        std::make_unique<halvenor::model::ModelState>();
    LiteralEngine() { halvenor::model::initState(*state, 0xFFFFFFFFu, 0xFFFF8001u); }
    template <class Sample>
    void operator()(const BlockControls& c, const Sample* const* in, Sample* const* out,
                    int32_t frames) {
        halvenor::model::processBlock(*state, c.sampleRate, c.select, c.reso, c.depth, in, out,
                                      frames);
    }
};

template <class Engine, class Sample>
void runEngine(benchmark::State& st, float sampleRate, int32_t blockSize, Signal signal,
               Body body) {
    Engine engine;
    halvenor::useWideOutput(Engine::kWideOutput);
    StereoBuffer<Sample> input(signal, kRunFrames);
    StereoBuffer<Sample> output(kRunFrames);
    const std::vector<float> selects = selectsFor(body);
    size_t selectIndex = 0;
    const BlockControls controls{sampleRate, 0.5f, 0.5f, 0.5f};
    // One untimed pass: the first body is loaded and the network rings.
    runBlocks(engine, controls, selects, selectIndex, input, output, blockSize);
    for (auto _ : st) {
        runBlocks(engine, controls, selects, selectIndex, input, output, blockSize);
        benchmark::DoNotOptimize(output.outputsAt(0)[0][kRunFrames - 1]);
        benchmark::ClobberMemory();
    }
    reportFrames(st, kRunFrames);
}

template <class Engine, class Sample>
void registerFor(const char* sampleName) {
    for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
        for (int32_t block : {1, 64, 512, 4096}) {
            for (Signal signal : {Signal::kNoise, Signal::kSilence}) {
                for (Body body : {Body::kSteady, Body::kChanges, Body::kFresh}) {
                    const std::string name = std::string(Engine::kName) + "/" + sampleName + "/" +
                                             std::to_string(static_cast<int>(rate)) + "/" +
                                             std::to_string(block) + "/" + nameOf(signal) + "/" +
                                             nameOf(body);
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) {
                        runEngine<Engine, Sample>(st, rate, block, signal, body);
                    });
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerFor<FastEngine, float>("float");
    registerFor<OneFrameEngine, float>("float");
    registerFor<LiteralEngine, float>("float");
    registerFor<FastEngine, double>("double");
    registerFor<OneFrameEngine, double>("double");
    registerFor<LiteralEngine, double>("double");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

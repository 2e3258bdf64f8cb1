// One fixed run of the engine or the literal model, for instruction counts under callgrind
// (repeatable where wall-clock timings on a shared machine are not):
//
//   valgrind --tool=callgrind build/native/bench/halvenor_engine_profile fast float 44100 512 noise steady 1000000
//
// Arguments: fast|fast-one-frame|literal, float|double, sample rate, block size, noise|silence,
// steady|bodychange|fresh, frames. Prints the frame count so that totals can be divided by it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench_support.h"
#include "literal_engine.h"
#include "resonator.h"

namespace {

using namespace halvenor::bench;

constexpr int32_t kRunFrames = 4096;

// Builds and initialises both the engine and the model whichever one is run, so that part of the
// instruction count is common to both.
template <class Sample>
int run(bool fast, float rate, int32_t block, Signal signal, Body body, long frames) {
    auto engine = std::make_unique<halvenor::ResonatorState>();
    auto model = std::make_unique<halvenor::model::ModelState>();
    halvenor::initState(*engine);
    engine->ditherStateL = 0xFFFFFFFFu;
    engine->ditherStateR = 0xFFFF8001u;
    halvenor::model::initState(*model, 0xFFFFFFFFu, 0xFFFF8001u);

    StereoBuffer<Sample> input(signal, kRunFrames);
    StereoBuffer<Sample> output(kRunFrames);
    const std::vector<float> selects = selectsFor(body);
    // Lives outside the loop, so the body cycle carries on from pass to pass: with bodychange and
    // blocks of 512, one pass makes 8 blocks and the next begins at body 8.
    size_t selectIndex = 0;
    auto process = [&](const BlockControls& c, const Sample* const* in, Sample* const* out,
                       int32_t n) {
        if (fast) {
            halvenor::processBlock(*engine, c.sampleRate, c.select, c.reso, c.depth, in, out, n);
        } else {
            halvenor::model::processBlock(*model, c.sampleRate, c.select, c.reso, c.depth, in, out,
                                          n);
        }
    };
    // runBlocks replaces the select of 0.5 on every block; reso and depth keep theirs.
    const BlockControls controls{rate, 0.5f, 0.5f, 0.5f};
    long done = 0;
    // Only whole passes over the buffer are run, so the count is rounded up: 1000000 frames asked
    // for become 245 passes, or 1003520 frames.
    for (; done < frames; done += kRunFrames) {
        runBlocks(process, controls, selects, selectIndex, input, output, block);
    }
    std::printf("%ld frames, last sample %g\n", done,
                static_cast<double>(output.outputsAt(0)[0][kRunFrames - 1]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: %s fast|fast-one-frame|literal float|double rate block noise|silence "
                     "steady|bodychange|fresh frames\n",
                     argv[0]);
        return 2;
    }
    // The one-frame choice is the fast engine with a switch set, so it makes fast true as well;
    // any word but these two runs the model.
    const bool oneFrame = std::strcmp(argv[1], "fast-one-frame") == 0;
    const bool fast = oneFrame || std::strcmp(argv[1], "fast") == 0;
    // Has to come before run, which processes the first block.
    if (oneFrame) halvenor::useWideOutput(false);
    const bool wide = std::strcmp(argv[2], "double") == 0;
    const float rate = std::strtof(argv[3], nullptr);
    const int32_t block = static_cast<int32_t>(std::strtol(argv[4], nullptr, 10));
    const Signal signal = std::strcmp(argv[5], "silence") == 0 ? Signal::kSilence : Signal::kNoise;
    // Stays in force for any word other than the two tested below.
    Body body = Body::kSteady;
    for (Body b : {Body::kChanges, Body::kFresh}) {
        if (std::strcmp(argv[6], nameOf(b)) == 0) body = b;
    }
    const long frames = std::strtol(argv[7], nullptr, 10);
    // strtol gives 0 for text without a number, so that is refused here too. A block of 0 would
    // hold runBlocks at the same offset forever.
    if (block < 1 || frames < 1) return 2;
    return wide ? run<double>(fast, rate, block, signal, body, frames)
                : run<float>(fast, rate, block, signal, body, frames);
}

// The fixed audio run that the test hosts render through every format and build, so that their
// dumps can be compared text for text: the input, the block plans, the dump of the output, and
// the run through a VST 2.4 file, which takes changes inside a block as blocks cut at their
// frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "digest.h"
#include "vst2_loader.h"

namespace halvenor::support {

// The fixed input: a 32-bit linear congruential sequence scaled to values exact in both sample
// types, with a stretch of digital silence (which the engine fills with noise) and an impulse.
struct FixedInput {
    explicit FixedInput(uint32_t seed) : state(seed) {}
    double next();

    uint32_t state;
    long long frame = 0;
};
constexpr uint32_t kLeftSeed = 12345u, kRightSeed = 777u;

// What the host does before a block.
enum class PlanStep { kNothing, kVoice, kRate, kState, kExtremes };

// A parameter change at a frame of its block; one at or past the end applies from the next block.
struct PlanChange {
    uint32_t frame;
    uint32_t index;
    double value;
};

struct PlanBlock {
    int32_t frames;
    PlanStep before;
    std::vector<PlanChange> changes;  // inside the block, when a run asks for them
};

// The test host's plan: blocks of awkward lengths (one of 1, one of 0), and before some of them
// new values, a change of rate, a restored state and extreme values. Its changes inside blocks:
// several at one frame, one at the last frame, one past the end, a body change mid-block, body 0.
const std::vector<PlanBlock>& hostPlan();

// The values PlanStep::kVoice and kExtremes set, as changes at frame 0, and the state kState
// restores (0.95, 0.2, 1.0 as little-endian floats).
const std::vector<PlanChange>& voiceValues();
const std::vector<PlanChange>& extremeValues();
const std::vector<unsigned char>& planState();

struct RunResult {
    bool ok = false;
    std::string report;               // a line per block with its frames and digest, and the total
    std::vector<unsigned char> raw;  // the output samples, interleaved, in their own size
    VstIntPtr closeAnswer = 0;        // the VST 2.4 run's effClose answer
};

struct RunOptions {
    bool useDouble = false;
    bool inPlace = false;
    bool changes = false;    // the plan's changes inside blocks
    bool fixedRate = false;  // leave out the change of rate (for a format whose instances keep it)
};

// Collects a run's dump block by block.
class RunDump {
public:
    RunDump() = default;
    void addBlock(int32_t frames, const std::vector<unsigned char>& interleaved);
    RunResult finish();

private:
    RunResult result_;
    std::string lines_;
    Fnv1a64 total_;
    int index_ = 0;
};

// Runs the plan over the fixed input: render(block, ins, outs) processes one block (outs is
// ins when options.inPlace) and answers false to end the run unfinished.
template <class Sample, class Render>
RunResult runPlan(const std::vector<PlanBlock>& plan, const RunOptions& options, Render&& render) {
    const bool inPlace = options.inPlace;
    RunDump dump;
    FixedInput signalL(kLeftSeed), signalR(kRightSeed);
    for (const PlanBlock& block : plan) {
        const std::size_t n = static_cast<std::size_t>(block.frames);
        std::vector<Sample> inL(n + 1), inR(n + 1), outL(n + 1, Sample(-7)), outR(n + 1, Sample(-7));
        for (std::size_t i = 0; i < n; ++i) {
            inL[i] = static_cast<Sample>(signalL.next());
            inR[i] = static_cast<Sample>(signalR.next());
        }
        Sample* ins[2] = {inL.data(), inR.data()};
        Sample* outs[2] = {outL.data(), outR.data()};
        if (!render(block, ins, inPlace ? ins : outs)) return {};
        if (inPlace) {
            outL.swap(inL);
            outR.swap(inR);
        }
        std::vector<unsigned char> bytes;
        for (std::size_t i = 0; i < n; ++i) {
            const auto* l = reinterpret_cast<const unsigned char*>(&outL[i]);
            const auto* r = reinterpret_cast<const unsigned char*>(&outR[i]);
            bytes.insert(bytes.end(), l, l + sizeof(Sample));
            bytes.insert(bytes.end(), r, r + sizeof(Sample));
        }
        dump.addBlock(block.frames, bytes);
    }
    return dump.finish();
}

// Prints the report and writes the raw samples to rawPath unless it is empty; false when
// writing fails.
bool writeRun(const RunResult& result, const std::string& rawPath);


// How the VST 2.4 run sets the instance up, and what it announces with the change of rate.
struct Vst2Setup {
    float rate = 44100.0f;
    VstInt32 blockSize = 512;
    float newRate = 96000.0f;
    VstInt32 newBlockSize = 333;  // 0: no new block size with the new rate
};

// The plan through a VST 2.4 entry on a fresh thread: the values before a block set as
// parameters, the changes inside it applied at their frames by cutting the block there.
RunResult runVst2Plan(VstPluginMainProc entry, const std::vector<PlanBlock>& plan, const RunOptions& options,
                      const Vst2Setup& setup = {});

// The host plan through the VST 2.4 file at path (its VSTPluginMain), as the test hosts run it
// beside their own formats; not ok, with the reason on stderr, when the file does not load.
RunResult runVst2File(const std::string& path, const RunOptions& options);

}  // namespace halvenor::support

/*
 * Drives a plug-in through a fixed script of blocks and reduces its output to digests that can be
 * compared between runs. runVst2File loads a library and passes its entry to runVst2Plan, which
 * picks the sample type. runVst2With then opens an instance on a fresh thread and hands runPlan a
 * function that performs a block's step, cuts the block at its changes and calls the plug-in.
 * RunDump collects digests and raw bytes block by block for writeRun to put out.
 */
#include "fixed_run.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "fresh_thread.h"
#include "host_dump.h"

namespace halvenor::support {

// The generator steps on every call, even where 0.0 or 1.0 is returned, so the noise afterwards is
// the same as without those frames. The shift by 8 leaves a signed 24-bit integer; divided and
// halved it lies in [-0.5, 0.5) and is exact in a float.
double FixedInput::next() {
    state = state * 1664525u + 1013904223u;
    const long long f = frame++;
    if (f >= 1500 && f < 1700) return 0.0;
    if (f == 2000) return 1.0;
    return static_cast<double>(static_cast<int32_t>(state) >> 8) / 8388608.0 * 0.5;
}

const std::vector<PlanBlock>& hostPlan() {
    // A row holds the frame count, the step done before the block, and changes as frame, index,
    // value. Rows include a one-frame block, an empty one, and a change at 5000 in a block of
    // 1024.
    static const std::vector<PlanBlock> kPlan = {
        {512, PlanStep::kNothing, {{100, 1, 0.8}, {100, 2, 0.3}, {300, 0, 0.05}, {511, 1, 0.2}}},
        {512, PlanStep::kNothing, {{0, 0, 0.7}, {0, 0, 0.72}, {256, 2, 0.9}}},
        {100, PlanStep::kVoice, {{50, 2, 0.4}}},
        {1, PlanStep::kNothing, {{0, 1, 0.6}}},
        {0, PlanStep::kNothing, {}},
        {1024, PlanStep::kNothing, {{1, 1, 0.95}, {1023, 2, 0.6}, {5000, 0, 0.33}}},
        {333, PlanStep::kRate, {{200, 0, 0.6}}},
        {777, PlanStep::kNothing, {{400, 0, 0.999}, {401, 1, 0.0}}},
        {64, PlanStep::kState, {}},
        {512, PlanStep::kNothing, {{128, 0, 0.0}, {384, 2, 1.0}}},
        {256, PlanStep::kExtremes, {}},
        {37, PlanStep::kNothing, {{36, 0, 0.5}}},
    };
    return kPlan;
}

const std::vector<PlanChange>& voiceValues() {
    static const std::vector<PlanChange> kVoice = {{0, 0, 0.1f}, {0, 1, 0.9f}, {0, 2, 0.75f}};
    return kVoice;
}

const std::vector<PlanChange>& extremeValues() {
    static const std::vector<PlanChange> kExtremes = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 0.0}};
    return kExtremes;
}

const std::vector<unsigned char>& planState() {
    static const std::vector<unsigned char> kState = {0x33, 0x33, 0x73, 0x3f, 0xcd, 0xcc,
                                                      0x4c, 0x3e, 0x00, 0x00, 0x80, 0x3f};
    return kState;
}

// The total runs on over all blocks, so it depends on the bytes and not on where they were cut;
// only the per-block lines show the cuts.
void RunDump::addBlock(int32_t frames, const std::vector<unsigned char>& interleaved) {
    Fnv1a64 digest;
    digest.add(interleaved.data(), interleaved.size());
    total_.add(interleaved.data(), interleaved.size());
    lines_ += "block " + std::to_string(index_++) + " frames " + std::to_string(frames) + " " +
              hex64(digest.value()) + "\n";
    result_.raw.insert(result_.raw.end(), interleaved.begin(), interleaved.end());
}

// Moves the collected result out, so call it once, after the last addBlock.
RunResult RunDump::finish() {
    result_.report = lines_ + "total " + hex64(total_.value()) + "\n";
    result_.ok = true;
    return std::move(result_);
}

bool writeRun(const RunResult& result, const std::string& rawPath) {
    std::cout << result.report;
    if (rawPath.empty()) return true;
    std::ofstream file(rawPath, std::ios::binary);
    file.write(reinterpret_cast<const char*>(result.raw.data()), static_cast<std::streamsize>(result.raw.size()));
    return static_cast<bool>(file);
}

namespace {

using vst2::EffectInstance;

void processBlock(EffectInstance& fx, float** in, float** out, VstInt32 frames) { fx.processReplacing(in, out, frames); }
void processBlock(EffectInstance& fx, double** in, double** out, VstInt32 frames) {
    fx.processDoubleReplacing(in, out, frames);
}

void setValue(EffectInstance& fx, const PlanChange& c) {
    fx.setParameter(static_cast<VstInt32>(c.index), static_cast<float>(c.value));
}

void setValues(EffectInstance& fx, const std::vector<PlanChange>& values) {
    for (const PlanChange& c : values) setValue(fx, c);
}

template <class Sample>
RunResult runVst2With(VstPluginMainProc entry, const std::vector<PlanBlock>& plan, const RunOptions& options,
                      const Vst2Setup& setup) {
    RunResult result;
    // result is captured by reference and returned right after, so the work must be over when
    // onFreshThread returns. Without an instance it stays default-constructed.
    onFreshThread([&] {
        auto fx = EffectInstance::create(entry);
        if (!fx) return;
        fx->dispatch(effSetSampleRate, 0, 0, nullptr, setup.rate);
        fx->dispatch(effSetBlockSize, 0, setup.blockSize);
        fx->dispatch(effOpen);
        fx->dispatch(effMainsChanged, 0, 1);
        // The block cut at each change's frame; changes at or past the end apply after it.
        auto render = [&](const PlanBlock& block, Sample** ins, Sample** outs) {
            switch (block.before) {
                case PlanStep::kNothing:
                    break;
                case PlanStep::kVoice:
                    setValues(*fx, voiceValues());
                    break;
                case PlanStep::kExtremes:
                    setValues(*fx, extremeValues());
                    break;
                case PlanStep::kRate:
                    if (options.fixedRate) break;
                    // The rate changes only while the effect is switched off. A newBlockSize of 0
                    // keeps the size already announced.
                    fx->dispatch(effMainsChanged, 0, 0);
                    fx->dispatch(effSetSampleRate, 0, 0, nullptr, setup.newRate);
                    if (setup.newBlockSize != 0) fx->dispatch(effSetBlockSize, 0, setup.newBlockSize);
                    fx->dispatch(effMainsChanged, 0, 1);
                    break;
                case PlanStep::kState:
                    fx->setChunk(planState().data(), static_cast<VstIntPtr>(planState().size()));
                    break;
            }
            std::vector<PlanChange> changes;
            if (options.changes) changes = block.changes;
            // Changes at one frame must keep their plan order: of 0.7 and 0.72 at frame 0, 0.72
            // has to win.
            std::stable_sort(changes.begin(), changes.end(),
                             [](const PlanChange& a, const PlanChange& b) { return a.frame < b.frame; });
            uint32_t done = 0;
            std::size_t next = 0;
            const uint32_t frames = static_cast<uint32_t>(block.frames);
            while (true) {
                while (next < changes.size() && changes[next].frame <= done) {
                    setValue(*fx, changes[next]);
                    ++next;
                }
                // The next change now lies beyond done, so each round moves forward. The first
                // plan row, 512 frames with changes at 100, 100, 300 and 511, is rendered as 100,
                // 200, 211 and 1 frames.
                const uint32_t end = next < changes.size() && changes[next].frame < frames ? changes[next].frame : frames;
                // An empty block still reaches the plug-in, as one call with 0 frames.
                if (end > done || frames == 0) {
                    Sample* in[2] = {ins[0] + done, ins[1] + done};
                    Sample* out[2] = {outs[0] + done, outs[1] + done};
                    processBlock(*fx, in, out, static_cast<VstInt32>(end - done));
                }
                done = end;
                if (done >= frames) break;
            }
            for (; next < changes.size(); ++next) setValue(*fx, changes[next]);
            return true;
        };
        result = runPlan<Sample>(plan, options, render);
        fx->dispatch(effMainsChanged, 0, 0);
        // Stored after runPlan's result is assigned, which would otherwise overwrite it.
        result.closeAnswer = fx->close();
    });
    return result;
}

}  // namespace

RunResult runVst2Plan(VstPluginMainProc entry, const std::vector<PlanBlock>& plan, const RunOptions& options,
                      const Vst2Setup& setup) {
    return options.useDouble ? runVst2With<double>(entry, plan, options, setup)
                             : runVst2With<float>(entry, plan, options, setup);
}

RunResult runVst2File(const std::string& path, const RunOptions& options) {
    vst2::PluginLibrary library(path);
    VstPluginMainProc entry = library.ok() ? library.entry() : nullptr;
    if (entry == nullptr) {
        std::cerr << "cannot load " << path << " " << library.error() << "\n";
        return {};
    }
    return runVst2Plan(entry, hostPlan(), options);
}

}  // namespace halvenor::support

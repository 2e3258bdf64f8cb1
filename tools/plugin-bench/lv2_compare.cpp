/*
 * Times the float cases of the full table through a VST 2.4 entry and an LV2 bundle and prints the
 * two medians and their ratio per case. Each case makes one instance of each format, gives each
 * its own buffers holding the same signal, and wraps the two process calls in lambdas that take a
 * frame offset. Both lambdas go through the same timed block walk, once unrecorded and then in
 * alternating order. A missing bundle or instance ends the run at once, while non-finite output
 * only turns the answer to 1.
 */
#include "lv2_compare.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "block_walk.h"
#include "description.h"
#include "lv2_loader.h"
#include "plugin_driving.h"
#include "vst2_loader.h"

namespace halvenor::pluginbench {
namespace {

using support::checks::fixed;
using support::lv2::Lv2Bundle;
using support::lv2::Lv2Instance;
using support::vst2::EffectInstance;

// The input and output of one of the two, with the main table's signal.
struct Buffers {
    Channels<float> in, out;
    Buffers(int32_t frames, Signal signal) : in(frames), out(frames) { in.fill(signal); }
};

// One repetition: the blocks of a case through one of the two, timed; ns per frame.
template <class Process>
double repetition(Process&& process, const ProcessCase& c, int32_t bufferFrames, int64_t blocks) {
    const Clock::time_point t0 = Clock::now();
    walkBlocks(blocks, c.block, bufferFrames, process);
    const Clock::time_point t1 = Clock::now();
    // The product is 64-bit because blocks is; 100 blocks of 64 frames in 320 microseconds give
    // 320000 / 6400 = 50 ns per frame.
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(blocks * c.block);
}

}  // namespace

int compareLv2(VstPluginMainProc vstEntry, const std::string& bundleFolder, const Workload& workload,
               std::ostream& out) {
    Lv2Bundle bundle(bundleFolder, kLv2Uri);
    if (!bundle.ok()) {
        out << "halvenor-plugin-bench: " << bundle.error() << "\n";
        return 1;
    }
    out << "LV2 " << bundleFolder << " against the VST 2.4 file, float, ns per stereo frame: median of "
        << workload.repetitions << " alternating repetitions of " << fixed(workload.seconds, 2)
        << " s each\n"
        << "  rate block  signal        VST 2.4        LV2   LV2/VST\n";
    // Once set to 1 it stays so, but the remaining cases still run and print.
    int status = 0;
    double largest = 0.0;
    for (const ProcessCase& c : allCases()) {
        if (c.type != SampleType::kFloat) continue;
        std::unique_ptr<EffectInstance> vst = EffectInstance::create(vstEntry, quietHostCallback);
        std::unique_ptr<Lv2Instance> lv2 = Lv2Instance::create(bundle, c.rate);
        if (!vst || !lv2) {
            out << "halvenor-plugin-bench: no instance at " << c.rate << " Hz\n";
            return 1;
        }
        // Rate and block size are set while the effect is still off; the effMainsChanged call with
        // 1 then switches it on with them.
        vst->dispatch(effSetSampleRate, 0, 0, nullptr, c.rate);
        vst->dispatch(effSetBlockSize, 0, c.block);
        vst->dispatch(effOpen);
        vst->dispatch(effMainsChanged, 0, 1);

        const int32_t frames = bufferFramesOf(c);
        Buffers forVst(frames, c.signal), forLv2(frames, c.signal);
        // One count serves both formats, so each repetition pushes the same amount of audio
        // through either.
        const int64_t blocks = blocksOf(c, workload);
        auto throughVst = [&](int32_t offset) {
            vst->processReplacing(forVst.in.at(offset), forVst.out.at(offset), c.block);
        };
        auto throughLv2 = [&](int32_t offset) {
            // LV2 takes each channel as a separate port pointer, so the channel arrays that
            // processReplacing takes whole are split here.
            float** ins = forLv2.in.at(offset);
            float** outs = forLv2.out.at(offset);
            lv2->run(ins[0], ins[1], outs[0], outs[1], static_cast<uint32_t>(c.block));
        };
        // Untimed first: the body is loaded, the network rings, caches are warm.
        repetition(throughVst, c, frames, blocks);
        repetition(throughLv2, c, frames, blocks);
        std::vector<double> vstTimes, lv2Times;
        // With 7 repetitions the VST 2.4 side runs first in four (0, 2, 4, 6) and the LV2 side in
        // three.
        for (int r = 0; r < workload.repetitions; ++r) {
            // The order turns every repetition, so neither always runs first.
            if (r % 2 == 0) {
                vstTimes.push_back(repetition(throughVst, c, frames, blocks));
                lv2Times.push_back(repetition(throughLv2, c, frames, blocks));
            } else {
                lv2Times.push_back(repetition(throughLv2, c, frames, blocks));
                vstTimes.push_back(repetition(throughVst, c, frames, blocks));
            }
        }
        // Checked after the last repetition, so the scan costs no timed run anything.
        if (!forVst.out.finite() || !forLv2.out.finite()) status = 1;
        const double vstMedian = median(vstTimes);
        const double lv2Median = median(lv2Times);
        // Above 1 means LV2 is slower: medians of 55 and 50 ns give 1.100.
        const double ratio = lv2Median / vstMedian;
        largest = std::max(largest, ratio);
        char row[160];
        std::snprintf(row, sizeof row, "%6ld %5d  %-7s %10s %10s %9s\n", static_cast<long>(c.rate), c.block,
                      nameOf(c.signal), fixed(vstMedian, 2).c_str(), fixed(lv2Median, 2).c_str(),
                      fixed(ratio, 3).c_str());
        out << row << std::flush;
        // Switched off before the end of the loop body releases the instance; the next case makes
        // a new one.
        vst->dispatch(effMainsChanged, 0, 0);
    }
    out << "largest LV2/VST ratio " << fixed(largest, 3) << "\n";
    return status;
}

}  // namespace halvenor::pluginbench

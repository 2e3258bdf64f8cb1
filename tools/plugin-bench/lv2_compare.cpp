#include "lv2_compare.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "identity.h"
#include "lv2_loader.h"
#include "vst2_loader.h"

namespace halvenor::pluginbench {
namespace {

using Clock = std::chrono::steady_clock;
using support::lv2::Lv2Bundle;
using support::lv2::Lv2Instance;
using support::vst2::EffectInstance;

// The same walk through a few thousand frames of input as the main table's.
constexpr int32_t kSignalFrames = 4096;

struct Buffers {
    std::vector<float> inL, inR, outL, outR;
    explicit Buffers(int32_t frames, Signal signal)
        : inL(frames, 0.0f), inR(frames, 0.0f), outL(frames, 0.0f), outR(frames, 0.0f) {
        if (signal != Signal::kNoise) return;
        uint64_t state = 1;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<float>(static_cast<double>(state >> 40) * (1.0 / 16777216.0) - 0.5);
        };
        for (int32_t i = 0; i < frames; ++i) {
            inL[i] = next();
            inR[i] = next();
        }
    }
    bool finite() const {
        for (std::size_t i = 0; i < outL.size(); ++i)
            if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) return false;
        return true;
    }
};

// One repetition: the blocks of a case through one of the two, timed; ns per frame.
template <class Process>
double repetition(Process&& process, Buffers& b, const ProcessCase& c, int64_t blocks) {
    const int32_t bufferFrames = static_cast<int32_t>(b.inL.size());
    const Clock::time_point t0 = Clock::now();
    int32_t offset = 0;
    for (int64_t k = 0; k < blocks; ++k) {
        if (offset + c.block > bufferFrames) offset = 0;
        process(offset);
        offset += c.block;
    }
    const Clock::time_point t1 = Clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(blocks * c.block);
}

std::string fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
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
        vst->dispatch(effSetSampleRate, 0, 0, nullptr, c.rate);
        vst->dispatch(effSetBlockSize, 0, c.block);
        vst->dispatch(effOpen);
        vst->dispatch(effMainsChanged, 0, 1);

        const int32_t frames = std::max(kSignalFrames, c.block);
        Buffers forVst(frames, c.signal), forLv2(frames, c.signal);
        const double wanted = std::max(1.0, std::ceil(workload.seconds * c.rate));
        const int64_t blocks = static_cast<int64_t>(std::ceil(wanted / c.block));
        auto throughVst = [&](int32_t offset) {
            float* ins[2] = {forVst.inL.data() + offset, forVst.inR.data() + offset};
            float* outs[2] = {forVst.outL.data() + offset, forVst.outR.data() + offset};
            vst->processReplacing(ins, outs, c.block);
        };
        auto throughLv2 = [&](int32_t offset) {
            lv2->run(forLv2.inL.data() + offset, forLv2.inR.data() + offset, forLv2.outL.data() + offset,
                     forLv2.outR.data() + offset, static_cast<uint32_t>(c.block));
        };
        // Untimed first: the body is loaded, the network rings, caches are warm.
        repetition(throughVst, forVst, c, blocks);
        repetition(throughLv2, forLv2, c, blocks);
        std::vector<double> vstTimes, lv2Times;
        for (int r = 0; r < workload.repetitions; ++r) {
            // The order turns every repetition, so neither always runs first.
            if (r % 2 == 0) {
                vstTimes.push_back(repetition(throughVst, forVst, c, blocks));
                lv2Times.push_back(repetition(throughLv2, forLv2, c, blocks));
            } else {
                lv2Times.push_back(repetition(throughLv2, forLv2, c, blocks));
                vstTimes.push_back(repetition(throughVst, forVst, c, blocks));
            }
        }
        if (!forVst.finite() || !forLv2.finite()) status = 1;
        const double vstMedian = median(vstTimes);
        const double lv2Median = median(lv2Times);
        const double ratio = lv2Median / vstMedian;
        largest = std::max(largest, ratio);
        char row[160];
        std::snprintf(row, sizeof row, "%6ld %5d  %-7s %10s %10s %9s\n", static_cast<long>(c.rate), c.block,
                      nameOf(c.signal), fixed(vstMedian, 2).c_str(), fixed(lv2Median, 2).c_str(),
                      fixed(ratio, 3).c_str());
        out << row << std::flush;
        vst->dispatch(effMainsChanged, 0, 0);
    }
    out << "largest LV2/VST ratio " << fixed(largest, 3) << "\n";
    return status;
}

}  // namespace halvenor::pluginbench

// Soak: a long run of audio at 44.1 kHz through one instance with random in-range automation,
// reporting the peak output, any non-finite sample and the time per block.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>

#include "validate.h"

namespace halvenor::validate {
namespace {

using Clock = std::chrono::steady_clock;

struct SoakFigures {
    double peak = 0.0;
    long long nonFinite = 0;
    long long firstNonFinite = -1;
    std::vector<float> blockMicros;
};

template <typename Sample>
void soakLoop(EffectInstance& fx, long long totalFrames, uint64_t seed, SoakFigures& figures) {
    constexpr std::size_t kBlock = 512;
    Noise noise(seed);
    // A pool of input blocks, cycled through: noise at several levels and digital silence
    // (which the engine fills with its own tiny noise).
    constexpr std::size_t kPool = 64;
    Stereo<Sample> pool(kPool * kBlock);
    for (std::size_t b = 0; b < kPool; ++b) {
        const double level = b % 8 == 7 ? 0.0 : std::pow(10.0, -static_cast<double>(b % 7) * 0.5);
        for (std::size_t i = 0; i < kBlock; ++i) {
            pool.left[b * kBlock + i] = static_cast<Sample>(noise.sample<Sample>() * level);
            pool.right[b * kBlock + i] = static_cast<Sample>(noise.sample<Sample>() * level);
        }
    }
    Stereo<Sample> out(kBlock);
    figures.blockMicros.reserve(static_cast<std::size_t>(totalFrames / kBlock + 1));
    long long done = 0;
    std::size_t poolIndex = 0;
    while (done < totalFrames) {
        const std::size_t frames = static_cast<std::size_t>(std::min<long long>(kBlock, totalFrames - done));
        // About ten changes a second, one value at a time, anywhere in 0..1.
        if (noise.next64() % 9 == 0)
            fx.setParameter(static_cast<VstInt32>(noise.next64() % 3), static_cast<float>(noise.uniform01()));
        Sample* ins[2] = {pool.left.data() + poolIndex * kBlock, pool.right.data() + poolIndex * kBlock};
        Sample* outs[2] = {out.left.data(), out.right.data()};
        const Clock::time_point t0 = Clock::now();
        if constexpr (sizeof(Sample) == sizeof(float))
            fx.processReplacing(ins, outs, static_cast<VstInt32>(frames));
        else
            fx.processDoubleReplacing(ins, outs, static_cast<VstInt32>(frames));
        const Clock::time_point t1 = Clock::now();
        // Only full blocks are timed: the short last one would be the minimum.
        if (frames == kBlock)
            figures.blockMicros.push_back(std::chrono::duration<float, std::micro>(t1 - t0).count());
        for (std::size_t i = 0; i < frames; ++i) {
            for (const Sample v : {out.left[i], out.right[i]}) {
                if (!std::isfinite(v)) {
                    if (figures.firstNonFinite < 0) figures.firstNonFinite = done + static_cast<long long>(i);
                    ++figures.nonFinite;
                } else {
                    figures.peak = std::max(figures.peak, std::fabs(static_cast<double>(v)));
                }
            }
        }
        done += static_cast<long long>(frames);
        poolIndex = (poolIndex + 1 + noise.next64() % 3) % kPool;
    }
}

}  // namespace

int runSoak(VstPluginMainProc entry, double seconds, bool useDouble, uint64_t seed) {
    constexpr double kRate = 44100.0;
    const long long totalFrames = static_cast<long long>(seconds * kRate);
    auto fx = EffectInstance::create(entry);
    if (!fx) {
        std::cout << "FAIL soak: the entry answered null" << std::endl;
        return 1;
    }
    fx->dispatch(effOpen);
    fx->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    fx->dispatch(effSetBlockSize, 0, 512);
    fx->dispatch(effMainsChanged, 0, 1);
    SoakFigures figures;
    const Clock::time_point start = Clock::now();
    if (useDouble)
        soakLoop<double>(*fx, totalFrames, seed, figures);
    else
        soakLoop<float>(*fx, totalFrames, seed, figures);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    fx->dispatch(effMainsChanged, 0, 0);
    fx->close();

    std::vector<float> times = figures.blockMicros;
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times.empty() ? 0.0 : static_cast<double>(times[static_cast<std::size_t>(q * (times.size() - 1))]); };
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(2);
    out << "soak: " << seconds << " s of audio at 44.1 kHz (" << totalFrames << " frames, "
        << (totalFrames + 511) / 512 << " blocks of up to 512, " << (useDouble ? "double" : "float") << ") in "
        << wall << " s wall, " << (wall > 0 ? seconds / wall : 0.0) << "x real time\n";
    out.precision(6);
    out << "soak: peak output " << figures.peak << "\n";
    out << "soak: non-finite samples " << figures.nonFinite;
    if (figures.firstNonFinite >= 0) out << " (first at frame " << figures.firstNonFinite << ")";
    out << "\n";
    out.precision(2);
    out << "soak: time per block of 512 (us): min " << at(0.0) << ", median " << at(0.5) << ", p99 "
        << at(0.99) << ", max " << at(1.0) << " (real-time budget " << 512.0 / kRate * 1e6 << ")\n";
    std::cout << out.str();
    const bool ok = figures.nonFinite == 0;
    std::cout << (ok ? "PASS" : "FAIL") << " soak" << std::endl;
    return ok ? 0 : 1;
}

}  // namespace halvenor::validate

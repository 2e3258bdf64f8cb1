// Soak: a long run of audio at 44.1 kHz through one instance with random in-range automation,
// reporting the peak output, any non-finite sample and the time per block. The same run for a
// VST 2.4 file (the change set before its block) and a .clap file (the change as an event at
// the block's first frame).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <sstream>

#include "clap_checks.h"
#include "clap_host.h"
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

// One random change of one value, or none (index -1).
struct SoakChange {
    int index = -1;
    float value = 0.0f;
};

// process(change, ins, outs, frames) runs one block; only that call is timed.
template <typename Sample, typename Process>
void soakLoop(Process&& process, long long totalFrames, uint64_t seed, SoakFigures& figures) {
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
        SoakChange change;
        if (noise.next64() % 9 == 0) {
            change.index = static_cast<int>(noise.next64() % 3);
            change.value = static_cast<float>(noise.uniform01());
        }
        Sample* ins[2] = {pool.left.data() + poolIndex * kBlock, pool.right.data() + poolIndex * kBlock};
        Sample* outs[2] = {out.left.data(), out.right.data()};
        const Clock::time_point t0 = Clock::now();
        process(change, ins, outs, frames);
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

// The whole soak in the sample type asked for; wall is set to its seconds of wall-clock time.
template <typename Process>
SoakFigures timedSoak(Process&& process, long long totalFrames, bool useDouble, uint64_t seed, double& wall) {
    SoakFigures figures;
    const Clock::time_point start = Clock::now();
    if (useDouble)
        soakLoop<double>(process, totalFrames, seed, figures);
    else
        soakLoop<float>(process, totalFrames, seed, figures);
    wall = std::chrono::duration<double>(Clock::now() - start).count();
    return figures;
}

// The figures of a finished soak; the exit code.
int reportSoak(double seconds, long long totalFrames, bool useDouble, double wall, const SoakFigures& figures) {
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
        << at(0.99) << ", max " << at(1.0) << " (real-time budget " << 512.0 / 44100.0 * 1e6 << ")\n";
    std::cout << out.str();
    const bool ok = figures.nonFinite == 0;
    std::cout << (ok ? "PASS" : "FAIL") << " soak" << std::endl;
    return ok ? 0 : 1;
}

// A CLAP input event list of at most one parameter-value event, reused block after block so
// that the timed call allocates nothing on the host's side either.
struct OneEvent {
    clap_event_param_value_t event{};
    uint32_t count = 0;
    clap_input_events_t list{this, size, get};
    static uint32_t CLAP_ABI size(const clap_input_events_t* l) { return static_cast<OneEvent*>(l->ctx)->count; }
    static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* l, uint32_t) {
        return &static_cast<OneEvent*>(l->ctx)->event.header;
    }
};

bool CLAP_ABI takeEvent(const clap_output_events_t*, const clap_event_header_t*) { return true; }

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
    auto process = [&](const SoakChange& change, auto** ins, auto** outs, std::size_t frames) {
        if (change.index >= 0) fx->setParameter(change.index, change.value);
        if constexpr (sizeof(**ins) == sizeof(float))
            fx->processReplacing(ins, outs, static_cast<VstInt32>(frames));
        else
            fx->processDoubleReplacing(ins, outs, static_cast<VstInt32>(frames));
    };
    double wall = 0.0;
    const SoakFigures figures = timedSoak(process, totalFrames, useDouble, seed, wall);
    fx->dispatch(effMainsChanged, 0, 0);
    fx->close();
    return reportSoak(seconds, totalFrames, useDouble, wall, figures);
}

int runClapSoak(const std::string& path, double seconds, bool useDouble, uint64_t seed) {
    constexpr double kRate = 44100.0;
    const long long totalFrames = static_cast<long long>(seconds * kRate);
    claphost::ClapLibrary library(path);
    claphost::Host host;
    auto fx = library.ok() ? claphost::Instance::create(library, host) : nullptr;
    if (!fx || !fx->init() || !fx->activate(kRate, 1, 512) || !fx->start()) {
        std::cout << "FAIL soak: no started instance" << (library.ok() ? "" : ": " + library.error()) << std::endl;
        return 1;
    }
    OneEvent events;
    events.event.header = {sizeof events.event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    events.event.note_id = -1;
    events.event.port_index = events.event.channel = events.event.key = -1;
    const clap_output_events_t out{nullptr, takeEvent};
    clap_audio_buffer_t input{}, output{};
    input.channel_count = output.channel_count = 2;
    clap_process_t data{};
    data.audio_inputs = &input;
    data.audio_outputs = &output;
    data.audio_inputs_count = data.audio_outputs_count = 1;
    data.in_events = &events.list;
    data.out_events = &out;
    auto process = [&](const SoakChange& change, auto** ins, auto** outs, std::size_t frames) {
        events.count = change.index >= 0 ? 1 : 0;
        events.event.param_id = static_cast<clap_id>(change.index);
        events.event.value = change.value;
        if constexpr (sizeof(**ins) == sizeof(float)) {
            input.data32 = ins;
            output.data32 = outs;
        } else {
            input.data64 = ins;
            output.data64 = outs;
        }
        data.frames_count = static_cast<uint32_t>(frames);
        fx->processData(data);
        data.steady_time += static_cast<int64_t>(frames);
    };
    double wall = 0.0;
    const SoakFigures figures = timedSoak(process, totalFrames, useDouble, seed, wall);
    fx->destroy();
    return reportSoak(seconds, totalFrames, useDouble, wall, figures);
}

}  // namespace halvenor::validate

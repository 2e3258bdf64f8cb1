#include "clap_measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace halvenor::pluginbench {

namespace {

using Clock = std::chrono::steady_clock;

// As for the VST 2.4 cases: blocks walk through this many frames of signal.
constexpr int32_t kSignalFrames = 4096;

// The VST 2.4 cases' noise: the same input for both formats.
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
    explicit Channels(int32_t frames) : left(frames, Sample(0)), right(frames, Sample(0)) {}
    Sample** at(int32_t offset) {
        pointers[0] = left.data() + offset;
        pointers[1] = right.data() + offset;
        return pointers;
    }
    bool finite() const {
        for (std::size_t i = 0; i < left.size(); ++i)
            if (!std::isfinite(static_cast<double>(left[i])) || !std::isfinite(static_cast<double>(right[i])))
                return false;
        return true;
    }
};

void setBuffers(clap_audio_buffer_t& buffer, float** channels) { buffer.data32 = channels; }
void setBuffers(clap_audio_buffer_t& buffer, double** channels) { buffer.data64 = channels; }

template <class Sample>
ProcessResult run(const clap_plugin_t* plugin, const ProcessCase& c, const Workload& workload) {
    const int32_t bufferFrames = std::max(kSignalFrames, c.block);
    Channels<Sample> input(bufferFrames), output(bufferFrames);
    if (c.signal == Signal::kNoise) {
        NoiseSource noise(1);
        for (int32_t i = 0; i < bufferFrames; ++i) {
            input.left[i] = static_cast<Sample>(noise.next());
            input.right[i] = static_cast<Sample>(noise.next());
        }
    }
    const double wanted = std::max(1.0, std::ceil(workload.seconds * c.rate));
    const int64_t blocks = static_cast<int64_t>(std::ceil(wanted / c.block));
    ProcessResult result;
    result.config = c;
    result.framesPerRepetition = blocks * c.block;

    // Everything a block needs is built once: the timed loop only moves the channel pointers.
    const claphost::EventList noEvents;
    claphost::OutputList outEvents;
    clap_audio_buffer_t in{}, out{};
    in.channel_count = out.channel_count = 2;
    clap_process_t data{};
    data.frames_count = static_cast<uint32_t>(c.block);
    data.audio_inputs = &in;
    data.audio_outputs = &out;
    data.audio_inputs_count = data.audio_outputs_count = 1;
    data.in_events = noEvents.table();
    data.out_events = outEvents.table();
    Sample* inChannels[2];
    Sample* outChannels[2];
    setBuffers(in, inChannels);
    setBuffers(out, outChannels);

    auto repetition = [&] {
        int32_t offset = 0;
        for (int64_t b = 0; b < blocks; ++b) {
            if (offset + c.block > bufferFrames) offset = 0;
            Sample** i = input.at(offset);
            Sample** o = output.at(offset);
            inChannels[0] = i[0];
            inChannels[1] = i[1];
            outChannels[0] = o[0];
            outChannels[1] = o[1];
            plugin->process(plugin, &data);
            data.steady_time += c.block;
            offset += c.block;
        }
    };
    repetition();  // untimed, as for the VST 2.4 cases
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

}  // namespace

std::optional<ProcessResult> measureClapProcessing(const claphost::ClapLibrary& library, const ProcessCase& c,
                                                   const Workload& workload) {
    static claphost::Host host;
    auto fx = claphost::Instance::create(library, host);
    if (!fx || !fx->init() || !fx->activate(c.rate, 1, static_cast<uint32_t>(c.block)) || !fx->start())
        return std::nullopt;
    ProcessResult result = c.type == SampleType::kFloat ? run<float>(fx->plugin(), c, workload)
                                                        : run<double>(fx->plugin(), c, workload);
    fx->destroy();
    return result;
}

}  // namespace halvenor::pluginbench

/*
 * Measures a plug-in's process function with the block walk shared by the formats. The entry
 * function prepares and starts an instance, run hands runCase a callback that reuses one process
 * structure for every block, and the instance is destroyed once the figures are in.
 */
#include "clap_measure.h"

#include "block_walk.h"

namespace halvenor::pluginbench {

namespace {

void setBuffers(clap_audio_buffer_t& buffer, float** channels) { buffer.data32 = channels; }
void setBuffers(clap_audio_buffer_t& buffer, double** channels) { buffer.data64 = channels; }

template <class Sample>
ProcessResult run(const clap_plugin_t* plugin, const ProcessCase& c, const Workload& workload) {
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
    // in and out point at these arrays, so replacing their entries redirects the next block.
    Sample* inChannels[2];
    Sample* outChannels[2];
    setBuffers(in, inChannels);
    setBuffers(out, outChannels);
    // The same untimed and timed repetitions as for the VST 2.4 cases.
    return runCase<Sample>(c, workload, [&](Sample** i, Sample** o) {
        inChannels[0] = i[0];
        inChannels[1] = i[1];
        outChannels[0] = o[0];
        outChannels[1] = o[1];
        plugin->process(plugin, &data);
        // Counts on through all repetitions, even when the buffers start over: 0, 512, 1024 for
        // blocks of 512.
        data.steady_time += c.block;
    });
}

}  // namespace

std::optional<ProcessResult> measureClapProcessing(const claphost::ClapLibrary& library, const ProcessCase& c,
                                                   const Workload& workload) {
    // Shared by all calls, so it outlives each instance created with it.
    static claphost::Host host;
    auto fx = claphost::Instance::create(library, host);
    // The order matters, and the first step that fails skips the rest.
    if (!fx || !fx->init() || !fx->activate(c.rate, 1, static_cast<uint32_t>(c.block)) || !fx->start())
        return std::nullopt;
    ProcessResult result = c.type == SampleType::kFloat ? run<float>(fx->plugin(), c, workload)
                                                        : run<double>(fx->plugin(), c, workload);
    fx->destroy();
    return result;
}

}  // namespace halvenor::pluginbench

// The CLAP instance: one clap_plugin_t table over one Effect, and the extension tables
// audio-ports, params, state, latency and tail.
#pragma once

#include <atomic>

#include "clap_abi.h"
#include "effect.h"

namespace halvenor::clap {

// The descriptor of the one plug-in in the file.
extern const clap_plugin_descriptor_t kDescriptor;

// A new inactive instance for host, or null (no memory, or a host of an incompatible
// version). Calls no host function.
const clap_plugin_t* createPlugin(const clap_host_t* host) noexcept;

class Plugin {
public:
    explicit Plugin(const clap_host_t* host) noexcept;

    const clap_plugin_t* table() const noexcept { return &plugin; }

    // The instance functions, called through the table.
    bool init() noexcept;
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept;
    void deactivate() noexcept;
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset() noexcept;
    int32_t process(const clap_process_t* data) noexcept;
    const void* extension(const char* id) const noexcept;

    // params
    bool paramValue(clap_id id, double* value) const noexcept;
    void flush(const clap_input_events_t* in) noexcept;
    // state
    bool save(const clap_ostream_t* stream) const noexcept;
    bool load(const clap_istream_t* stream) noexcept;
    // tail
    uint32_t tail() const noexcept;

private:
    // Applies the parameter events of a list at once (flush): their frames do not matter.
    void applyEvents(const clap_input_events_t* in) noexcept;
    // Tells the host that the tail may have changed, when it asked to be told (audio thread).
    void tailMayHaveChanged() noexcept;

    clap_plugin_t plugin;
    const clap_host_t* host;
    const clap_host_tail_t* hostTail = nullptr;
    // Set on the main thread (activate, deactivate) and read by flush on the audio thread.
    std::atomic<bool> active{false};
    // The tail last told to the host: set by activate (no block runs then), afterwards read
    // and written only on the audio thread.
    uint32_t toldTail = 0;
    // Set on the main thread when a state load changed the values; the audio thread then
    // tells the host that the tail may have changed (which it may only do from there).
    std::atomic<bool> tailChangedByLoad{false};
    Effect effect;
};

}  // namespace halvenor::clap

#include "clap_effect.h"

#include <cstddef>
#include <cstring>

#include "bounded_copy.h"
#include "description.h"
#include "float_environment.h"
#include "instance_storage.h"
#include "narrow.h"
#include "parameters.h"
#include "rules.h"
#include "state.h"
#include "tail.h"

namespace halvenor::clap {

namespace {

// The main category, the layout of the buses and the kind of effect.
const char* const kFeatures[] = {"audio-effect", kClapLayoutFeature, kCategories.clapFeature, nullptr};

}  // namespace

const clap_plugin_descriptor_t kDescriptor = {
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
    kClapId,
    kEffectName,
    kVendorName,
    kProjectUrl,
    "",
    kContactUrl,
    kVersionText,
    kDescription,
    kFeatures,
};

namespace {

Plugin* self(const clap_plugin_t* plugin) { return static_cast<Plugin*>(plugin->plugin_data); }

// The parameter id is the parameter index; a known id answers its index.
bool indexOfId(clap_id id, int32_t* index) {
    if (id >= static_cast<clap_id>(kNumParameters)) return false;
    *index = static_cast<int32_t>(id);
    return true;
}

// A parameter-value event of the core space, for one of our parameters, as a change at its
// frame. Every other event (other spaces, other types, unknown ids, wrong sizes) is skipped.
bool changeOf(const clap_event_header_t* header, ParameterChange* change) {
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
        header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof(clap_event_param_value_t))
        return false;
    const auto* event = reinterpret_cast<const clap_event_param_value_t*>(header);
    int32_t index = 0;
    if (!indexOfId(event->param_id, &index)) return false;
    // A NaN is no value and is skipped; every other value is limited to the declared range.
    if (!incomingToFloat(event->value, &change->value)) return false;
    change->frame = header->time;
    change->index = index;
    return true;
}

// The parameter changes of a process call, read from the host's event list in place.
class EventChanges final : public ParameterChanges {
public:
    explicit EventChanges(const clap_input_events_t* list) noexcept
        : list(list), count(list != nullptr && list->size != nullptr && list->get != nullptr ? list->size(list) : 0) {}

    bool next(ParameterChange& change) override {
        while (position < count) {
            if (changeOf(list->get(list, position++), &change)) {
                ++applied;
                return true;
            }
        }
        return false;
    }

    uint32_t changesApplied() const { return applied; }

private:
    const clap_input_events_t* list;
    uint32_t count;
    uint32_t position = 0;
    uint32_t applied = 0;
};

// The two channels of a port's buffer in one sample size, or null.
float* const* channels32(const clap_audio_buffer_t& buffer) {
    return buffer.channel_count >= 2 ? buffer.data32 : nullptr;
}
double* const* channels64(const clap_audio_buffer_t& buffer) {
    return buffer.channel_count >= 2 ? buffer.data64 : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The tables' functions: each forwards to the instance. Those that compute with floats (rates,
// values, texts, state, tail, events, blocks) run under the default floating-point mode and
// give the host's mode back on return, whatever mode the host calls in.

bool CLAP_ABI pluginInit(const clap_plugin_t* plugin) { return self(plugin)->init(); }

void CLAP_ABI pluginDestroy(const clap_plugin_t* plugin) {
    Plugin* instance = self(plugin);
    destroyInstance(instance);
}

bool CLAP_ABI pluginActivate(const clap_plugin_t* plugin, double sampleRate, uint32_t minFrames,
                             uint32_t maxFrames) {
    const DefaultFloatEnvironment environment;
    return self(plugin)->activate(sampleRate, minFrames, maxFrames);
}

void CLAP_ABI pluginDeactivate(const clap_plugin_t* plugin) { self(plugin)->deactivate(); }
bool CLAP_ABI pluginStartProcessing(const clap_plugin_t* plugin) { return self(plugin)->startProcessing(); }
void CLAP_ABI pluginStopProcessing(const clap_plugin_t* plugin) { self(plugin)->stopProcessing(); }
void CLAP_ABI pluginReset(const clap_plugin_t* plugin) {
    const DefaultFloatEnvironment environment;
    self(plugin)->reset();
}

int32_t CLAP_ABI pluginProcess(const clap_plugin_t* plugin, const clap_process_t* data) {
    const DefaultFloatEnvironment environment;
    return self(plugin)->process(data);
}

const void* CLAP_ABI pluginGetExtension(const clap_plugin_t* plugin, const char* id) {
    return self(plugin)->extension(id);
}

void CLAP_ABI pluginOnMainThread(const clap_plugin_t*) {}

// audio-ports: one stereo input and one stereo output, both main, both id 0 and each other's
// in-place pair, taking 32-bit or 64-bit buffers (the same size on both).
uint32_t CLAP_ABI portsCount(const clap_plugin_t*, bool) { return 1; }

bool CLAP_ABI portsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (index != 0 || info == nullptr) return false;
    std::memset(info, 0, sizeof(*info));
    info->id = 0;
    const MainBus& bus = isInput ? kInputBus : kOutputBus;
    boundedCopy(info->name, bus.name, CLAP_NAME_SIZE - 1);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS |
                  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
    info->channel_count = static_cast<uint32_t>(bus.channels);
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = 0;
    return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {portsCount, portsGet};

// params: the parameters of the table, id = index.
uint32_t CLAP_ABI paramsCount(const clap_plugin_t*) { return kNumParameters; }

bool CLAP_ABI paramsGetInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
    const DefaultFloatEnvironment environment;
    const ParameterInfo* parameter =
        index < static_cast<uint32_t>(kNumParameters) ? parameterInfo(static_cast<int32_t>(index)) : nullptr;
    if (parameter == nullptr || info == nullptr) return false;
    std::memset(info, 0, sizeof(*info));
    info->id = static_cast<clap_id>(parameter->index);
    info->flags = parameter->automatable ? static_cast<uint32_t>(CLAP_PARAM_IS_AUTOMATABLE) : 0u;
    info->cookie = nullptr;
    boundedCopy(info->name, parameter->name, CLAP_NAME_SIZE - 1);
    info->module[0] = '\0';
    info->min_value = parameter->minimum;
    info->max_value = parameter->maximum;
    info->default_value = parameter->defaultValue;
    return true;
}

bool CLAP_ABI paramsGetValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    const DefaultFloatEnvironment environment;
    return self(plugin)->paramValue(id, value);
}

bool CLAP_ABI paramsValueToText(const clap_plugin_t*, clap_id id, double value, char* text, uint32_t capacity) {
    const DefaultFloatEnvironment environment;
    int32_t index = 0;
    if (!indexOfId(id, &index)) return false;
    return valueText(index, value, text, capacity);
}

bool CLAP_ABI paramsTextToValue(const clap_plugin_t*, clap_id id, const char* text, double* value) {
    const DefaultFloatEnvironment environment;
    int32_t index = 0;
    if (!indexOfId(id, &index)) return false;
    return valueFromText(index, text, value);
}

void CLAP_ABI paramsFlush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t*) {
    const DefaultFloatEnvironment environment;
    self(plugin)->flush(in);
}

const clap_plugin_params_t kParams = {paramsCount,       paramsGetInfo,     paramsGetValue,
                                      paramsValueToText, paramsTextToValue, paramsFlush};

// state: the 12 state bytes.
bool CLAP_ABI stateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    const DefaultFloatEnvironment environment;
    return self(plugin)->save(stream);
}
bool CLAP_ABI stateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    const DefaultFloatEnvironment environment;
    return self(plugin)->load(stream);
}

const clap_plugin_state_t kState = {stateSave, stateLoad};

// latency: none.
uint32_t CLAP_ABI latencyGet(const clap_plugin_t*) { return 0; }

const clap_plugin_latency_t kLatency = {latencyGet};

uint32_t CLAP_ABI tailGet(const clap_plugin_t* plugin) {
    const DefaultFloatEnvironment environment;
    return self(plugin)->tail();
}

const clap_plugin_tail_t kTail = {tailGet};

}  // namespace

// ---------------------------------------------------------------------------------------------

Plugin::Plugin(const clap_host_t* host) noexcept
    : plugin{&kDescriptor,
             this,
             pluginInit,
             pluginDestroy,
             pluginActivate,
             pluginDeactivate,
             pluginStartProcessing,
             pluginStopProcessing,
             pluginReset,
             pluginProcess,
             pluginGetExtension,
             pluginOnMainThread},
      host(host),
      effect() {}

bool Plugin::init() noexcept {
    // The host's extensions may be asked for from here on.
    if (host->get_extension != nullptr) {
        const auto* tail = static_cast<const clap_host_tail_t*>(host->get_extension(host, CLAP_EXT_TAIL));
        if (tail != nullptr && tail->changed != nullptr) hostTail = tail;
    }
    return true;
}

bool Plugin::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept {
    if (active) return false;
    float rate = 0.0f;
    if (!rateToFloat(sampleRate, &rate)) return false;
    // Block bounds as the interface defines them.
    if (minFrames < 1 || minFrames > maxFrames || maxFrames > static_cast<uint32_t>(INT32_MAX)) return false;
    effect.setSampleRate(rate);
    effect.activate();
    toldTail = tail();
    active = true;
    return true;
}

void Plugin::deactivate() noexcept {
    effect.deactivate();
    active = false;
}

// Processing needs nothing set up beyond activation.
bool Plugin::startProcessing() noexcept { return active; }

void Plugin::stopProcessing() noexcept {}

void Plugin::reset() noexcept { effect.reset(); }

int32_t Plugin::process(const clap_process_t* data) noexcept {
    if (data == nullptr) return CLAP_PROCESS_ERROR;
    EventChanges changes(data->in_events);
    // Any count runs in full, also one beyond the max_frames of the activation.
    const uint32_t frames = data->frames_count;

    const clap_audio_buffer_t* input =
        data->audio_inputs_count >= 1 && data->audio_inputs != nullptr ? &data->audio_inputs[0] : nullptr;
    clap_audio_buffer_t* output =
        data->audio_outputs_count >= 1 && data->audio_outputs != nullptr ? &data->audio_outputs[0] : nullptr;

    bool ok = true;
    if (input != nullptr && output != nullptr && channels64(*input) != nullptr && channels64(*output) != nullptr) {
        effect.process(channels64(*input), channels64(*output), frames, changes);
        output->constant_mask = 0;
    } else if (input != nullptr && output != nullptr && channels32(*input) != nullptr &&
               channels32(*output) != nullptr) {
        effect.process(channels32(*input), channels32(*output), frames, changes);
        output->constant_mask = 0;
    } else {
        // No usable pair of buffers: the parameter changes still apply (a block of 0 frames).
        effect.process(static_cast<const float* const*>(nullptr), nullptr, 0u, changes);
        ok = frames == 0;
    }
    // A plain load first: the exchange (a locked instruction) only after a state load.
    const bool loaded = tailChangedByLoad.load(std::memory_order_relaxed) &&
                        tailChangedByLoad.exchange(false, std::memory_order_acq_rel);
    if (changes.changesApplied() > 0 || loaded) tailMayHaveChanged();
    return ok ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR;
}

const void* Plugin::extension(const char* id) const noexcept {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kTail;
    return nullptr;
}

bool Plugin::paramValue(clap_id id, double* value) const noexcept {
    int32_t index = 0;
    if (value == nullptr || !indexOfId(id, &index)) return false;
    *value = effect.parameter(index);
    return true;
}

void Plugin::applyEvents(const clap_input_events_t* in) noexcept {
    EventChanges changes(in);
    ParameterChange change{};
    while (changes.next(change)) effect.setParameter(change.index, change.value);
}

void Plugin::flush(const clap_input_events_t* in) noexcept {
    applyEvents(in);
    // Only an active instance flushes on the audio thread, from where the host may be told.
    if (active) tailMayHaveChanged();
}

bool Plugin::save(const clap_ostream_t* stream) const noexcept {
    if (stream == nullptr || stream->write == nullptr) return false;
    unsigned char bytes[kStateSize];
    effect.saveState(bytes);
    uint64_t done = 0;
    while (done < sizeof bytes) {
        const int64_t wrote = stream->write(stream, bytes + done, sizeof bytes - done);
        // A write of nothing is not defined by the interface: taken as a failure, so that
        // the loop cannot run for ever.
        if (wrote <= 0 || static_cast<uint64_t>(wrote) > sizeof bytes - done) return false;
        done += static_cast<uint64_t>(wrote);
    }
    return true;
}

bool Plugin::load(const clap_istream_t* stream) noexcept {
    if (stream == nullptr || stream->read == nullptr) return false;
    unsigned char bytes[kStateSize];
    uint64_t done = 0;
    while (done < sizeof bytes) {
        const int64_t got = stream->read(stream, bytes + done, sizeof bytes - done);
        if (got == 0) break;  // end of the stream
        if (got < 0 || static_cast<uint64_t>(got) > sizeof bytes - done) return false;
        done += static_cast<uint64_t>(got);
    }
    // A short stream changes nothing.
    if (!effect.restoreState(bytes, static_cast<std::size_t>(done))) return false;
    tailChangedByLoad.store(true, std::memory_order_release);
    return true;
}

uint32_t Plugin::tail() const noexcept { return tailFrames(effect.values(), effect.sampleRate()); }

void Plugin::tailMayHaveChanged() noexcept {
    if (hostTail == nullptr) return;
    const uint32_t now = tail();
    if (now == toldTail) return;
    toldTail = now;
    hostTail->changed(host);
}

const clap_plugin_t* createPlugin(const clap_host_t* host) noexcept {
    if (host == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
    // Every byte starts at zero, as for the VST 2.4 instance.
    Plugin* plugin = createInstance<Plugin>(host);
    return plugin != nullptr ? plugin->table() : nullptr;
}

}  // namespace halvenor::clap

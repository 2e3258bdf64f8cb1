// libFuzzer target for the CLAP adapter: the input bytes are read as a sequence of host calls
// (activation with any rate and block bounds, process calls with event lists and buffers of any
// shape, flush, state save and load through streams that cut, fail or lie, the parameter and
// other extensions, destroy and create again) and replayed against the plug-in reached through
// clap_entry, as a host reaches it in the .clap file. The event lists hold events of every kind,
// declared sizes smaller or larger than the event, frames out of order, past the block or
// huge, unknown parameter ids and values such as NaN, infinities and 1e300.
//
// Every block handed to the plug-in is a heap block of exactly its size (an event of its
// declared size, a text of its capacity, a channel of its frames, an array of its channel
// count), so AddressSanitizer catches a read or write past it. It traps when process answers a
// status that is not one of the interface's, when a text that was answered true lacks its zero
// within the capacity, when a state save to a stream that takes every byte is not 12 bytes
// answered true, when save or load answers true through a stream that failed or lied, and when a
// load of 12 bytes of values within 0..1 from an honest stream answers false. Built with
// HALVENOR_FUZZ_REQUIRE_FINITE, it also traps when an instance that was only ever fed samples
// within -1..1 gives a non-finite sample, or when a parameter reads outside 0..1.
//
// Input layout: one byte chooses the call, the bytes after it give its arguments (see the cases
// below and make-corpus.py); when the input runs out, every further read is 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "clap_abi.h"
#include "fuzz_input.h"
#include "description.h"

extern "C" const clap_plugin_entry_t clap_entry;

namespace {

using halvenor::fuzz::finding;
using halvenor::fuzz::Input;
using halvenor::fuzz::readStreamBytes;

#ifdef HALVENOR_FUZZ_REQUIRE_FINITE
constexpr bool kRequireFinite = true;
#else
constexpr bool kRequireFinite = false;
#endif

volatile unsigned char gSink;

// ---- the host -------------------------------------------------------------------------------

struct Host {
    clap_host_t table{};
    clap_host_tail_t tail{};
    bool offerTail = true;
    unsigned tailChanges = 0;
};

const void* CLAP_ABI hostExtension(const clap_host_t* host, const char* id) {
    auto* self = static_cast<Host*>(host->host_data);
    if (id != nullptr && std::strcmp(id, CLAP_EXT_TAIL) == 0 && self->offerTail) return &self->tail;
    return nullptr;
}
void CLAP_ABI hostNothing(const clap_host_t*) {}
void CLAP_ABI hostTailChanged(const clap_host_t* host) { ++static_cast<Host*>(host->host_data)->tailChanges; }

// ---- event lists ----------------------------------------------------------------------------

// A list of events, each in a heap block of its declared size (at least a header). size() may
// claim more events than there are; get() answers null past the real ones and for gaps.
struct EventList {
    clap_input_events_t table{};
    std::vector<std::unique_ptr<unsigned char[]>> events;
    uint32_t claimed = 0;
};

uint32_t CLAP_ABI listSize(const clap_input_events_t* list) { return static_cast<const EventList*>(list->ctx)->claimed; }

const clap_event_header_t* CLAP_ABI listGet(const clap_input_events_t* list, uint32_t index) {
    const auto* self = static_cast<const EventList*>(list->ctx);
    if (index >= self->events.size() || self->events[index] == nullptr) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(self->events[index].get());
}

bool CLAP_ABI pushAccept(const clap_output_events_t*, const clap_event_header_t*) { return true; }
bool CLAP_ABI pushRefuse(const clap_output_events_t*, const clap_event_header_t*) { return false; }

// One event as its bytes: the kind of event, its declared size and its frame come from the input.
std::unique_ptr<unsigned char[]> makeEvent(Input& in, uint32_t frames, uint32_t& lastTime) {
    union {
        clap_event_header_t header;
        clap_event_param_value_t value;
        clap_event_param_mod_t mod;
        clap_event_param_gesture_t gesture;
        clap_event_transport_t transport;
        unsigned char bytes[sizeof(clap_event_transport_t) + 64];
    } e;
    std::memset(&e, 0, sizeof e);
    const uint8_t kind = in.u8();
    std::size_t size = sizeof(clap_event_param_value_t);
    if (kind < 150) {
        e.header.type = CLAP_EVENT_PARAM_VALUE;
    } else if (kind < 175) {
        e.header.type = CLAP_EVENT_PARAM_MOD;
        size = sizeof(clap_event_param_mod_t);
    } else if (kind < 190) {
        e.header.type = kind & 1 ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
        size = sizeof(clap_event_param_gesture_t);
    } else if (kind < 200) {
        e.header.type = CLAP_EVENT_TRANSPORT;
        size = sizeof(clap_event_transport_t);
    } else {
        e.header.type = in.u16();  // notes, MIDI, or a type of no one's
        size = sizeof(clap_event_header_t) + in.u8() % 48;
    }
    // Now and then another event space, or flags.
    const uint8_t space = in.u8();
    e.header.space_id = space < 230 ? CLAP_CORE_EVENT_SPACE_ID : static_cast<uint16_t>(space);
    e.header.flags = space & 3;
    // The declared size: mostly right, sometimes short (down to the header) or long.
    const uint8_t sizing = in.u8();
    if (sizing >= 200 && sizing < 230)
        size = sizeof(clap_event_header_t) + (size - sizeof(clap_event_header_t)) * (sizing - 200) / 30;
    else if (sizing >= 230)
        size += sizing - 229;
    e.header.size = static_cast<uint32_t>(size);
    // The frame: in order, anywhere in the block, at its end or past it, or any 32-bit value.
    const uint8_t timing = in.u8();
    uint32_t time = 0;
    if (timing < 120)
        time = lastTime + timing % 8;
    else if (timing < 200)
        time = frames == 0 ? 0 : in.u16() % frames;
    else if (timing < 240)
        time = frames + timing % 4;
    else
        time = in.u32();
    lastTime = time;
    e.header.time = time;
    // The parameter: mostly one of ours, sometimes one past them, none or any id.
    const uint8_t id = in.u8();
    const clap_id paramId = id < 220 ? id % 3 : id < 235 ? 3 : id < 245 ? CLAP_INVALID_ID : in.u32();
    const double value = in.anyDouble();
    switch (e.header.type) {
        case CLAP_EVENT_PARAM_VALUE:
            e.value.param_id = paramId;
            e.value.note_id = -1;
            e.value.port_index = e.value.channel = e.value.key = -1;
            e.value.value = value;
            break;
        case CLAP_EVENT_PARAM_MOD:
            e.mod.param_id = paramId;
            e.mod.note_id = -1;
            e.mod.amount = value;
            break;
        case CLAP_EVENT_PARAM_GESTURE_BEGIN:
        case CLAP_EVENT_PARAM_GESTURE_END:
            e.gesture.param_id = paramId;
            break;
        case CLAP_EVENT_TRANSPORT:
            e.transport.tempo = value;
            break;
        default:
            break;
    }
    std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
    std::memcpy(block.get(), e.bytes, size < sizeof e.bytes ? size : sizeof e.bytes);
    if (size > sizeof e.bytes) std::memset(block.get() + sizeof e.bytes, 0, size - sizeof e.bytes);
    return block;
}

// Fills list from the input; the table is set up so that the plug-in may be handed it.
void makeEvents(Input& in, uint32_t frames, EventList& list) {
    list.table.ctx = &list;
    list.table.size = listSize;
    list.table.get = listGet;
    const uint8_t shape = in.u8();
    const uint32_t count = shape % 24;
    uint32_t lastTime = 0;
    for (uint32_t i = 0; i < count; ++i) {
        list.events.push_back(makeEvent(in, frames, lastTime));
        // Now and then a gap the list answers null for.
        if ((shape & 0xE0) == 0xE0 && i % 3 == 1) list.events.back().reset();
    }
    // Mostly the true count; sometimes more than there are.
    list.claimed = shape >= 0xC0 && shape < 0xE0 ? count + (shape & 7) : count;
}

// The event list argument: a list, null, or a list without its functions.
const clap_input_events_t* eventsArgument(Input& in, uint32_t frames, EventList& list) {
    makeEvents(in, frames, list);
    switch (in.u8() % 16) {
        case 0: return nullptr;
        case 1: list.table.size = nullptr; break;
        case 2: list.table.get = nullptr; break;
        default: break;
    }
    return &list.table;
}

// ---- streams --------------------------------------------------------------------------------

// How a stream behaves: it moves at most `chunk` bytes a call, fails (or answers 0) at byte
// `stopAt`, or answers more bytes than it was asked for.
struct StreamPlan {
    enum Kind : uint8_t { kHonest, kFails, kAnswersZero, kOverstates } kind = kHonest;
    uint64_t chunk = 0;   // 0: any amount
    uint64_t stopAt = 0;  // for kFails and kAnswersZero

    static StreamPlan read(Input& in) {
        StreamPlan plan;
        const uint8_t k = in.u8();
        plan.kind = k < 170 ? kHonest : k < 200 ? kFails : k < 225 ? kAnswersZero : kOverstates;
        plan.chunk = in.u8() % 8;
        plan.stopAt = in.u8() % 16;
        return plan;
    }
    // What a call asking for `asked` bytes at position at, of which `available` are there,
    // answers: false when the call fails.
    bool next(uint64_t at, uint64_t asked, uint64_t available, int64_t* moved, bool* lie) const {
        *lie = false;
        const uint64_t size = asked < available ? asked : available;
        uint64_t n = chunk == 0 || chunk > size ? size : chunk;
        if ((kind == kFails || kind == kAnswersZero) && at + n > stopAt) {
            if (at >= stopAt) {
                *moved = kind == kFails ? -1 : 0;
                return kind != kFails;
            }
            n = stopAt - at;
        }
        *moved = static_cast<int64_t>(n);
        if (kind == kOverstates && n > 0) {
            *moved = static_cast<int64_t>(asked + 1);
            *lie = true;
        }
        return true;
    }
};

struct OutStream {
    clap_ostream_t table{};
    StreamPlan plan;
    std::vector<unsigned char> bytes;
    unsigned calls = 0;
    bool failedOrLied = false;
};

int64_t CLAP_ABI streamWrite(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
    auto* self = static_cast<OutStream*>(stream->ctx);
    if (++self->calls > 1000) finding();  // a save that never ends
    int64_t moved = 0;
    bool lie = false;
    if (!self->plan.next(self->bytes.size(), size, size, &moved, &lie) || moved <= 0 || lie) self->failedOrLied = true;
    const uint64_t take = moved > 0 && !lie ? static_cast<uint64_t>(moved) : 0;
    const auto* from = static_cast<const unsigned char*>(buffer);
    self->bytes.insert(self->bytes.end(), from, from + take);
    return moved;
}

struct InStream {
    clap_istream_t table{};
    StreamPlan plan;
    std::vector<unsigned char> bytes;
    bool endless = false;  // the stream never ends: its bytes repeat
    uint64_t at = 0;
    unsigned calls = 0;
    bool failedOrLied = false;
};

int64_t CLAP_ABI streamRead(const clap_istream_t* stream, void* buffer, uint64_t size) {
    auto* self = static_cast<InStream*>(stream->ctx);
    if (++self->calls > 1000) finding();  // a load that never ends
    const uint64_t left = self->endless ? UINT64_MAX : self->bytes.size() - self->at;
    int64_t moved = 0;
    bool lie = false;
    if (!self->plan.next(self->at, size, left, &moved, &lie)) {
        self->failedOrLied = true;
        return moved;
    }
    if (lie) self->failedOrLied = true;
    const uint64_t take = lie || moved < 0 ? 0 : static_cast<uint64_t>(moved);
    auto* to = static_cast<unsigned char*>(buffer);
    for (uint64_t i = 0; i < take; ++i)
        to[i] = self->bytes.empty() ? 0 : self->bytes[(self->at + i) % self->bytes.size()];
    self->at += take;
    return moved;
}

// ---- buffers --------------------------------------------------------------------------------

// One audio port's channels in one or both sample sizes, each channel a heap block of exactly
// its frames, each channel array exactly its channel count.
template <typename Sample>
struct Channels {
    std::vector<std::unique_ptr<Sample[]>> data;
    std::unique_ptr<Sample*[]> pointers;

    Sample** make(uint32_t count, std::size_t frames) {
        pointers.reset(new Sample*[count == 0 ? 1 : count]);
        for (uint32_t c = 0; c < count; ++c) {
            data.emplace_back(new Sample[frames == 0 ? 1 : frames]());
            pointers[c] = data.back().get();
        }
        return count == 0 ? nullptr : pointers.get();
    }
};

// The channels of one port (its clap_audio_buffer_t lies in the array handed to the plug-in).
struct PortChannels {
    Channels<float> f;
    Channels<double> d;
};

template <typename Sample>
bool allFinite(Sample* const* channels, uint32_t count, std::size_t frames) {
    for (uint32_t c = 0; c < count; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            if (!std::isfinite(channels[c][i])) return false;
    return true;
}

// ---- the session ----------------------------------------------------------------------------

struct Session {
    Host host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_tail_t* tail = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    // Only samples within -1..1 went in since the instance was made or reset.
    bool bounded = true;
    int64_t steadyTime = 0;

    void open(bool offerTail) {
        host.table.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
        host.table.host_data = &host;
        host.table.name = "fuzz";
        host.table.vendor = host.table.url = host.table.version = "";
        host.table.get_extension = hostExtension;
        host.table.request_restart = host.table.request_process = host.table.request_callback = hostNothing;
        host.tail.changed = hostTailChanged;
        host.offerTail = offerTail;
        const auto* factory =
            static_cast<const clap_plugin_factory_t*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (factory == nullptr) finding();
        plugin = factory->create_plugin(factory, &host.table, halvenor::kClapId);
        if (plugin == nullptr || !plugin->init(plugin)) finding();
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        ports = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
        tail = static_cast<const clap_plugin_tail_t*>(plugin->get_extension(plugin, CLAP_EXT_TAIL));
        latency = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
        if (params == nullptr || state == nullptr || ports == nullptr || tail == nullptr || latency == nullptr)
            finding();
        bounded = true;
    }
    void close() {
        if (plugin != nullptr) plugin->destroy(plugin);
        plugin = nullptr;
    }

    void checkValues() {
        if (!kRequireFinite) return;
        for (clap_id id = 0; id < 3; ++id) {
            double v = -1.0;
            if (!params->get_value(plugin, id, &v) || !(v >= 0.0 && v <= 1.0)) finding();
        }
    }

    // A frame bound for activate: mostly small, sometimes 0 or any 32-bit value.
    static uint32_t frameBound(Input& in) {
        const uint8_t k = in.u8();
        if (k < 200) return 1u + k % 64 * 64;
        if (k < 220) return 0;
        return in.u32();
    }

    void activate(Input& in) {
        const double rate = in.anyDouble();
        const uint32_t minFrames = frameBound(in);
        const uint32_t maxFrames = frameBound(in);
        plugin->activate(plugin, rate, minFrames, maxFrames);
    }

    void process(Input& in, std::size_t& frameBudget) {
        const uint8_t shape = in.u8();
        const uint16_t asked = in.u16();
        // A block within the budget, its buffers exactly as long. Any count runs in full, also
        // one beyond the activation's max_frames, so the buffers always hold what is asked.
        const uint32_t frames = static_cast<uint32_t>(std::min<std::size_t>(asked % 600, frameBudget));
        const std::size_t allocated = frames;
        frameBudget -= allocated;
        const bool doubles = (shape & 1) != 0;
        const bool both = (shape & 2) != 0 && (shape & 4) != 0;
        const bool inPlace = (shape & 8) != 0;
        const uint8_t layout = in.u8();
        const uint32_t inputCount = layout % 8 < 6 ? 1 : layout % 8 == 6 ? 0 : 2;
        const uint32_t outputCount = layout / 8 % 8 < 6 ? 1 : layout / 8 % 8 == 6 ? 0 : 2;
        const uint32_t channelCount = layout >= 0xE0 ? (layout & 3) == 2 ? 3 : layout & 3 : 2;
        const uint8_t signal = in.u8();
        uint32_t noise = in.u32() | 1u;

        // The arrays of ports are exactly their counts long.
        std::unique_ptr<clap_audio_buffer_t[]> inputs(new clap_audio_buffer_t[inputCount == 0 ? 1 : inputCount]());
        std::unique_ptr<clap_audio_buffer_t[]> outputs(new clap_audio_buffer_t[outputCount == 0 ? 1 : outputCount]());
        std::unique_ptr<PortChannels[]> inChannels(new PortChannels[inputCount == 0 ? 1 : inputCount]);
        std::unique_ptr<PortChannels[]> outChannels(new PortChannels[outputCount == 0 ? 1 : outputCount]);
        bool signalBounded = true;
        for (uint32_t p = 0; p < inputCount; ++p) {
            clap_audio_buffer_t& port = inputs[p];
            port.channel_count = channelCount;
            if (!doubles || both) port.data32 = inChannels[p].f.make(channelCount, allocated);
            if (doubles || both) port.data64 = inChannels[p].d.make(channelCount, allocated);
            for (uint32_t c = 0; c < channelCount; ++c) {
                if (port.data32 != nullptr)
                    signalBounded &= halvenor::fuzz::fillSignal(port.data32[c], allocated, signal, noise);
                if (port.data64 != nullptr)
                    signalBounded &= halvenor::fuzz::fillSignal(port.data64[c], allocated, signal, noise);
            }
        }
        for (uint32_t p = 0; p < outputCount; ++p) {
            clap_audio_buffer_t& port = outputs[p];
            port.channel_count = channelCount;
            port.constant_mask = ~uint64_t{0};
            if (inPlace && p < inputCount) {
                port.data32 = inputs[p].data32;
                port.data64 = inputs[p].data64;
                continue;
            }
            if (!doubles || both) port.data32 = outChannels[p].f.make(channelCount, allocated);
            if (doubles || both) port.data64 = outChannels[p].d.make(channelCount, allocated);
        }

        EventList events;
        clap_output_events_t out{};
        out.try_push = (shape & 0x10) != 0 ? pushRefuse : pushAccept;
        clap_event_transport_t transport{};
        transport.header.size = sizeof transport;
        transport.header.type = CLAP_EVENT_TRANSPORT;
        transport.tempo = 120.0;

        clap_process_t data{};
        data.steady_time = (shape & 0x20) != 0 ? -1 : steadyTime;
        data.frames_count = frames;
        data.transport = (shape & 0x40) != 0 ? &transport : nullptr;
        data.audio_inputs = inputCount == 0 && (shape & 0x80) != 0 ? nullptr : inputs.get();
        data.audio_outputs = outputCount == 0 && (shape & 0x80) != 0 ? nullptr : outputs.get();
        data.audio_inputs_count = inputCount;
        data.audio_outputs_count = outputCount;
        data.in_events = eventsArgument(in, frames, events);
        data.out_events = (layout & 0x40) != 0 && (layout & 0x80) != 0 ? nullptr : &out;
        steadyTime += allocated;

        const int32_t status = plugin->process(plugin, &data);
        if (status < CLAP_PROCESS_ERROR || status > CLAP_PROCESS_SLEEP) finding();
        bounded = bounded && signalBounded;
        for (uint32_t p = 0; p < outputCount; ++p) {
            const clap_audio_buffer_t& b = outputs[p];
            if (kRequireFinite && bounded && allocated == frames) {
                if (b.data32 != nullptr && !allFinite(b.data32, channelCount, allocated)) finding();
                if (b.data64 != nullptr && !allFinite(b.data64, channelCount, allocated)) finding();
            }
            for (uint32_t c = 0; c < channelCount && allocated > 0; ++c)
                if (b.data32 != nullptr) gSink = static_cast<unsigned char>(b.data32[c][allocated - 1] != 0.0f);
        }
        checkValues();
    }

    void flush(Input& in) {
        EventList events;
        clap_output_events_t out{};
        out.try_push = pushAccept;
        const clap_input_events_t* list = eventsArgument(in, 0, events);
        params->flush(plugin, list, (in.u8() & 1) != 0 ? &out : nullptr);
        checkValues();
    }

    void save(Input& in) {
        OutStream stream;
        stream.plan = StreamPlan::read(in);
        stream.table.ctx = &stream;
        stream.table.write = streamWrite;
        const bool saved = state->save(plugin, &stream.table);
        if (saved && (stream.failedOrLied || stream.bytes.size() != 12)) finding();
        if (!saved && !stream.failedOrLied) finding();
    }

    void load(Input& in) {
        InStream stream;
        stream.plan = StreamPlan::read(in);
        stream.endless = readStreamBytes(in, stream.bytes);
        stream.table.ctx = &stream;
        stream.table.read = streamRead;
        const bool loaded = state->load(plugin, (in.u8() % 32) == 0 ? nullptr : &stream.table);
        if (loaded && (stream.failedOrLied || stream.at < 12)) finding();
        // An honest stream that held 12 bytes of values within 0..1 loads.
        if (!loaded && !stream.failedOrLied && stream.at >= 12 && halvenor::fuzz::plainState(stream.bytes)) finding();
        checkValues();
    }

    void parameterCalls(Input& in) {
        const uint8_t pick = in.u8();
        const uint8_t idByte = in.u8();
        const clap_id id = idByte < 200 ? idByte % 5 : idByte < 230 ? CLAP_INVALID_ID : in.u32();
        switch (pick % 4) {
            case 0: {
                std::unique_ptr<double> value(new double(0.0));
                const bool known = params->get_value(plugin, id, (pick & 0x80) != 0 ? nullptr : value.get());
                if (known && id >= 3) finding();
                break;
            }
            case 1: {
                const uint32_t capacity = in.u8() % 80;
                std::unique_ptr<char[]> text(new char[capacity == 0 ? 1 : capacity]);
                std::memset(text.get(), 'x', capacity == 0 ? 1 : capacity);
                const bool written = params->value_to_text(plugin, id, in.anyDouble(), text.get(), capacity);
                if (written) {
                    if (capacity == 0 || std::memchr(text.get(), '\0', capacity) == nullptr) finding();
                    for (const char* c = text.get(); *c != '\0'; ++c) gSink = static_cast<unsigned char>(*c);
                }
                break;
            }
            case 2: {
                const std::size_t length = in.u8() % 40;
                std::unique_ptr<char[]> text(new char[length + 1]);
                for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(1 + in.u8() % 255);
                text[length] = '\0';
                std::unique_ptr<double> value(new double(-7.0));
                if (params->text_to_value(plugin, id, text.get(), value.get())) {
                    if (id >= 3) finding();
                    if (kRequireFinite && !(*value >= 0.0 && *value <= 1.0)) finding();
                }
                break;
            }
            default: {
                std::unique_ptr<clap_param_info_t> info(new clap_param_info_t);
                const bool known = params->get_info(plugin, id, info.get());
                if (known != (id < 3)) finding();
                if (known && std::memchr(info->name, '\0', sizeof info->name) == nullptr) finding();
                break;
            }
        }
    }

    void otherCalls(Input& in) {
        const uint8_t pick = in.u8();
        switch (pick % 5) {
            case 0:
                gSink = static_cast<unsigned char>(tail->get(plugin));
                break;
            case 1:
                if (latency->get(plugin) != 0) finding();
                break;
            case 2: {
                std::unique_ptr<clap_audio_port_info_t> info(new clap_audio_port_info_t);
                const uint32_t index = (pick & 0x80) != 0 ? in.u32() : pick / 8 % 3;
                ports->get(plugin, index, (pick & 0x40) != 0, (pick & 0x20) != 0 ? nullptr : info.get());
                gSink = static_cast<unsigned char>(ports->count(plugin, (pick & 0x40) != 0));
                break;
            }
            case 3: {
                const std::size_t length = in.u8() % 24;
                std::unique_ptr<char[]> id(new char[length + 1]);
                for (std::size_t i = 0; i < length; ++i) id[i] = static_cast<char>(1 + in.u8() % 255);
                id[length] = '\0';
                gSink = static_cast<unsigned char>(plugin->get_extension(plugin, (pick & 0x80) != 0 ? nullptr : id.get()) != nullptr);
                break;
            }
            default:
                plugin->on_main_thread(plugin);
                plugin->init(plugin);  // again: a wrapper may do this
                break;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    Session session;
    session.open(true);
    std::size_t frameBudget = 8192;
    for (int step = 0; step < 300 && !in.done(); ++step) {
        switch (in.u8() % 12) {
            case 0: session.activate(in); break;
            case 1: session.plugin->deactivate(session.plugin); break;
            case 2: session.plugin->start_processing(session.plugin); break;
            case 3: session.plugin->stop_processing(session.plugin); break;
            case 4:
                session.plugin->reset(session.plugin);
                session.bounded = true;
                break;
            case 5: session.process(in, frameBudget); break;
            case 6: session.flush(in); break;
            case 7: session.save(in); break;
            case 8: session.load(in); break;
            case 9: session.parameterCalls(in); break;
            case 10: session.otherCalls(in); break;
            default:
                session.close();
                session.open((in.u8() & 1) != 0);
                break;
        }
    }
    session.close();
    return 0;
}

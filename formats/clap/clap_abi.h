// Our own definitions of the CLAP binary interface (version 1.2), as far as a stereo effect and a
// small host need them: the entry, the plug-in factory, the instance and host tables, process
// data and events, and the extensions audio-ports, params, state, latency and tail. The names
// are the interface's own, because binary compatibility is about them; the layouts are pinned
// below with static_assert for Linux x86-64, Windows x86-64 and Windows i386.
//
// Every function pointer uses the C calling convention (__cdecl on Windows, the platform's C
// default elsewhere). Usable from the plug-in and from hosts such as the test host.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) || defined(__CYGWIN__)
// The convention belongs to every function pointer's type: on Windows i386 a caller and a callee
// that disagree on who pops the arguments would corrupt the stack. Cygwin gets its own test
// because its compilers do not define _WIN32 by default.
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif

extern "C" {

// An id is a stable number the plug-in picks, not a position in a list. The params table uses
// both: get_info takes an index, get_value an id.
typedef uint32_t clap_id;
// All 32 bits set, 4294967295, so no port or parameter may use this number as its id.
static const clap_id CLAP_INVALID_ID = UINT32_MAX;

// Both sizes count the terminating zero. The arrays sit inside the info structs, so changing one
// moves the members behind it: in clap_audio_port_info_t, name starts at 4 and flags follows at 4
// + 256 = 260.
enum { CLAP_NAME_SIZE = 256, CLAP_PATH_SIZE = 1024 };

// Twelve bytes with 4-byte alignment. Where it leads a table of pointers, a 64-bit build pads it
// to 16 and a 32-bit one puts the first pointer directly at 12.
struct clap_version_t {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

enum { CLAP_VERSION_MAJOR = 1, CLAP_VERSION_MINOR = 2, CLAP_VERSION_REVISION = 10 };

// Versions 0.x were pre-release: only a major version of 1 or more is compatible.
inline bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

// Declared ahead because the tables refer to one another: the factory's functions take a host and
// return a plug-in, and the plug-in's process takes a clap_process_t, all defined further down.
struct clap_host_t;
struct clap_plugin_t;
struct clap_process_t;

// ---------------------------------------------------------------------------------------------
// Entry and factory

struct clap_plugin_entry_t {
    clap_version_t clap_version;
    // Must succeed before get_factory is used, and is balanced by deinit.
    bool(CLAP_ABI* init)(const char* plugin_path);
    void(CLAP_ABI* deinit)(void);
    // The result is untyped: the id passed in decides which table the caller may cast it to, and
    // null means there is no such factory.
    const void*(CLAP_ABI* get_factory)(const char* factory_id);
};

// Ids are compared by their characters, not by address, since host and plug-in are separate
// binaries with their own copies of the literal.
#define CLAP_PLUGIN_FACTORY_ID "clap.plugin-factory"

// Holds pointers, not text, so the strings and the features array must stay alive as long as a
// host may read the descriptor.
struct clap_plugin_descriptor_t {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated
};

// Discovery runs from get_plugin_count through get_plugin_descriptor for each index below the
// count to create_plugin, which takes the descriptor's id rather than its index. The table has no
// context member; each function gets the table itself.
struct clap_plugin_factory_t {
    uint32_t(CLAP_ABI* get_plugin_count)(const clap_plugin_factory_t* factory);
    const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(const clap_plugin_factory_t* factory,
                                                                    uint32_t index);
    const clap_plugin_t*(CLAP_ABI* create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                                  const char* plugin_id);
};

// ---------------------------------------------------------------------------------------------
// Instance and host

struct clap_plugin_t {
    const clap_plugin_descriptor_t* desc;
    // For the plug-in's own use: the functions receive just the clap_plugin_t and reach their
    // object through this pointer.
    void* plugin_data;
    // Called once after create_plugin and before the other functions. After false, the host's
    // remaining step is destroy.
    bool(CLAP_ABI* init)(const clap_plugin_t* plugin);
    void(CLAP_ABI* destroy)(const clap_plugin_t* plugin);
    // The place to allocate: it gives the sample rate and the largest block, which frames_count in
    // process may not exceed. The order is activate, start_processing, process repeatedly,
    // stop_processing, deactivate.
    bool(CLAP_ABI* activate)(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                             uint32_t max_frames_count);
    void(CLAP_ABI* deactivate)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* start_processing)(const clap_plugin_t* plugin);
    void(CLAP_ABI* stop_processing)(const clap_plugin_t* plugin);
    void(CLAP_ABI* reset)(const clap_plugin_t* plugin);
    // Returns one of the CLAP_PROCESS_ values, as int32_t because the size of an unscoped enum is
    // left to the compiler.
    int32_t(CLAP_ABI* process)(const clap_plugin_t* plugin, const clap_process_t* process);
    const void*(CLAP_ABI* get_extension)(const clap_plugin_t* plugin, const char* id);
    // The answer to the host's request_callback, by which work can move from the audio thread to
    // the main thread.
    void(CLAP_ABI* on_main_thread)(const clap_plugin_t* plugin);
};

struct clap_host_t {
    clap_version_t clap_version;
    // The host's counterpart of plugin_data: a plug-in passes the clap_host_t back unchanged and
    // leaves this pointer alone.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void*(CLAP_ABI* get_extension)(const clap_host_t* host, const char* extension_id);
    // These three are requests: the host acts on them later, so the caller must not expect the
    // effect on return.
    void(CLAP_ABI* request_restart)(const clap_host_t* host);
    void(CLAP_ABI* request_process)(const clap_host_t* host);
    void(CLAP_ABI* request_callback)(const clap_host_t* host);
};

// ---------------------------------------------------------------------------------------------
// Events

enum { CLAP_CORE_EVENT_SPACE_ID = 0 };
enum { CLAP_EVENT_IS_LIVE = 1, CLAP_EVENT_DONT_RECORD = 2 };
// These numbers are stored in the header's 16-bit type and have this meaning only when space_id is
// CLAP_CORE_EVENT_SPACE_ID; in another space the same number is a different event.
enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// The first member of every event struct here, so a pointer to the header is also a pointer to the
// event. Check space_id and type before casting to the full struct.
struct clap_event_header_t {
    // Lets a receiver copy or skip an event whose type it does not know.
    uint32_t size;  // of the whole event, header included
    uint32_t time;  // frame within the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

struct clap_event_param_value_t {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in gave in clap_param_info_t, as a shortcut to the parameter. It can be
    // null, and then param_id has to do the lookup.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // Needs 8-byte alignment, so padding follows key: on 64-bit targets key ends at 42 and value
    // starts at 48, on the 32-bit ones 34 and 40.
    double value;
};

// Laid out like clap_event_param_value_t, with amount in place of value; header.type tells them
// apart. The amount is an offset on top of the parameter's value, which itself stays as it was.
struct clap_event_param_mod_t {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
};

struct clap_event_param_gesture_t {
    clap_event_header_t header;
    clap_id param_id;
};

struct clap_event_transport_t {
    clap_event_header_t header;
    uint32_t flags;
    // Fixed point, with 2^31 units to the beat: 1.5 beats is 3221225472. The positions in seconds
    // use the same factor.
    int64_t song_pos_beats;
    int64_t song_pos_seconds;
    double tempo;
    double tempo_inc;
    int64_t loop_start_beats;
    int64_t loop_end_beats;
    int64_t loop_start_seconds;
    int64_t loop_end_seconds;
    int64_t bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

// A list seen through functions: the host keeps its own storage behind ctx, and the reader calls
// get for indexes from 0 to size - 1.
struct clap_input_events_t {
    void* ctx;
    uint32_t(CLAP_ABI* size)(const clap_input_events_t* list);
    const clap_event_header_t*(CLAP_ABI* get)(const clap_input_events_t* list, uint32_t index);
};

struct clap_output_events_t {
    void* ctx;
    // False means the event was not taken, for instance because the list is full, so the caller
    // must not count on its delivery.
    bool(CLAP_ABI* try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---------------------------------------------------------------------------------------------
// Processing

enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

struct clap_audio_buffer_t {
    // One pointer per channel, in one of two sample formats: a block uses either data32 or data64.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit k is set when channel k holds one value throughout the block: 3 marks both channels of a
    // stereo buffer. It is a hint; the samples must be filled in all the same.
    uint64_t constant_mask;
};

struct clap_process_t {
    int64_t steady_time;
    uint32_t frames_count;
    // Null when the host has no transport to report, so test it before reading tempo or position.
    const clap_event_transport_t* transport;
    // The const covers the buffer structs, not the samples: data32 still leads to writable floats,
    // and with in-place processing they may be the output's memory.
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

// ---------------------------------------------------------------------------------------------
// Plug-in extensions

#define CLAP_EXT_AUDIO_PORTS "clap.audio-ports"
// The string given to get_extension selects the table type of the pointer it returns; this one
// stands for clap_plugin_params_t on the plug-in's side and clap_host_params_t on the host's.
#define CLAP_EXT_PARAMS "clap.params"
#define CLAP_EXT_STATE "clap.state"
#define CLAP_EXT_LATENCY "clap.latency"
#define CLAP_EXT_TAIL "clap.tail"
#define CLAP_EXT_THREAD_CHECK "clap.thread-check"
#define CLAP_EXT_LOG "clap.log"

#define CLAP_PORT_MONO "mono"
#define CLAP_PORT_STEREO "stereo"

// Separate bits, combined in clap_audio_port_info_t::flags: a main port that takes doubles has 1 |
// 2 = 3.
enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 2,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 4,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 8,
};

struct clap_audio_port_info_t {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // The id of the port on the other side that may share its buffers with this one, or
    // CLAP_INVALID_ID for none.
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports_t {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

// The positions are fixed by the interface, so the unnamed bits 11 to 14 must not be closed up.
// The last flag, 1 << 16, needs more than 16 bits, which the uint32_t flags member provides.
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};

struct clap_param_info_t {
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params_t {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool(CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // Writes at most out_buffer_capacity bytes, the terminating zero included.
    bool(CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                                  char* out_buffer, uint32_t out_buffer_capacity);
    bool(CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                                  double* out_value);
    // Carries parameter events while no process call is there to do so; it must not run at the
    // same time as process.
    void(CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                          const clap_output_events_t* out);
};

// A read may return fewer bytes than asked for, so a loader repeats it until it has everything, or
// gets 0 or a negative result. Writing to clap_ostream_t needs the same loop.
struct clap_istream_t {
    void* ctx;
    // > 0: bytes read; 0: end of the stream; < 0: error.
    int64_t(CLAP_ABI* read)(const clap_istream_t* stream, void* buffer, uint64_t size);
};

struct clap_ostream_t {
    void* ctx;
    // Bytes written; < 0: error.
    int64_t(CLAP_ABI* write)(const clap_ostream_t* stream, const void* buffer, uint64_t size);
};

struct clap_plugin_state_t {
    bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool(CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

struct clap_plugin_latency_t {
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
};

// A tail of INT32_MAX or more means an infinite tail.
struct clap_plugin_tail_t {
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
};

// ---------------------------------------------------------------------------------------------
// Host extensions the plug-in may use

struct clap_host_latency_t {
    void(CLAP_ABI* changed)(const clap_host_t* host);
};

struct clap_host_tail_t {
    void(CLAP_ABI* changed)(const clap_host_t* host);
};

struct clap_host_thread_check_t {
    bool(CLAP_ABI* is_main_thread)(const clap_host_t* host);
    bool(CLAP_ABI* is_audio_thread)(const clap_host_t* host);
};

// Bits again, passed together in the flags of rescan.
enum { CLAP_PARAM_RESCAN_VALUES = 1, CLAP_PARAM_RESCAN_TEXT = 2, CLAP_PARAM_RESCAN_INFO = 4, CLAP_PARAM_RESCAN_ALL = 8 };

struct clap_host_params_t {
    void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
    void(CLAP_ABI* clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
    void(CLAP_ABI* request_flush)(const clap_host_t* host);
};

struct clap_host_state_t {
    void(CLAP_ABI* mark_dirty)(const clap_host_t* host);
};

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// The measured layouts: offsets and sizes for the three targets. Pointer-only tables are one
// pointer per member without padding, so their size alone pins them.

namespace clap_layout {

// Pointer size alone chooses the column, which is enough because the #error below turns away
// targets that fit neither.
constexpr bool k64 = sizeof(void*) == 8;
constexpr std::size_t P = sizeof(void*);

// Evaluated at compile time inside the static_asserts, with the 64-bit figure first: pick<16,
// 12>() is 16 on x86-64 and 12 on Windows i386.
template <std::size_t x64, std::size_t i386>
constexpr std::size_t pick() {
    return k64 ? x64 : i386;
}

}  // namespace clap_layout

// The 64-bit column holds for x86-64 and aarch64 (LP64, 8-byte alignment of 64-bit members);
// the 32-bit one for Windows i386 and for 32-bit ARM's EABI, which both align 64-bit members to
// 8 bytes (Linux i386 aligns them to 4 and is not laid out here).
#if !(defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || \
      (defined(__arm__) && defined(__ARM_EABI__)) || \
      (defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))))
#error "the CLAP layouts are pinned for x86-64, aarch64, 32-bit ARM (EABI) and Windows i386 only"
#endif

// The # operator puts the type's name into the message, so a failed assertion says which struct
// moved.
#define CLAP_PIN_SIZE(type, x64, i386) \
    static_assert(sizeof(type) == clap_layout::pick<x64, i386>(), "size of " #type)
#define CLAP_PIN_ALIGN(type, x64, i386) \
    static_assert(alignof(type) == clap_layout::pick<x64, i386>(), "alignment of " #type)
#define CLAP_PIN_AT(type, member, x64, i386) \
    static_assert(offsetof(type, member) == clap_layout::pick<x64, i386>(), "offset of " #type "::" #member)

static_assert(sizeof(bool) == 1 && sizeof(double) == 8 && alignof(double) == 8, "scalar types");
// The condition both columns rest on. With 4-byte alignment, constant_mask would still fall at 16
// in the 32-bit clap_audio_buffer_t, but structs such as clap_param_info_t would lose their
// padding.
static_assert(alignof(int64_t) == 8 && alignof(uint64_t) == 8, "64-bit integers are 8-aligned");

CLAP_PIN_SIZE(clap_version_t, 12, 12);
CLAP_PIN_ALIGN(clap_version_t, 4, 4);

// Version 12, padding 4 and three 8-byte pointers make 40; on 32-bit targets 12 + 3 * 4 = 24.
CLAP_PIN_SIZE(clap_plugin_entry_t, 40, 24);
CLAP_PIN_AT(clap_plugin_entry_t, init, 16, 12);
CLAP_PIN_AT(clap_plugin_entry_t, deinit, 24, 16);
CLAP_PIN_AT(clap_plugin_entry_t, get_factory, 32, 20);

CLAP_PIN_SIZE(clap_plugin_descriptor_t, 88, 48);
CLAP_PIN_AT(clap_plugin_descriptor_t, id, 16, 12);
CLAP_PIN_AT(clap_plugin_descriptor_t, name, 24, 16);
CLAP_PIN_AT(clap_plugin_descriptor_t, vendor, 32, 20);
CLAP_PIN_AT(clap_plugin_descriptor_t, url, 40, 24);
CLAP_PIN_AT(clap_plugin_descriptor_t, manual_url, 48, 28);
CLAP_PIN_AT(clap_plugin_descriptor_t, support_url, 56, 32);
CLAP_PIN_AT(clap_plugin_descriptor_t, version, 64, 36);
CLAP_PIN_AT(clap_plugin_descriptor_t, description, 72, 40);
CLAP_PIN_AT(clap_plugin_descriptor_t, features, 80, 44);

CLAP_PIN_SIZE(clap_host_t, 88, 48);
CLAP_PIN_AT(clap_host_t, host_data, 16, 12);
CLAP_PIN_AT(clap_host_t, name, 24, 16);
CLAP_PIN_AT(clap_host_t, vendor, 32, 20);
CLAP_PIN_AT(clap_host_t, url, 40, 24);
CLAP_PIN_AT(clap_host_t, version, 48, 28);
CLAP_PIN_AT(clap_host_t, get_extension, 56, 32);
CLAP_PIN_AT(clap_host_t, request_restart, 64, 36);
CLAP_PIN_AT(clap_host_t, request_process, 72, 40);
CLAP_PIN_AT(clap_host_t, request_callback, 80, 44);

CLAP_PIN_SIZE(clap_plugin_factory_t, 24, 12);
// Twelve pointers, 12 * 8 = 96 or 12 * 4 = 48. Size cannot reveal two members swapped, so a few
// offsets are pinned as well: process is the tenth member, at 9 * 8 = 72.
CLAP_PIN_SIZE(clap_plugin_t, 96, 48);
CLAP_PIN_AT(clap_plugin_t, plugin_data, 8, 4);
CLAP_PIN_AT(clap_plugin_t, process, 72, 36);
CLAP_PIN_AT(clap_plugin_t, on_main_thread, 88, 44);
CLAP_PIN_SIZE(clap_input_events_t, 24, 12);
CLAP_PIN_SIZE(clap_output_events_t, 16, 8);
CLAP_PIN_SIZE(clap_istream_t, 16, 8);
CLAP_PIN_SIZE(clap_ostream_t, 16, 8);
CLAP_PIN_SIZE(clap_plugin_audio_ports_t, 16, 8);
CLAP_PIN_SIZE(clap_plugin_params_t, 48, 24);
CLAP_PIN_SIZE(clap_plugin_state_t, 16, 8);
CLAP_PIN_SIZE(clap_plugin_latency_t, 8, 4);
CLAP_PIN_SIZE(clap_plugin_tail_t, 8, 4);
CLAP_PIN_SIZE(clap_host_latency_t, 8, 4);
CLAP_PIN_SIZE(clap_host_tail_t, 8, 4);
CLAP_PIN_SIZE(clap_host_thread_check_t, 16, 8);
CLAP_PIN_SIZE(clap_host_params_t, 24, 12);
CLAP_PIN_SIZE(clap_host_state_t, 8, 4);

CLAP_PIN_SIZE(clap_process_t, 64, 40);
CLAP_PIN_ALIGN(clap_process_t, 8, 8);
CLAP_PIN_AT(clap_process_t, steady_time, 0, 0);
CLAP_PIN_AT(clap_process_t, frames_count, 8, 8);
// frames_count ends at 12; an 8-byte pointer skips to 16, a 4-byte one follows directly.
CLAP_PIN_AT(clap_process_t, transport, 16, 12);
CLAP_PIN_AT(clap_process_t, audio_inputs, 24, 16);
CLAP_PIN_AT(clap_process_t, audio_outputs, 32, 20);
CLAP_PIN_AT(clap_process_t, audio_inputs_count, 40, 24);
CLAP_PIN_AT(clap_process_t, audio_outputs_count, 44, 28);
CLAP_PIN_AT(clap_process_t, in_events, 48, 32);
CLAP_PIN_AT(clap_process_t, out_events, 56, 36);

CLAP_PIN_SIZE(clap_audio_buffer_t, 32, 24);
CLAP_PIN_ALIGN(clap_audio_buffer_t, 8, 8);
CLAP_PIN_AT(clap_audio_buffer_t, data32, 0, 0);
CLAP_PIN_AT(clap_audio_buffer_t, data64, 8, 4);
CLAP_PIN_AT(clap_audio_buffer_t, channel_count, 16, 8);
CLAP_PIN_AT(clap_audio_buffer_t, latency, 20, 12);
CLAP_PIN_AT(clap_audio_buffer_t, constant_mask, 24, 16);

CLAP_PIN_SIZE(clap_event_header_t, 16, 16);
CLAP_PIN_ALIGN(clap_event_header_t, 4, 4);
CLAP_PIN_AT(clap_event_header_t, time, 4, 4);
CLAP_PIN_AT(clap_event_header_t, space_id, 8, 8);
CLAP_PIN_AT(clap_event_header_t, type, 10, 10);
CLAP_PIN_AT(clap_event_header_t, flags, 12, 12);

CLAP_PIN_SIZE(clap_event_param_value_t, 56, 48);
CLAP_PIN_ALIGN(clap_event_param_value_t, 8, 8);
CLAP_PIN_AT(clap_event_param_value_t, param_id, 16, 16);
CLAP_PIN_AT(clap_event_param_value_t, cookie, 24, 20);
CLAP_PIN_AT(clap_event_param_value_t, note_id, 32, 24);
CLAP_PIN_AT(clap_event_param_value_t, port_index, 36, 28);
CLAP_PIN_AT(clap_event_param_value_t, channel, 38, 30);
CLAP_PIN_AT(clap_event_param_value_t, key, 40, 32);
CLAP_PIN_AT(clap_event_param_value_t, value, 48, 40);

CLAP_PIN_SIZE(clap_event_param_mod_t, 56, 48);
CLAP_PIN_AT(clap_event_param_mod_t, amount, 48, 40);

// No pointer and no 64-bit member, so 16 + 4 = 20 everywhere, without tail padding.
CLAP_PIN_SIZE(clap_event_param_gesture_t, 20, 20);
CLAP_PIN_AT(clap_event_param_gesture_t, param_id, 16, 16);

// The same in both columns, as the struct has no pointers: flags ends at 20, and 4 bytes of
// padding bring the first int64_t to 24.
CLAP_PIN_SIZE(clap_event_transport_t, 104, 104);
CLAP_PIN_ALIGN(clap_event_transport_t, 8, 8);
CLAP_PIN_AT(clap_event_transport_t, flags, 16, 16);
CLAP_PIN_AT(clap_event_transport_t, song_pos_beats, 24, 24);
CLAP_PIN_AT(clap_event_transport_t, song_pos_seconds, 32, 32);
CLAP_PIN_AT(clap_event_transport_t, tempo, 40, 40);
CLAP_PIN_AT(clap_event_transport_t, tempo_inc, 48, 48);
CLAP_PIN_AT(clap_event_transport_t, loop_start_beats, 56, 56);
CLAP_PIN_AT(clap_event_transport_t, loop_end_beats, 64, 64);
CLAP_PIN_AT(clap_event_transport_t, loop_start_seconds, 72, 72);
CLAP_PIN_AT(clap_event_transport_t, loop_end_seconds, 80, 80);
CLAP_PIN_AT(clap_event_transport_t, bar_start, 88, 88);
CLAP_PIN_AT(clap_event_transport_t, bar_number, 96, 96);
CLAP_PIN_AT(clap_event_transport_t, tsig_num, 100, 100);
CLAP_PIN_AT(clap_event_transport_t, tsig_denom, 102, 102);

// The 64-bit size includes 4 bytes before port_type (268 to 272) and 4 at the end (284 to 288);
// the 32-bit layout has neither.
CLAP_PIN_SIZE(clap_audio_port_info_t, 288, 276);
CLAP_PIN_AT(clap_audio_port_info_t, name, 4, 4);
CLAP_PIN_AT(clap_audio_port_info_t, flags, 260, 260);
CLAP_PIN_AT(clap_audio_port_info_t, channel_count, 264, 264);
CLAP_PIN_AT(clap_audio_port_info_t, port_type, 272, 268);
CLAP_PIN_AT(clap_audio_port_info_t, in_place_pair, 280, 272);

// Equal sizes by way of padding: module ends at 272 + 1024 = 1296 on 64-bit targets and at 268 +
// 1024 = 1292 on 32-bit ones, where 4 bytes bring min_value to 1296 too.
CLAP_PIN_SIZE(clap_param_info_t, 1320, 1320);
CLAP_PIN_ALIGN(clap_param_info_t, 8, 8);
CLAP_PIN_AT(clap_param_info_t, flags, 4, 4);
CLAP_PIN_AT(clap_param_info_t, cookie, 8, 8);
CLAP_PIN_AT(clap_param_info_t, name, 16, 12);
CLAP_PIN_AT(clap_param_info_t, module, 272, 268);
CLAP_PIN_AT(clap_param_info_t, min_value, 1296, 1296);
CLAP_PIN_AT(clap_param_info_t, max_value, 1304, 1304);
CLAP_PIN_AT(clap_param_info_t, default_value, 1312, 1312);

#undef CLAP_PIN_SIZE
#undef CLAP_PIN_ALIGN
#undef CLAP_PIN_AT

// A small CLAP host: loads a .clap file, provides the host table, and drives one instance
// through the interface only (the entry, the factory, the instance table and its extensions).
//
// ClapLibrary : the file loaded as support's ModuleFile, the version check, init/deinit.
// Host        : the clap_host_t with the tail and thread-check extensions; counts the calls
//               the plug-in makes to it.
// Instance    : one plug-in instance: life cycle, parameters, state, blocks with events.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clap_abi.h"
#include "fresh_thread.h"
#include "module_file.h"

namespace halvenor::claphost {

class ClapLibrary {
public:
    // Loads the file, checks the entry's version and calls init with the path. On failure
    // ok() is false and error() tells why. On Windows a path starting with '/' is taken as a
    // path on wine's Z: drive, so tests can pass build paths.
    explicit ClapLibrary(const std::string& path);
    ~ClapLibrary();  // deinit and unload; destroy every instance first
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;

    bool ok() const { return entry_ != nullptr; }
    const std::string& error() const { return error_; }
    const clap_plugin_entry_t* entry() const { return entry_; }
    const clap_plugin_factory_t* factory() const;

private:
    support::ModuleFile module_;
    const clap_plugin_entry_t* entry_ = nullptr;
    std::string error_;
};

class Host {
public:
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const clap_host_t* table() const { return &host_; }

    int tailChangedCalls() const { return tailChanged_; }
    // Host functions called on a thread their rules do not allow.
    int wrongThreadCalls() const { return wrongThread_; }

private:
    static const void* CLAP_ABI getExtension(const clap_host_t* host, const char* id);
    static void CLAP_ABI requestRestart(const clap_host_t* host);
    static void CLAP_ABI requestProcess(const clap_host_t* host);
    static void CLAP_ABI requestCallback(const clap_host_t* host);
    static void CLAP_ABI tailChanged(const clap_host_t* host);
    static bool CLAP_ABI isMainThread(const clap_host_t* host);
    static bool CLAP_ABI isAudioThread(const clap_host_t* host);

    clap_host_t host_;
    std::thread::id mainThread_;  // the creating thread counts as the main thread
    int tailChanged_ = 0;
    int wrongThread_ = 0;
    static const clap_host_tail_t kTail;
    static const clap_host_thread_check_t kThreadCheck;
};

// One parameter change at a frame of a block.
struct ParamEvent {
    uint32_t frame;
    clap_id id;
    double value;
};

// An input event list over parameter-value events (optionally with other events mixed in,
// which the plug-in must skip).
class EventList {
public:
    explicit EventList(const std::vector<ParamEvent>& events = {}, bool withForeignEvents = false);
    const clap_input_events_t* table() const { return &list_; }

private:
    static uint32_t CLAP_ABI size(const clap_input_events_t* list);
    static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* list, uint32_t index);

    std::vector<clap_event_param_value_t> values_;
    std::vector<clap_event_param_gesture_t> gestures_;
    std::vector<clap_event_param_value_t> foreign_;
    std::vector<const clap_event_header_t*> order_;
    clap_input_events_t list_;
};

// An output list that takes every event.
class OutputList {
public:
    OutputList();
    const clap_output_events_t* table() const { return &list_; }
    std::size_t pushed() const { return pushed_; }

private:
    static bool CLAP_ABI tryPush(const clap_output_events_t* list, const clap_event_header_t* event);
    clap_output_events_t list_;
    std::size_t pushed_ = 0;
};

// Streams over memory. Each transfer moves at most `step` bytes; the input stream fails (-1)
// once `failAt` bytes have been read, the output stream once `failAt` bytes have been written.
class OutStream {
public:
    explicit OutStream(uint64_t step = UINT64_MAX, uint64_t failAt = UINT64_MAX);
    const clap_ostream_t* table() const { return &stream_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    static int64_t CLAP_ABI write(const clap_ostream_t* stream, const void* buffer, uint64_t size);
    clap_ostream_t stream_;
    std::vector<unsigned char> bytes_;
    uint64_t step_, failAt_;
};

class InStream {
public:
    explicit InStream(std::vector<unsigned char> bytes, uint64_t step = UINT64_MAX, uint64_t failAt = UINT64_MAX);
    const clap_istream_t* table() const { return &stream_; }
    uint64_t consumed() const { return position_; }

private:
    static int64_t CLAP_ABI read(const clap_istream_t* stream, void* buffer, uint64_t size);
    clap_istream_t stream_;
    std::vector<unsigned char> bytes_;
    uint64_t position_ = 0;
    uint64_t step_, failAt_;
};

class Instance {
public:
    // create_plugin with the effect's id (or another), then nothing else. Null when the
    // factory answers null.
    static std::unique_ptr<Instance> create(const ClapLibrary& library, Host& host, const char* id = nullptr);
    // Stops, deactivates and destroys, as far as needed.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    bool init();
    bool activate(double rate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool start();
    void stop();
    void reset();
    // Destroys now (stopping and deactivating first if needed); the instance is gone after.
    void destroy();
    bool active() const { return active_; }
    bool processing() const { return processing_; }

    const clap_plugin_audio_ports_t* ports() const;
    const clap_plugin_params_t* params() const;
    const clap_plugin_state_t* state() const;
    const clap_plugin_latency_t* latency() const;
    const clap_plugin_tail_t* tail() const;

    double value(clap_id id) const;
    std::string text(clap_id id, double value) const;
    // save into a fresh stream; empty when save answers false.
    std::vector<unsigned char> saveState() const;
    bool loadState(const std::vector<unsigned char>& bytes, uint64_t step = UINT64_MAX,
                   uint64_t failAt = UINT64_MAX);
    // flush with these events (no audio).
    void flush(const std::vector<ParamEvent>& events);

    // One block. in/out point at two channels each (the same pointers for in-place).
    int32_t process(uint32_t frames, float** in, float** out, const std::vector<ParamEvent>& events = {});
    int32_t process(uint32_t frames, double** in, double** out, const std::vector<ParamEvent>& events = {});
    int32_t processData(const clap_process_t& data);

private:
    Instance(const clap_plugin_t* plugin) : plugin_(plugin) {}
    template <class Sample>
    int32_t run(uint32_t frames, Sample** in, Sample** out, const std::vector<ParamEvent>& events);

    const clap_plugin_t* plugin_;
    bool active_ = false;
    bool processing_ = false;
    int64_t steadyTime_ = 0;
};

using support::onFreshThread;

}  // namespace halvenor::claphost

/*
 * Loads a CLAP file and plays the host to it: ClapLibrary opens the entry, Instance::create takes
 * a plug-in from its factory with the Host's table, and Instance passes on the life-cycle calls.
 * The tables given to the plug-in are plain C structs, so each host object stores its own address
 * in ctx or host_data and its static callbacks cast that back. An object must therefore stay in
 * place while its table is in use, and the Host and the library must outlive their instances. The
 * order of calls is init, activate, start, process, stop, deactivate, destroy.
 */
#include "clap_host.h"

#include <algorithm>
#include <cstring>

#include "description.h"

namespace halvenor::claphost {

// ---------------------------------------------------------------------------------------------
// ClapLibrary

ClapLibrary::ClapLibrary(const std::string& path) : module_(path) {
    if (!module_.ok()) {
        error_ = module_.error();
        return;
    }
    const auto* entry = static_cast<const clap_plugin_entry_t*>(module_.data("clap_entry"));
    if (entry == nullptr) {
        error_ = "no clap_entry in " + module_.path();
        return;
    }
    if (!clap_version_is_compatible(entry->clap_version)) {
        error_ = "incompatible CLAP version";
        return;
    }
    if (entry->init == nullptr || !entry->init(module_.path().c_str())) {
        error_ = "init failed";
        return;
    }
    // Set only once init has succeeded, so the destructor never calls deinit for a failed init,
    // and factory() answers null for a library that did not load.
    entry_ = entry;
}

ClapLibrary::~ClapLibrary() {
    // module_ is a member and is destroyed after this body, so deinit still runs with the module
    // object alive.
    if (entry_ != nullptr) entry_->deinit();
}

const clap_plugin_factory_t* ClapLibrary::factory() const {
    if (entry_ == nullptr) return nullptr;
    return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// ---------------------------------------------------------------------------------------------
// Host

const clap_host_tail_t Host::kTail = {Host::tailChanged};
const clap_host_thread_check_t Host::kThreadCheck = {Host::isMainThread, Host::isAudioThread};

// The constructing thread becomes the main thread, so a Host has to be made on the thread that
// calls the plug-in; on another one both thread checks would answer false.
Host::Host() : mainThread_(std::this_thread::get_id()) {
    host_.clap_version = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};
    host_.host_data = this;
    host_.name = "halvenor-clap-host";
    host_.vendor = "Quillmere";
    host_.url = "";
    host_.version = "1.0.0";
    host_.get_extension = getExtension;
    host_.request_restart = requestRestart;
    host_.request_process = requestProcess;
    host_.request_callback = requestCallback;
}

// A null answer is how CLAP says that the host lacks an extension, so a plug-in sees only the tail
// and thread-check tables here.
const void* CLAP_ABI Host::getExtension(const clap_host_t*, const char* id) {
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kTail;
    if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &kThreadCheck;
    return nullptr;
}

// The three requests are accepted and dropped: an instance is restarted or processed only when the
// test itself calls it.
void CLAP_ABI Host::requestRestart(const clap_host_t*) {}
void CLAP_ABI Host::requestProcess(const clap_host_t*) {}
void CLAP_ABI Host::requestCallback(const clap_host_t*) {}

void CLAP_ABI Host::tailChanged(const clap_host_t* host) { ++static_cast<Host*>(host->host_data)->tailChanged_; }

// This host runs the audio role on the main thread: every thread check answers for both.
bool CLAP_ABI Host::isMainThread(const clap_host_t* host) {
    return std::this_thread::get_id() == static_cast<Host*>(host->host_data)->mainThread_;
}
bool CLAP_ABI Host::isAudioThread(const clap_host_t* host) { return isMainThread(host); }

// ---------------------------------------------------------------------------------------------
// Event lists and streams

EventList::EventList(const std::vector<ParamEvent>& events, bool withForeignEvents) {
    // The events keep the order they are given in. CLAP wants a list sorted by time, and nothing
    // here sorts it, so the caller passes the frames in ascending order.
    for (const ParamEvent& e : events) {
        clap_event_param_value_t v{};
        v.header.size = sizeof v;
        v.header.time = e.frame;
        v.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        v.header.type = CLAP_EVENT_PARAM_VALUE;
        v.header.flags = 0;
        v.param_id = e.id;
        // The cookie is optional in CLAP; with null the plug-in has to find the parameter by its
        // id.
        v.cookie = nullptr;
        // In these four fields -1 is CLAP's wildcard, so the value is for the whole plug-in and
        // not for one note, port, channel or key.
        v.note_id = -1;
        v.port_index = -1;
        v.channel = -1;
        v.key = -1;
        v.value = e.value;
        values_.push_back(v);
    }
    if (withForeignEvents) {
        // A gesture, a value event of another space and a modulation: all to be skipped.
        for (const ParamEvent& e : events) {
            clap_event_param_gesture_t g{};
            g.header = {sizeof g, e.frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
            g.param_id = e.id;
            gestures_.push_back(g);
            // front() is there because this loop body runs only when events, and so values_, has
            // an element. The copies keep the first event's parameter id and take only the frame
            // from e.
            clap_event_param_value_t other = values_.front();
            other.header.time = e.frame;
            other.header.space_id = 7;
            other.value = 0.123;
            foreign_.push_back(other);
            // The modulation event has the same layout as the value event, with its amount where
            // the value is, so 0.123 becomes the amount. A plug-in that wrongly applied either
            // copy would move the parameter.
            other.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            other.header.type = CLAP_EVENT_PARAM_MOD;
            foreign_.push_back(other);
        }
    }
    // The pointers are gathered in a second pass because push_back can move the elements of the
    // vectors while they grow. Foreign events come before the value of the same index and share
    // its frame, which keeps the list in time order: value 1 follows gestures_[1], foreign_[2] and
    // foreign_[3].
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (withForeignEvents) {
            order_.push_back(&gestures_[i].header);
            order_.push_back(&foreign_[2 * i].header);
            order_.push_back(&foreign_[2 * i + 1].header);
        }
        order_.push_back(&values_[i].header);
    }
    list_.ctx = this;
    list_.size = size;
    list_.get = get;
}

uint32_t CLAP_ABI EventList::size(const clap_input_events_t* list) {
    return static_cast<uint32_t>(static_cast<EventList*>(list->ctx)->order_.size());
}

const clap_event_header_t* CLAP_ABI EventList::get(const clap_input_events_t* list, uint32_t index) {
    const auto& order = static_cast<EventList*>(list->ctx)->order_;
    // An index past the end gets null instead of reading outside the vector.
    return index < order.size() ? order[index] : nullptr;
}

OutputList::OutputList() {
    list_.ctx = this;
    list_.try_push = tryPush;
}

// The event is counted and not kept, and the answer is true, so the plug-in never sees a full
// queue.
bool CLAP_ABI OutputList::tryPush(const clap_output_events_t* list, const clap_event_header_t*) {
    ++static_cast<OutputList*>(list->ctx)->pushed_;
    return true;
}

OutStream::OutStream(uint64_t step, uint64_t failAt) : step_(step), failAt_(failAt) {
    stream_.ctx = this;
    stream_.write = write;
}

// Takes at most step_ bytes a call and fails once failAt_ bytes are in, which makes the plug-in
// cope with short writes and errors. With a step of 5 and failAt 8, a 12-byte state is taken as 5,
// then 3, then -1.
int64_t CLAP_ABI OutStream::write(const clap_ostream_t* stream, const void* buffer, uint64_t size) {
    auto* self = static_cast<OutStream*>(stream->ctx);
    if (self->bytes_.size() >= self->failAt_) return -1;
    const uint64_t n = std::min({size, self->step_, self->failAt_ - self->bytes_.size()});
    const auto* p = static_cast<const unsigned char*>(buffer);
    self->bytes_.insert(self->bytes_.end(), p, p + n);
    return static_cast<int64_t>(n);
}

InStream::InStream(std::vector<unsigned char> bytes, uint64_t step, uint64_t failAt)
    : bytes_(std::move(bytes)), step_(step), failAt_(failAt) {
    stream_.ctx = this;
    stream_.read = read;
}

// The failure point is tested before the end of the data: 12 bytes with a step of 5 and a later
// failAt read as 5, 5, 2 and then 0 for the end, but with failAt 12 the last answer is -1.
int64_t CLAP_ABI InStream::read(const clap_istream_t* stream, void* buffer, uint64_t size) {
    auto* self = static_cast<InStream*>(stream->ctx);
    if (self->position_ >= self->failAt_) return -1;
    const uint64_t left = self->bytes_.size() - self->position_;
    const uint64_t n = std::min({size, self->step_, left, self->failAt_ - self->position_});
    // With nothing left to copy the call is skipped, since an empty vector's data() may be null.
    if (n > 0) std::memcpy(buffer, self->bytes_.data() + self->position_, static_cast<std::size_t>(n));
    self->position_ += n;
    return static_cast<int64_t>(n);
}

// ---------------------------------------------------------------------------------------------
// Instance

std::unique_ptr<Instance> Instance::create(const ClapLibrary& library, Host& host, const char* id) {
    const clap_plugin_factory_t* factory = library.factory();
    if (factory == nullptr) return nullptr;
    // A null id stands for the plug-in's own kClapId; another id lets a test see what the factory
    // does with it.
    const clap_plugin_t* plugin = factory->create_plugin(factory, host.table(), id != nullptr ? id : kClapId);
    if (plugin == nullptr) return nullptr;
    return std::unique_ptr<Instance>(new Instance(plugin));
}

Instance::~Instance() { destroy(); }

bool Instance::init() { return plugin_->init(plugin_); }

bool Instance::activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
    // A refused activation leaves active_ false, so destroy() will not deactivate a plug-in that
    // never became active.
    active_ = plugin_->activate(plugin_, rate, minFrames, maxFrames);
    return active_;
}

void Instance::deactivate() {
    // CLAP wants processing stopped before deactivation, so a caller may go straight to
    // deactivate() or destroy() from any state.
    if (processing_) stop();
    plugin_->deactivate(plugin_);
    active_ = false;
}

bool Instance::start() {
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void Instance::stop() {
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

void Instance::reset() { plugin_->reset(plugin_); }

// Clearing plugin_ makes a second call do nothing, so an explicit destroy() and the destructor
// together destroy the plug-in once. The other methods use plugin_ unchecked and must not follow
// it.
void Instance::destroy() {
    if (plugin_ == nullptr) return;
    if (active_) deactivate();
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
}

// This and the getters below ask the plug-in anew each time and give null for an extension it does
// not offer. value, text, flush, saveState and loadState call straight through the result, so they
// need a plug-in with params or state.
const clap_plugin_audio_ports_t* Instance::ports() const {
    return static_cast<const clap_plugin_audio_ports_t*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
}
const clap_plugin_params_t* Instance::params() const {
    return static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
}
const clap_plugin_state_t* Instance::state() const {
    return static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
}
const clap_plugin_latency_t* Instance::latency() const {
    return static_cast<const clap_plugin_latency_t*>(plugin_->get_extension(plugin_, CLAP_EXT_LATENCY));
}
const clap_plugin_tail_t* Instance::tail() const {
    return static_cast<const clap_plugin_tail_t*>(plugin_->get_extension(plugin_, CLAP_EXT_TAIL));
}

// An answer of -1.0 stands for an id the plug-in refused.
double Instance::value(clap_id id) const {
    double v = -1.0;
    if (!params()->get_value(plugin_, id, &v)) return -1.0;
    return v;
}

std::string Instance::text(clap_id id, double value) const {
    char buffer[CLAP_NAME_SIZE];
    // Filling with a non-zero byte means that a text left without its terminator shows up with
    // trailing 'U' characters; strnlen then stops at the end of the buffer.
    std::memset(buffer, 0x55, sizeof buffer);
    if (!params()->value_to_text(plugin_, id, value, buffer, sizeof buffer)) return "<false>";
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// A failed save gives an empty vector, even if the plug-in had already written some bytes.
std::vector<unsigned char> Instance::saveState() const {
    OutStream stream;
    if (!state()->save(plugin_, stream.table())) return {};
    return stream.bytes();
}

bool Instance::loadState(const std::vector<unsigned char>& bytes, uint64_t step, uint64_t failAt) {
    InStream stream(bytes, step, failAt);
    return state()->load(plugin_, stream.table());
}

// Hands over parameter changes without any audio; events the plug-in sends back are counted by out
// and go with it.
void Instance::flush(const std::vector<ParamEvent>& events) {
    EventList in(events);
    OutputList out;
    params()->flush(plugin_, in.table(), out.table());
}

// Builds one block with a stereo input and a stereo output port. Both event lists are locals, so
// their tables are valid only until the process call returns.
template <class Sample>
int32_t Instance::run(uint32_t frames, Sample** in, Sample** out, const std::vector<ParamEvent>& events) {
    EventList inEvents(events);
    OutputList outEvents;
    clap_audio_buffer_t input{}, output{};
    // The choice has to be made at compile time, as a float** does not convert to data64. The
    // pointer not chosen stays null from the initialisation, which tells the plug-in the sample
    // type.
    if constexpr (sizeof(Sample) == sizeof(double)) {
        input.data64 = in;
        output.data64 = out;
    } else {
        input.data32 = in;
        output.data32 = out;
    }
    input.channel_count = output.channel_count = 2;
    clap_process_t data{};
    data.steady_time = steadyTime_;
    data.frames_count = frames;
    data.transport = nullptr;
    data.audio_inputs = &input;
    data.audio_outputs = &output;
    data.audio_inputs_count = 1;
    data.audio_outputs_count = 1;
    data.in_events = inEvents.table();
    data.out_events = outEvents.table();
    // data already holds the block's start, so this moves the clock for the next one: after a
    // block of 333 frames the next steady_time is 333 higher, and a block of 0 leaves it alone.
    steadyTime_ += frames;
    return processData(data);
}

int32_t Instance::process(uint32_t frames, float** in, float** out, const std::vector<ParamEvent>& events) {
    return run(frames, in, out, events);
}

int32_t Instance::process(uint32_t frames, double** in, double** out, const std::vector<ParamEvent>& events) {
    return run(frames, in, out, events);
}

// Passes the caller's structure on as it is, so a test can build unusual blocks; steadyTime_ does
// not move when this is called directly.
int32_t Instance::processData(const clap_process_t& data) { return plugin_->process(plugin_, &data); }

}  // namespace halvenor::claphost

/*
 * Plays the host's part towards a VST 3 plug-in, from finding the binary in a bundle to driving an
 * instance. A Module gives the factory, createInstance draws the three faces of an Instance from
 * it, and startUp takes them as far as processing. shutDown leads back, after which releaseAll
 * gives up the references, all while the module is still loaded. The streams and queues keep their
 * data in memory and follow the interface's result codes, so the plug-in can use them as it would
 * a real host's.
 */
#include "host_objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace halvenor::vst3host {

namespace {

// The folder's name without its last extension: "/b/My.Plug.vst3/" gives "My.Plug". Trailing
// separators go first, or the name after the last one would be empty.
std::string stemOf(const std::string& bundle) {
    std::string path = bundle;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// Builds the path without checking that it exists: on 64-bit x86 Linux "/p/Fx.vst3" gives
// "/p/Fx.vst3/Contents/x86_64-linux/Fx.so".
std::string bundleBinary(const std::string& bundle) {
    std::string path = bundle;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
#ifdef _WIN32
    // The pointer size of this build decides, as a process can load only binaries of its own
    // width.
    const char* arch = sizeof(void*) == 8 ? "x86_64-win" : "x86-win";
    return path + "/Contents/" + arch + "/" + stemOf(bundle) + ".vst3";
#else
    // The folder of this machine as uname -m names it.
#if defined(__aarch64__)
    const char* arch = "aarch64-linux";
#elif defined(__arm__)
    const char* arch = "armv7l-linux";
#elif defined(__i386__)
    const char* arch = "i386-linux";
#else
    // Also the answer for any machine not tested for above.
    const char* arch = "x86_64-linux";
#endif
    return path + "/Contents/" + arch + "/" + stemOf(bundle) + ".so";
#endif
}

// Each early return leaves entered false, which keeps ok() false and stops the destructor from
// calling an exit function whose entry never ran.
Module::Module(const std::string& bundle) : file(bundleBinary(bundle)) {
    if (!file.ok()) {
        message = file.error();
        return;
    }
    getFactory = file.function<GetPluginFactoryProc>("GetPluginFactory");
    if (getFactory == nullptr) {
        message = "no GetPluginFactory in " + file.path();
        return;
    }
#ifdef _WIN32
    auto init = file.function<InitDllProc>("InitDll");
    // InitDll is optional, so a missing one counts as success.
    entered = init == nullptr || init();
#else
    auto init = file.function<ModuleEntryProc>("ModuleEntry");
    // ModuleEntry is required here, and it receives the handle of the loaded library.
    entered = init != nullptr && init(file.handle());
#endif
    if (!entered) message = "the module's entry refused or is missing";
}

// The exit function runs in the destructor's body, before the file member is destroyed, so its
// code is still loaded.
Module::~Module() {
    if (!entered) return;
#ifdef _WIN32
    if (auto exit = file.function<ExitDllProc>("ExitDll")) exit();
#else
    if (auto exit = file.function<ModuleExitProc>("ModuleExit")) exit();
#endif
}

// Reaching the end is no error: the call answers kResultOk with fewer bytes than asked for, or
// with 0.
tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead != nullptr) *numBytesRead = 0;
    if (failReads) return kInternalError;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    // Capping the position at the size keeps the unsigned subtraction from wrapping after a seek
    // past the end. With 10 bytes, position 8 and 4 asked for, n is 2; at position 15 it is 0.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(numBytes), data.size() - std::min(position, data.size()));
    if (chunk > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(chunk));
    if (n > 0) std::memcpy(buffer, data.data() + position, n);
    position += n;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

// Overwrites from the position on and grows the data when needed.
tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    const auto* p = static_cast<const unsigned char*>(buffer);
    // A gap left by seeking past the end is filled with zeros: 4 bytes, position 6 and a write of
    // 2 give 8 bytes, of which numbers 4 and 5 are zero.
    if (data.size() < position + static_cast<std::size_t>(numBytes)) data.resize(position + static_cast<std::size_t>(numBytes));
    std::memcpy(data.data() + position, p, static_cast<std::size_t>(numBytes));
    position += static_cast<std::size_t>(numBytes);
    if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
    return kResultOk;
}

// A refused seek leaves the position alone. Targets past the end are allowed, as read and write
// both handle them; with 10 bytes, kSeekEnd and -3 lead to 7.
tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == kSeekCur) base = static_cast<int64>(position);
    else if (mode == kSeekEnd) base = static_cast<int64>(data.size());
    else if (mode != kSeekSet) return kInvalidArgument;
    const int64 target = base + pos;
    if (target < 0) return kInvalidArgument;
    position = static_cast<std::size_t>(target);
    if (result != nullptr) *result = target;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64>(position);
    return kResultOk;
}

// On a bad index or a null pointer neither output is written.
tresult ParamQueue::getPoint(int32 index, int32* sampleOffset, ParamValue* value) {
    if (index < 0 || index >= static_cast<int32>(points.size()) || sampleOffset == nullptr || value == nullptr)
        return kResultFalse;
    *sampleOffset = points[static_cast<std::size_t>(index)].offset;
    *value = points[static_cast<std::size_t>(index)].value;
    return kResultTrue;
}

// Keeps the points sorted with one per offset. With points at 0 and 64, adding 32 inserts at index
// 1, while adding 64 replaces that point's value.
tresult ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32* index) {
    auto it = std::lower_bound(points.begin(), points.end(), sampleOffset,
                               [](const Point& p, int32 offset) { return p.offset < offset; });
    if (it != points.end() && it->offset == sampleOffset)
        it->value = value;
    else
        it = points.insert(it, Point{sampleOffset, value});
    // The iterator is the one insert returned, since inserting can move the points and make older
    // iterators invalid.
    if (index != nullptr) *index = static_cast<int32>(it - points.begin());
    return kResultTrue;
}

// The pointers handed out are borrowed: no reference is added.
IParamValueQueue* ParamChanges::getParameterData(int32 index) {
    if (index < 0 || index >= static_cast<int32>(queues.size())) return nullptr;
    return queues[static_cast<std::size_t>(index)].get();
}

// Answers the queue already there for the id, or appends one. The queues are held by pointer, so
// addresses given out earlier stay good when the vector grows.
IParamValueQueue* ParamChanges::addParameterData(const ParamID* id, int32* index) {
    if (id == nullptr) return nullptr;
    for (std::size_t i = 0; i < queues.size(); ++i)
        if (queues[i]->id == *id) {
            if (index != nullptr) *index = static_cast<int32>(i);
            return queues[i].get();
        }
    queues.push_back(std::make_unique<ParamQueue>(*id));
    if (index != nullptr) *index = static_cast<int32>(queues.size() - 1);
    return queues.back().get();
}

void ParamChanges::add(ParamID id, int32 offset, double value) {
    // The id's address is never null here, so there is always a queue to add to.
    addParameterData(&id, nullptr)->addPoint(offset, value, nullptr);
}

// The caller's buffer must hold 19 units: 18 characters and the closing zero.
tresult HostApplication::getName(char16* name) {
    if (name == nullptr) return kInvalidArgument;
    const char* text = "halvenor-vst3-host";
    std::size_t i = 0;
    for (; text[i] != '\0'; ++i) name[i] = static_cast<char16>(text[i]);
    name[i] = 0;
    return kResultOk;
}

// This host makes no objects for the plug-in; the output is nulled so the caller is not left with
// a stale pointer.
tresult HostApplication::createInstance(char*, char*, void** obj) {
    if (obj != nullptr) *obj = nullptr;
    return kNotImplemented;
}

// The component goes last, so its answer is the one returned. Faces are nulled as they are
// released, so a second call, such as the destructor's, releases nothing and answers 0.
uint32 Instance::releaseAll() {
    uint32 last = 0;
    for (FUnknown** face : {reinterpret_cast<FUnknown**>(&controller), reinterpret_cast<FUnknown**>(&processor),
                            reinterpret_cast<FUnknown**>(&component)}) {
        if (*face == nullptr) continue;
        last = (*face)->release();
        releaseAnswers.push_back(last);
        *face = nullptr;
    }
    return last;
}

// Faces are stored in out as soon as they are obtained, so after a failure halfway its releaseAll
// still gives back those already held.
bool createInstance(IPluginFactory* factory, Instance& out, std::string& message) {
    PClassInfo info{};
    if (factory->getClassInfo(0, &info) != kResultOk) {
        message = "getClassInfo(0) failed";
        return false;
    }
    void* obj = nullptr;
    if (factory->createInstance(info.cid, IComponent::iid.bytes, &obj) != kResultOk || obj == nullptr) {
        message = "createInstance failed";
        return false;
    }
    out.component = static_cast<IComponent*>(obj);
    // Cleared before each query so the previous face cannot pass for an answer.
    obj = nullptr;
    if (out.component->queryInterface(IAudioProcessor::iid.bytes, &obj) != kResultOk || obj == nullptr) {
        message = "no IAudioProcessor";
        return false;
    }
    out.processor = static_cast<IAudioProcessor*>(obj);
    obj = nullptr;
    // The controller is asked of the component itself, so a plug-in with its controller in a
    // separate class is turned down here.
    if (out.component->queryInterface(IEditController::iid.bytes, &obj) != kResultOk || obj == nullptr) {
        message = "no IEditController on the component";
        return false;
    }
    out.controller = static_cast<IEditController*>(obj);
    return true;
}

// Stops at the first call that fails and puts its name in message; the steps already taken are not
// undone.
bool startUp(Instance& fx, HostApplication& host, ComponentHandler& handler, int32 sampleSize, double rate,
             int32 maxBlock, std::string& message) {
    auto fail = [&](const char* what) {
        message = what;
        return false;
    };
    if (fx.component->initialize(&host) != kResultOk) return fail("initialize");
    if (fx.controller->setComponentHandler(&handler) != kResultOk) return fail("setComponentHandler");
    MemoryStream state;
    if (fx.component->getState(&state) != kResultOk) return fail("getState");
    // getState left the position behind the bytes it wrote; without the rewind the controller
    // would find nothing to read.
    state.seek(0, kSeekSet, nullptr);
    if (fx.controller->setComponentState(&state) != kResultOk) return fail("setComponentState");
    SpeakerArrangement in = kStereo, out = kStereo;
    if (fx.processor->setBusArrangements(&in, 1, &out, 1) != kResultTrue) return fail("setBusArrangements");
    if (fx.processor->canProcessSampleSize(sampleSize) != kResultTrue) return fail("canProcessSampleSize");
    ProcessSetup setup{kRealtime, sampleSize, maxBlock, rate};
    if (fx.processor->setupProcessing(&setup) != kResultOk) return fail("setupProcessing");
    if (fx.component->activateBus(kAudio, kInput, 0, 1) != kResultOk) return fail("activateBus in");
    if (fx.component->activateBus(kAudio, kOutput, 0, 1) != kResultOk) return fail("activateBus out");
    if (fx.component->setActive(1) != kResultOk) return fail("setActive");
    if (fx.processor->setProcessing(1) != kResultOk) return fail("setProcessing");
    return true;
}

// Needs all three faces. It ends the plug-in's work but releases nothing; that is left to
// releaseAll.
void shutDown(Instance& fx) {
    fx.processor->setProcessing(0);
    fx.component->setActive(0);
    fx.controller->setComponentHandler(nullptr);
    fx.component->terminate();
}

// Stops at a zero or after the given number of units, so a full field without a zero is not
// overrun. A unit from 0x80 up becomes '?'.
std::string fromUtf16(const char16* s, std::size_t units) {
    std::string out;
    for (std::size_t i = 0; i < units && s[i] != 0; ++i)
        out += s[i] < 0x80 ? static_cast<char>(s[i]) : '?';
    return out;
}

// Turns each byte into one unit, without decoding UTF-8, and adds the closing zero.
std::vector<char16> toUtf16(const std::string& s) {
    std::vector<char16> out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

std::string uidText(const char* b) {
    const auto* u = reinterpret_cast<const unsigned char*>(b);
    unsigned char words[16];
#ifdef _WIN32
    // On Windows the id lies in memory as a GUID, with its first 4 bytes and the next two pairs in
    // little-endian order. Bytes 78 56 34 12 are read back as 12 34 56 78; the last 8 stay in
    // place.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
    const int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
    for (int i = 0; i < 16; ++i) words[i] = u[order[i]];
    std::string hex = hexOf(words, 16);
    // toupper is defined for unsigned char values, hence the cast.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

}  // namespace halvenor::vst3host

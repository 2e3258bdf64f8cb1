/*
 * Loads a plug-in module, finds its entry and drives the effect record that the entry returns, as
 * a VST 2 host does. PluginLibrary owns the module handle; EffectInstance holds the record until
 * effClose, after which its calls do nothing. Calls from the plug-in reach hostCallback, which
 * adds them to a log shared by all instances until takeHostCalls empties it. An instance must be
 * closed before its library is destroyed, because its function pointers lead into the module.
 */
#include "plugin_loader.h"

#include <atomic>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace halvenor::testhost {

PluginLibrary::PluginLibrary(const std::string& path) {
#ifdef _WIN32
    std::string native = path;
    // Wine shows the Unix root as drive Z:, so /tmp/a.dll becomes Z:\tmp\a.dll once the slashes
    // are turned.
    if (!native.empty() && native[0] == '/') native = "Z:" + native;
    for (char& c : native)
        if (c == '/') c = '\\';
    HMODULE module = LoadLibraryA(native.c_str());
    if (module == nullptr) {
        error_ = "LoadLibrary failed for " + native + " (error " +
                 std::to_string(static_cast<unsigned long>(GetLastError())) + ")";
        return;
    }
    handle_ = reinterpret_cast<void*>(module);
#else
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a run; RTLD_LOCAL
    // keeps the module's symbols from serving modules loaded later.
    int flags = RTLD_NOW | RTLD_LOCAL;
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the module stays mapped after dlclose: its reports can then name
    // the module's frames, and the one block that its statically linked C++ runtime allocates
    // per load (the exception emergency pool, never freed) stays reachable instead of being
    // reported as a leak of every test that loads the file.
    flags |= RTLD_NODELETE;
#endif
    handle_ = dlopen(path.c_str(), flags);
    if (handle_ == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* why = dlerror();
        error_ = why != nullptr ? why : ("dlopen failed for " + path);
    }
#endif
}

// Pointers obtained from entry() must not be called after this.
PluginLibrary::~PluginLibrary() {
    if (handle_ == nullptr) return;
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

VstPluginMainProc PluginLibrary::entry(const char* name) const {
    if (handle_ == nullptr) return nullptr;
#ifdef _WIN32
    FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle_), name);
    VstPluginMainProc result = nullptr;
    static_assert(sizeof(proc) == sizeof(result), "function pointer sizes");
    // Copies the bits because the two function pointer types differ; an unknown name stays null.
    std::memcpy(&result, &proc, sizeof(result));
    return result;
#else
    void* symbol = dlsym(handle_, name);
    VstPluginMainProc result = nullptr;
    static_assert(sizeof(symbol) == sizeof(result), "function pointer sizes");
    std::memcpy(&result, &symbol, sizeof(result));
    return result;
#endif
}

namespace {

std::atomic<VstIntPtr> gVersionAnswer{2400};
std::mutex gLogMutex;
std::vector<HostCall> gLog;

}  // namespace

// The plug-in may call this from any thread, and even while its entry is still running, before an
// EffectInstance exists. The inner block releases the log before the answer is given. Opcodes
// other than the version query get 0.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* ptr, float opt) {
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        gLog.push_back(HostCall{effect, opcode, index, value, ptr, opt});
    }
    if (opcode == audioMasterVersion) return gVersionAnswer.load();
    return 0;
}

void setHostVersionAnswer(VstIntPtr version) { gVersionAnswer.store(version); }
VstIntPtr hostVersionAnswer() { return gVersionAnswer.load(); }

std::vector<HostCall> takeHostCalls() {
    std::lock_guard<std::mutex> lock(gLogMutex);
    std::vector<HostCall> calls;
    // Swapping under the lock leaves the log empty, so each call is handed out once.
    calls.swap(gLog);
    return calls;
}

std::unique_ptr<EffectInstance> EffectInstance::create(VstPluginMainProc entry,
                                                       audioMasterCallback callback) {
    if (entry == nullptr) return nullptr;
    AEffect* effect = entry(callback);
    if (effect == nullptr) return nullptr;
    return std::make_unique<EffectInstance>(effect);
}

EffectInstance::~EffectInstance() { close(); }

VstIntPtr EffectInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    if (effect_ == nullptr) return 0;
    const VstIntPtr result = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    // A plug-in frees its record during effClose, so the pointer is dropped whatever the answer
    // was. Doing it here also covers callers that dispatch effClose directly.
    if (opcode == effClose) effect_ = nullptr;
    return result;
}

void EffectInstance::setParameter(VstInt32 index, float value) {
    if (effect_ != nullptr) effect_->setParameter(effect_, index, value);
}

float EffectInstance::getParameter(VstInt32 index) {
    return effect_ != nullptr ? effect_->getParameter(effect_, index) : 0.0f;
}

void EffectInstance::process(float** inputs, float** outputs, VstInt32 frames) {
    // A record may leave this pointer null; the outputs then keep what they held.
    if (effect_ != nullptr && effect_->process != nullptr)
        effect_->process(effect_, inputs, outputs, frames);
}

void EffectInstance::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    if (effect_ != nullptr && effect_->processReplacing != nullptr)
        effect_->processReplacing(effect_, inputs, outputs, frames);
}

void EffectInstance::processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) {
    if (effect_ != nullptr && effect_->processDoubleReplacing != nullptr)
        effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
}

// Gives the plug-in's answer the first time and 0 afterwards, so the destructor can call it again.
VstIntPtr EffectInstance::close() {
    if (effect_ == nullptr) return 0;
    return dispatch(effClose);
}

std::string EffectInstance::text(VstInt32 opcode, VstInt32 index, std::size_t width) {
    // The extra byte holds the terminator: a width of 8 gives 9 bytes. Zero filling turns an
    // unanswered opcode into an empty text. width must cover the longest text the plug-in writes.
    std::vector<char> buffer(width + 1, '\0');
    dispatch(opcode, index, 0, buffer.data());
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

VstIntPtr EffectInstance::canDo(const char* capability) {
    return dispatch(effCanDo, 0, 0, const_cast<char*>(capability));
}

std::vector<unsigned char> EffectInstance::getChunk(bool preset) {
    void* data = nullptr;
    // The plug-in points data at memory of its own, so the bytes are copied before another call
    // can change them. Index 1 asks for the single program, 0 for the whole bank.
    const VstIntPtr size = dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

VstIntPtr EffectInstance::setChunk(const void* data, VstIntPtr size, bool preset) {
    return dispatch(effSetChunk, preset ? 1 : 0, size, const_cast<void*>(data));
}

}  // namespace halvenor::testhost

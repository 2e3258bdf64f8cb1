/*
 * Makes VST 2.4 effects through their entry function and forwards requests to the AEffect record.
 * The host callback logs what a plug-in asks into a list shared by all instances, under a mutex,
 * until takeHostCalls empties it. An EffectInstance owns its record until effClose goes through
 * dispatch; after that its requests do nothing and answer zero or empty.
 */
#include "vst2_loader.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace halvenor::support::vst2 {

namespace {

std::atomic<VstIntPtr> gVersionAnswer{2400};
std::mutex gLogMutex;
std::vector<HostCall> gLog;

}  // namespace

VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* ptr, float opt) {
    {
        // The lock covers only the append; the version answer is atomic and needs none.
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
    // Swapping with an empty vector under the lock hands over the log and clears it in one step,
    // so no call is lost or taken twice.
    calls.swap(gLog);
    return calls;
}

std::unique_ptr<EffectInstance> EffectInstance::create(VstPluginMainProc entry,
                                                       audioMasterCallback callback) {
    if (entry == nullptr) return nullptr;
    // A plug-in may call the host back from inside its entry, before any EffectInstance exists, so
    // the callback has to be usable already.
    AEffect* effect = entry(callback);
    if (effect == nullptr) return nullptr;
    return std::make_unique<EffectInstance>(effect);
}

EffectInstance::~EffectInstance() { close(); }

VstIntPtr EffectInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    if (effect_ == nullptr) return 0;
    const VstIntPtr result = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    // Closing destroys the record, so the pointer is dropped here, even when a caller dispatches
    // effClose directly; the destructor then does not close it twice.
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

VstIntPtr EffectInstance::close() {
    if (effect_ == nullptr) return 0;
    return dispatch(effClose);
}

std::string EffectInstance::text(VstInt32 opcode, VstInt32 index, std::size_t width) {
    // The extra byte leaves room for a terminator after `width` characters, and strnlen stops at
    // the buffer's end if the plug-in overwrites that zero.
    std::vector<char> buffer(width + 1, '\0');
    dispatch(opcode, index, 0, buffer.data());
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

VstIntPtr EffectInstance::canDo(const char* capability) {
    return dispatch(effCanDo, 0, 0, const_cast<char*>(capability));
}

std::vector<unsigned char> EffectInstance::getChunk(bool preset) {
    void* data = nullptr;
    // Index 1 asks for the current program, 0 for the whole bank. The plug-in keeps ownership of
    // the memory it points to, hence the copy below.
    const VstIntPtr size = dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

VstIntPtr EffectInstance::setChunk(const void* data, VstIntPtr size, bool preset) {
    return dispatch(effSetChunk, preset ? 1 : 0, size, const_cast<void*>(data));
}

}  // namespace halvenor::support::vst2

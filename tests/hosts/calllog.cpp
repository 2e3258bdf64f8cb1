// halvenor-calllog.so: a forwarding plug-in for the host checks that records how a host calls.
//
// A host loads this file in place of Halvenor.so. Its entry loads the plug-in named by
// HALVENOR_CALLLOG_TARGET, creates the real instance and puts its own functions into the
// instance's record in front of the real ones, so that every request still reaches the real
// plug-in unchanged and every answer reaches the host unchanged. Each call is appended as one
// line to the file HALVENOR_CALLLOG_FILE:
//
//   I open                               instance I was created (numbered from 1 per process)
//   I dispatch OPCODE INDEX VALUE OPT -> RESULT
//   I setParameter INDEX VALUE
//   I process FRAMES AT                  a 32-bit block of FRAMES frames, AT frames processed before it
//   I signal AT                          the first input sample of the instance that is not 0.0,
//                                        at frame AT of the instance's life
//
// (processDouble lines look like process lines). Frame counts cover both process entries.
// Numbers are written so that a script can read them with awk.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "aeffect.h"

namespace {

struct Instance {
    AEffect* effect = nullptr;
    int number = 0;
    AEffectDispatcherProc dispatcher = nullptr;
    AEffectProcessProc processReplacing = nullptr;
    AEffectProcessDoubleProc processDoubleReplacing = nullptr;
    AEffectSetParameterProc setParameter = nullptr;
    long long frames = 0;  // frames processed so far
    bool signalSeen = false;
};

constexpr int kMaxInstances = 64;
Instance instances[kMaxInstances];
int instanceCount = 0;
std::mutex lock;  // guards instances, instanceCount and the log file
FILE* logFile = nullptr;

Instance* find(AEffect* effect) {
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < instanceCount; ++i)
        if (instances[i].effect == effect) return &instances[i];
    return nullptr;
}

template <typename... Args>
void record(const char* format, Args... args) {
    std::lock_guard<std::mutex> guard(lock);
    if (!logFile) return;
    std::fprintf(logFile, format, args...);
    std::fflush(logFile);
}

VstIntPtr VSTCALLBACK dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                 void* ptr, float opt) {
    Instance* in = find(effect);
    if (!in) return 0;
    const int number = in->number;
    const AEffectDispatcherProc real = in->dispatcher;
    const VstIntPtr result = real(effect, opcode, index, value, ptr, opt);
    if (opcode == effClose) {
        // The record is gone; a later instance may get the same address.
        std::lock_guard<std::mutex> guard(lock);
        in->effect = nullptr;
    }
    record("%d dispatch %d %d %lld %.9g -> %lld\n", number, opcode, index,
           static_cast<long long>(value), static_cast<double>(opt), static_cast<long long>(result));
    return result;
}

void VSTCALLBACK setParameter(AEffect* effect, VstInt32 index, float value) {
    Instance* in = find(effect);
    if (!in) return;
    record("%d setParameter %d %.9g\n", in->number, index, static_cast<double>(value));
    in->setParameter(effect, index, value);
}

template <typename Sample>
void noteBlock(Instance* in, Sample** inputs, VstInt32 frames, const char* kind) {
    record("%d %s %d %lld\n", in->number, kind, frames, in->frames);
    if (!in->signalSeen) {
        for (VstInt32 i = 0; i < frames; ++i) {
            if (inputs[0][i] != 0 || inputs[1][i] != 0) {
                in->signalSeen = true;
                record("%d signal %lld\n", in->number, in->frames + i);
                break;
            }
        }
    }
    if (frames > 0) in->frames += frames;
}

void VSTCALLBACK processReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 frames) {
    Instance* in = find(effect);
    if (!in) return;
    noteBlock(in, inputs, frames, "process");
    in->processReplacing(effect, inputs, outputs, frames);
}

void VSTCALLBACK processDoubleReplacing(AEffect* effect, double** inputs, double** outputs,
                                        VstInt32 frames) {
    Instance* in = find(effect);
    if (!in) return;
    noteBlock(in, inputs, frames, "processDouble");
    in->processDoubleReplacing(effect, inputs, outputs, frames);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    const char* target = std::getenv("HALVENOR_CALLLOG_TARGET");
    const char* path = std::getenv("HALVENOR_CALLLOG_FILE");
    if (!target || !path) return nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!logFile) logFile = std::fopen(path, "a");
        if (!logFile || instanceCount == kMaxInstances) return nullptr;
    }
    void* library = dlopen(target, RTLD_NOW | RTLD_LOCAL);  // kept loaded for the process
    if (!library) {
        record("0 error %s\n", dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<VstPluginMainProc>(dlsym(library, "VSTPluginMain"));
    AEffect* effect = entry ? entry(host) : nullptr;
    if (!effect) {
        record("0 error no instance\n");
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(lock);
    Instance& in = instances[instanceCount];
    in.effect = effect;
    in.number = ++instanceCount;
    in.dispatcher = effect->dispatcher;
    in.processReplacing = effect->processReplacing;
    in.processDoubleReplacing = effect->processDoubleReplacing;
    in.setParameter = effect->setParameter;
    effect->dispatcher = dispatcher;
    effect->setParameter = setParameter;
    if (in.processReplacing) effect->processReplacing = processReplacing;
    if (in.processDoubleReplacing) effect->processDoubleReplacing = processDoubleReplacing;
    std::fprintf(logFile, "%d open\n", in.number);
    std::fflush(logFile);
    return effect;
}

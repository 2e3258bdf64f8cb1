// The VST 2.4 side of loading a plug-in file as a host does, and driving its AEffect record.
//
// PluginLibrary  : the file (see module_file.h) with its VST 2.4 entry points.
// hostCallback   : the host side of the callback; answers audioMasterVersion with
//                  hostVersionAnswer() and 0 to everything else, and logs every call.
// EffectInstance : one instance made through an entry point; every request goes through the
//                  record's dispatcher and function pointers, never around them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "aeffect.h"
#include "module_file.h"

namespace halvenor::support::vst2 {

class PluginLibrary : public ModuleFile {
public:
    using ModuleFile::ModuleFile;

    // The exported function of that name as an entry point, or null when it is not exported.
    VstPluginMainProc entry(const char* name = "VSTPluginMain") const {
        return function<VstPluginMainProc>(name);
    }
};

// One call the plug-in made to the host.
struct HostCall {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
};

VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* ptr, float opt);
// The answer hostCallback gives to audioMasterVersion (2400 unless set).
void setHostVersionAnswer(VstIntPtr version);
VstIntPtr hostVersionAnswer();
// The calls logged since the last take (any thread, any instance), oldest first; clears the log.
std::vector<HostCall> takeHostCalls();

class EffectInstance {
public:
    // Calls the entry with the callback. Null when the entry answers null.
    static std::unique_ptr<EffectInstance> create(VstPluginMainProc entry,
                                                  audioMasterCallback callback = hostCallback);
    explicit EffectInstance(AEffect* effect) : effect_(effect) {}
    ~EffectInstance();  // closes the instance if it is still open
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    // The record; null after close().
    AEffect* effect() const { return effect_; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    void setParameter(VstInt32 index, float value);
    float getParameter(VstInt32 index);
    void process(float** inputs, float** outputs, VstInt32 frames);  // deprecated entry
    void processReplacing(float** inputs, float** outputs, VstInt32 frames);
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames);

    // effClose; answers the dispatcher's result. The record is gone afterwards.
    VstIntPtr close();

    // Conveniences over dispatch().
    // Text request into a zeroed buffer of `width` + 1 bytes, returned up to the first zero.
    std::string text(VstInt32 opcode, VstInt32 index, std::size_t width);
    VstIntPtr canDo(const char* capability);
    // effGetChunk, copied out of the plug-in's memory. Empty when the answer is not positive
    // or no address was handed out.
    std::vector<unsigned char> getChunk(bool preset = false);
    VstIntPtr setChunk(const void* data, VstIntPtr size, bool preset = false);

private:
    AEffect* effect_;
};

}  // namespace halvenor::support::vst2

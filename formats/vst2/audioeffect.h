// Base classes of a VST 2.4 effect. AudioEffect owns the AEffect record that the host sees
// and turns every host request arriving through it into a call of a virtual operation;
// AudioEffectX adds the 2.x requests (names, vendor, capabilities, category). A plug-in
// derives from AudioEffectX and overrides what it serves.
//
// The plug-in code is built without exception machinery (see cmake/PluginModule.cmake), so
// nothing can be thrown below the record. Instances live in zero-filled storage from the C
// allocator (operator new below), never from the C++ runtime's global operator new.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "aeffect.h"

class AudioEffect {
public:
    // The counts go into the record the host reads.
    AudioEffect(VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();

    // Every byte of a new instance starts at zero, so anything a constructor leaves alone is
    // zero too. A failed allocation makes the new-expression null (no constructor runs). The
    // global operator new of the statically linked runtime throws, and would bring the
    // runtime's exception machinery and its emergency pool (a block per load, never freed)
    // into the plug-in file.
    static void* operator new(std::size_t size) noexcept { return std::calloc(1, size); }
    static void operator delete(void* storage) noexcept { std::free(storage); }

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Audio. The defaults leave the outputs untouched.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);

    // Parameters.
    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);

    // The program name (there is one program).
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);

    // Parameter texts, each at most kVstMaxParamStrLen characters.
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);

    // State as one opaque block (with effFlagsProgramChunks).
    virtual VstInt32 getChunk(void** data, bool isPreset = false);
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false);

    // Life cycle.
    virtual void open();
    virtual void close();
    virtual void suspend();
    virtual void resume();

    // Host settings; the base stores both (the block size is kept, never read).
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(VstInt32 blockSize);

    // Handles one host request (the record's dispatcher lands here).
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    AEffect* getAeffect() { return &cEffect; }
    // The rate of the last effSetSampleRate, 44100 before any.
    float getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }

    // Record set-up.
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }

    // Value texts for parameter displays (see audioeffect.cpp for the exact forms).
    static void float2string(float value, char* text, VstInt32 maxLen);
    static void int2string(VstInt32 value, char* text, VstInt32 maxLen);

protected:
    void setFlag(VstInt32 flag, bool state);

    AEffect cEffect;
    std::atomic<float> sampleRate;
    std::atomic<VstInt32> blockSize;
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(VstInt32 numPrograms, VstInt32 numParams);
    ~AudioEffectX() override;

    // Identity; the defaults write nothing and answer false / 0.
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual VstInt32 getVendorVersion();
    // 1 yes, -1 no, 0 undecided (the default).
    virtual VstInt32 canDo(char* text);
    virtual VstInt32 getPlugCategory();

    // Switching on: asks canDo("receiveVstMidiEvent"), and does nothing else whatever the
    // answer (no instance here takes events).
    void resume() override;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;
};

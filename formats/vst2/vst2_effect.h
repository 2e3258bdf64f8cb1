// The VST 2.4 face of the effect: the Halvenor class turns the base classes' operations into
// calls of the format-neutral Effect, and adds what only this format has (the program name,
// the capability answers, the chunk block handed to the host).
#pragma once

#include <atomic>

#include "audioeffect.h"
#include "description.h"
#include "effect.h"

namespace halvenor {

constexpr VstInt32 kChunkSize = kStateSize;
constexpr const char* kDefaultProgramName = "Default";

class Halvenor : public AudioEffectX {
public:
    Halvenor();
    ~Halvenor() override;

    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset = false) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
    void setSampleRate(float sampleRate) override;
    void suspend() override;
    void resume() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;
    VstInt32 getPlugCategory() override;

private:
    // At most 24 characters of name, zero-filled to 25 bytes.
    void storeProgramName(const char* name);

    // Each byte is stored and loaded whole (relaxed), so a host that renames the program on one
    // thread while another reads the name sees old or new characters, never a data race.
    std::atomic<char> programName[kVstMaxProgNameLen + 1];
    Effect effect;
    // The block handed out by getChunk, reused for every save.
    unsigned char savedChunk[kChunkSize];
};

}  // namespace halvenor

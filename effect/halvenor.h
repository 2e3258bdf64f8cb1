// The Halvenor effect: identity, capabilities, program name, the three parameters, the state
// chunk, and the two block-processing entries that hand the engine its values once per block.
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <string_view>

#include "audioeffect.h"
#include "resonator.h"

namespace halvenor {

enum ParameterIndex : VstInt32 { kParamSelect = 0, kParamReso = 1, kParamDepth = 2 };
constexpr VstInt32 kNumParameters = 3;
constexpr VstInt32 kNumPrograms = 0;
constexpr VstInt32 kChunkSize = 12;  // three little-endian 32-bit floats
constexpr VstInt32 kVendorVersion = 1000;
constexpr VstInt32 kUniqueID = vstFourCC('h', 'l', 'v', 'r');

constexpr const char* kEffectName = "Halvenor";
constexpr const char* kVendorName = "Quillmere";
constexpr const char* kProductName = "Quillmere Halvenor";
constexpr const char* kDefaultProgramName = "Default";

class Halvenor : public AudioEffectX {
public:
    explicit Halvenor(audioMasterCallback audioMaster);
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
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;
    VstInt32 getPlugCategory() override;

    // How a parameter's value is shown.
    enum class Display { kBodyIndex, kDecimal };
    // One row per parameter: every parameter operation reads this table.
    struct ParameterInfo {
        VstInt32 index;
        const char* name;
        const char* label;
        float defaultValue;
        Display display;
        std::atomic<float> Halvenor::*value;
    };
    static const ParameterInfo kParameters[kNumParameters];

private:
    // Both process entries: the rate and the three values are read once, at the top of the block.
    template <class Sample>
    void runEngine(Sample** inputs, Sample** outputs, VstInt32 sampleFrames);

    // Row of the table for index, or null for an index other than 0, 1, 2.
    static const ParameterInfo* parameterInfo(VstInt32 index);
    float load(const ParameterInfo& info) const {
        return (this->*info.value).load(std::memory_order_relaxed);
    }
    void store(const ParameterInfo& info, float value) {
        (this->*info.value).store(value, std::memory_order_relaxed);
    }
    // At most 24 characters of name, zero-filled to 25 bytes.
    void storeProgramName(const char* name);

    // Each byte is stored and loaded whole (relaxed), so a host that renames the program on one
    // thread while another reads the name sees old or new characters, never a data race.
    std::atomic<char> programName[kVstMaxProgNameLen + 1];
    // Transparent comparison: lookups by string_view allocate nothing (resume() asks from the
    // audio thread).
    std::set<std::string, std::less<>> canDoSet;
    // Written by setParameter/setChunk from any thread, read once per block by the engine:
    // each is one whole 32-bit value, loaded and stored without ordering.
    std::atomic<float> paramSelect;
    std::atomic<float> paramReso;
    std::atomic<float> paramDepth;
    ResonatorState engine;
    // The block handed out by getChunk, reused for every save.
    unsigned char savedChunk[kChunkSize];
};

static_assert(std::atomic<float>::is_always_lock_free, "parameter values must be lock-free");

}  // namespace halvenor

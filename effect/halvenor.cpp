/*
 * Puts the resonator engine behind the VST 2 AudioEffectX interface. The constructor seeds the
 * engine and declares the plug-in's abilities; after that both process calls go through runEngine
 * to processBlock with the parameter values of that moment. Calls that take a parameter index find
 * their row of kParameters through parameterInfo, and the row's member pointer leads to the atomic
 * value, while getChunk and setChunk walk the same rows in a loop. Parameters and program name are
 * atomics because several threads may use them; the engine state is plain and changes only in the
 * constructor and the process calls.
 */
#include "halvenor.h"

#include <cstdint>
#include <cstring>

#include "bounded_copy.h"

namespace halvenor {

// Rows must stand in the order of their index, because parameterInfo picks a row by position while
// the chunk code places bytes by the index field.
const Halvenor::ParameterInfo Halvenor::kParameters[kNumParameters] = {
    {kParamSelect, "Select", "", 0.5f, Display::kBodyIndex, &Halvenor::paramSelect},
    {kParamReso, "Reso", "", 0.5f, Display::kDecimal, &Halvenor::paramReso},
    {kParamDepth, "Depth", "", 0.5f, Display::kDecimal, &Halvenor::paramDepth},
};

namespace {

// Writes the float's bit pattern lowest byte first by shifting, so the result does not depend on
// the machine's byte order: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
void writeFloatLE(unsigned char* out, float value) {
    uint32_t bits = 0;
    // memcpy takes over the bits as they are; reading the float through an integer pointer would
    // break the aliasing rules.
    std::memcpy(&bits, &value, sizeof(bits));
    out[0] = static_cast<unsigned char>(bits & 0xFFu);
    out[1] = static_cast<unsigned char>((bits >> 8) & 0xFFu);
    out[2] = static_cast<unsigned char>((bits >> 16) & 0xFFu);
    out[3] = static_cast<unsigned char>((bits >> 24) & 0xFFu);
}

float readFloatLE(const unsigned char* in) {
    const uint32_t bits = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                          (static_cast<uint32_t>(in[2]) << 16) |
                          (static_cast<uint32_t>(in[3]) << 24);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Restored values are limited to 0..1; a NaN and -0.0 pass unchanged, bit for bit.
float limitRestored(float value) {
    // -0.25 becomes 0 and 1.5 becomes 1. Both comparisons are false for a NaN, and -0.0 does not
    // count as less than 0, which is why those two fall through.
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

}  // namespace

// The whole instance (record, base part, parameters, engine storage) is one object that the
// factory allocates and zeroes at creation; a host may keep hundreds of them, so it stays
// within 64 KiB. The engine state's own bound sits in resonator.h.
static_assert(sizeof(Halvenor) <= 64 * 1024, "a Halvenor instance stays within 64 KiB");

Halvenor::Halvenor(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParameters),
      programName{},
      canDoSet(),
      paramSelect(kParameters[kParamSelect].defaultValue),
      paramReso(kParameters[kParamReso].defaultValue),
      paramDepth(kParameters[kParamDepth].defaultValue),
      savedChunk() {
    initStateSeeded(engine);
    canDoSet.insert("plugAsChannelInsert");
    canDoSet.insert("plugAsSend");
    canDoSet.insert("x2in2out");
    setNumInputs(2);
    setNumOutputs(2);
    // Hosts recognise the plug-in in saved projects by this number, so changing it would cut those
    // projects off from it.
    setUniqueID(kUniqueID);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    // Tells the host to save and restore through getChunk and setChunk instead of parameter by
    // parameter.
    programsAreChunks(true);
    storeProgramName(kDefaultProgramName);
}

Halvenor::~Halvenor() = default;

template <class Sample>
void Halvenor::runEngine(Sample** inputs, Sample** outputs, VstInt32 sampleFrames) {
    // Missing arrays turn the call into a block of 0 frames rather than skipping it, so
    // processBlock still receives the current rate and values.
    if (inputs == nullptr || outputs == nullptr) sampleFrames = 0;
    processBlock(engine, getSampleRate(), paramSelect.load(std::memory_order_relaxed),
                 paramReso.load(std::memory_order_relaxed),
                 paramDepth.load(std::memory_order_relaxed), inputs, outputs, sampleFrames);
}

void Halvenor::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    runEngine(inputs, outputs, sampleFrames);
}

void Halvenor::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    runEngine(inputs, outputs, sampleFrames);
}

const Halvenor::ParameterInfo* Halvenor::parameterInfo(VstInt32 index) {
    if (index < 0 || index >= kNumParameters) return nullptr;
    return &kParameters[index];
}

// Stores the value without limiting it; only values restored by setChunk are held to 0..1.
void Halvenor::setParameter(VstInt32 index, float value) {
    if (const ParameterInfo* info = parameterInfo(index)) store(*info, value);
}

float Halvenor::getParameter(VstInt32 index) {
    const ParameterInfo* info = parameterInfo(index);
    return info != nullptr ? load(*info) : 0.0f;
}

void Halvenor::storeProgramName(const char* name) {
    char copy[kVstMaxProgNameLen + 1];
    boundedCopy(copy, name, kVstMaxProgNameLen);
    // Every byte is stored, the zero fill and the terminator included, so no tail of a longer
    // earlier name survives: "Pad" stored over "Default" leaves no "ault" behind.
    for (int i = 0; i <= kVstMaxProgNameLen; ++i) programName[i].store(copy[i], std::memory_order_relaxed);
}

void Halvenor::setProgramName(char* name) { storeProgramName(name); }

void Halvenor::getProgramName(char* name) {
    char copy[kVstMaxProgNameLen + 1];
    // Takes one local copy first, so the atomics are read once each; boundedCopy then ends the
    // text with a zero. The host's buffer must hold kVstMaxProgNameLen + 1 bytes, as all of them
    // are written.
    for (int i = 0; i <= kVstMaxProgNameLen; ++i) copy[i] = programName[i].load(std::memory_order_relaxed);
    boundedCopy(name, copy, kVstMaxProgNameLen);
}

void Halvenor::getParameterLabel(VstInt32 index, char* label) {
    if (const ParameterInfo* info = parameterInfo(index))
        boundedCopy(label, info->label, kVstMaxParamStrLen);
}

void Halvenor::getParameterDisplay(VstInt32 index, char* text) {
    const ParameterInfo* info = parameterInfo(index);
    if (info == nullptr) return;
    const float value = load(*info);
    switch (info->display) {
        case Display::kBodyIndex:
            int2string(bodyIndexOf(value), text, kVstMaxParamStrLen);
            break;
        case Display::kDecimal:
            float2string(value, text, kVstMaxParamStrLen);
            break;
    }
}

void Halvenor::getParameterName(VstInt32 index, char* text) {
    if (const ParameterInfo* info = parameterInfo(index))
        boundedCopy(text, info->name, kVstMaxParamStrLen);
}

VstInt32 Halvenor::getChunk(void** data, bool /*isPreset*/) {
    // Each value sits at four times its index: Depth, index 2, fills bytes 8 to 11, the last of
    // the 12.
    for (const ParameterInfo& info : kParameters)
        writeFloatLE(savedChunk + 4 * info.index, load(info));
    *data = savedChunk;
    return kChunkSize;
}

VstInt32 Halvenor::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/) {
    // Checked before anything is stored, so a short block changes no parameter. A longer one is
    // accepted and only its first 12 bytes are read.
    if (data == nullptr || byteSize < kChunkSize) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (const ParameterInfo& info : kParameters)
        store(info, limitRestored(readFloatLE(bytes + 4 * info.index)));
    return 0;
}

bool Halvenor::getEffectName(char* name) {
    boundedCopy(name, kEffectName, kVstMaxEffectNameLen);
    return true;
}

bool Halvenor::getVendorString(char* text) {
    boundedCopy(text, kVendorName, kVstMaxVendorStrLen);
    return true;
}

bool Halvenor::getProductString(char* text) {
    boundedCopy(text, kProductName, kVstMaxProductStrLen);
    return true;
}

VstInt32 Halvenor::getVendorVersion() { return kVendorVersion; }

VstInt32 Halvenor::canDo(char* text) {
    // Has to come before the string_view is built, since that measures the text by reading up to
    // its terminator.
    if (text == nullptr) return -1;
    // The text must match an entry exactly, letter case included; anything else is answered with
    // -1, a plain no.
    return canDoSet.find(std::string_view(text)) != canDoSet.end() ? 1 : -1;
}

VstInt32 Halvenor::getPlugCategory() { return kPlugCategEffect; }

}  // namespace halvenor

#include "vst2_effect.h"

#include <cstring>

#include "bounded_copy.h"
#include "factory.h"

namespace halvenor {

namespace {

// The capabilities the effect answers yes to; every other question is answered no. A constant
// table: looking a text up allocates nothing (resume() asks from the audio thread).
constexpr const char* kCanDo[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};

}  // namespace

// The whole instance (record, base part, parameters, engine storage) is one object, allocated
// and zeroed at creation by the base class's operator new; a host may keep hundreds of them,
// so it stays within 64 KiB. The engine state's own bound sits in resonator.h. The C
// allocator aligns to 8 bytes at least (the 32-bit Windows runtime gives no more).
static_assert(kUniqueID == vstFourCC('h', 'l', 'v', 'r'), "the unique identifier is \"hlvr\"");
static_assert(sizeof(Halvenor) <= 64 * 1024, "a Halvenor instance stays within 64 KiB");
static_assert(alignof(Halvenor) <= 8, "the C allocator's alignment is enough for an instance");

Halvenor::Halvenor() : AudioEffectX(kNumPrograms, kNumParameters), programName{}, effect(), savedChunk() {
    setNumInputs(kInputBus.channels);
    setNumOutputs(kOutputBus.channels);
    setUniqueID(kUniqueID);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    programsAreChunks(true);
    storeProgramName(kDefaultProgramName);
}

Halvenor::~Halvenor() = default;

void Halvenor::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    effect.process(inputs, outputs, sampleFrames);
}

void Halvenor::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    effect.process(inputs, outputs, sampleFrames);
}

void Halvenor::setParameter(VstInt32 index, float value) { effect.setParameter(index, value); }

float Halvenor::getParameter(VstInt32 index) { return effect.parameter(index); }

void Halvenor::storeProgramName(const char* name) {
    char copy[kVstMaxProgNameLen + 1];
    boundedCopy(copy, name, kVstMaxProgNameLen);
    for (int i = 0; i <= kVstMaxProgNameLen; ++i) programName[i].store(copy[i], std::memory_order_relaxed);
}

void Halvenor::setProgramName(char* name) { storeProgramName(name); }

void Halvenor::getProgramName(char* name) {
    char copy[kVstMaxProgNameLen + 1];
    for (int i = 0; i <= kVstMaxProgNameLen; ++i) copy[i] = programName[i].load(std::memory_order_relaxed);
    boundedCopy(name, copy, kVstMaxProgNameLen);
}

void Halvenor::getParameterLabel(VstInt32 index, char* label) {
    if (const ParameterInfo* info = parameterInfo(index))
        boundedCopy(label, info->label, kVstMaxParamStrLen);
}

void Halvenor::getParameterDisplay(VstInt32 index, char* text) {
    displayText(index, effect.parameter(index), text, kVstMaxParamStrLen);
}

void Halvenor::getParameterName(VstInt32 index, char* text) {
    if (const ParameterInfo* info = parameterInfo(index))
        boundedCopy(text, info->name, kVstMaxParamStrLen);
}

VstInt32 Halvenor::getChunk(void** data, bool /*isPreset*/) {
    effect.saveState(savedChunk);
    *data = savedChunk;
    return kChunkSize;
}

// A null or short chunk reads nothing and changes nothing; the answer is 0 either way.
VstInt32 Halvenor::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/) {
    if (byteSize > 0) effect.restoreState(data, static_cast<std::size_t>(byteSize));
    return 0;
}

void Halvenor::setSampleRate(float sampleRate) {
    AudioEffectX::setSampleRate(sampleRate);
    effect.setSampleRate(sampleRate);
}

// Switching on asks the base class's capability question, then starts the session from a
// cleared engine (Effect::activate): a render after a suspend does not begin with the ring of
// what played before it. A second switch-on without a suspend between changes nothing.
void Halvenor::resume() {
    AudioEffectX::resume();
    effect.activate();
}

void Halvenor::suspend() { effect.deactivate(); }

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
    if (text == nullptr) return -1;
    for (const char* capability : kCanDo)
        if (std::strcmp(text, capability) == 0) return 1;
    return -1;
}

// Every kind of effect the description names is, among VST 2.4's categories, an effect.
VstInt32 Halvenor::getPlugCategory() { return kPlugCategEffect; }

}  // namespace halvenor

// A null answer of the allocator makes the new-expression null without constructing.
AudioEffect* createEffectInstance() noexcept { return new halvenor::Halvenor(); }

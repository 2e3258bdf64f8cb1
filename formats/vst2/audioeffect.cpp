/*
 * Connects the C function pointers in the AEffect record to virtual calls on the C++ object that
 * holds the record. The constructor fills in the pointers and stores the object's address in the
 * record; a host call reads that address back and reaches the override in the derived class.
 * Requests by opcode go first to AudioEffectX's dispatcher, which passes what it does not know to
 * AudioEffect's, where an unknown opcode answers 0. Closing is handled before either of them,
 * because it deletes the object. The operations default to doing little or nothing, so a derived
 * class overrides just what it serves.
 */
#include "audioeffect.h"

#include <cstdint>

#include "bounded_copy.h"
#include "float_environment.h"
#include "value_text.h"

namespace {

// The cast must name the type that was stored: the constructor put an AudioEffect pointer in the
// field, so casting to a derived class here would be wrong.
AudioEffect* instanceOf(AEffect* effect) {
    return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

// The record's entries. Each finds its instance through the record's object field and calls
// one operation on it; a null record or object answers the result type's zero (0, 0.0f or
// nothing). The plug-in code is built without exceptions, so there is nothing to catch. Every
// operation runs under the default floating-point mode, and the host's comes back on return.
template <auto operation, typename Result, typename... Args>
Result VSTCALLBACK forward(AEffect* effect, Args... args) noexcept {
    // Declared first so that it is destroyed last, after the operation has returned its result.
    const halvenor::DefaultFloatEnvironment environment;
    AudioEffect* self = instanceOf(effect);
    if (self == nullptr) return Result();
    // A call through a pointer to a virtual member still picks the override, so naming the
    // AudioEffect function reaches the derived class.
    return (self->*operation)(args...);
}

// effClose ends the instance after its close(); the virtual destructor releases everything
// the instance owns.
VstIntPtr VSTCALLBACK dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                    VstIntPtr value, void* ptr, float opt) noexcept {
    const halvenor::DefaultFloatEnvironment environment;
    if (opcode != effClose)
        return forward<&AudioEffect::dispatcher, VstIntPtr>(effect, opcode, index, value, ptr, opt);
    AudioEffect* self = instanceOf(effect);
    if (self == nullptr) return 0;
    // Runs while the derived object is still whole; inside the base destructor a virtual call
    // would no longer reach the override.
    self->close();
    // The record is a member of the instance, so the host's AEffect pointer is dead from here on
    // and nothing below may touch it.
    delete self;
    return 1;
}

// The deprecated accumulating entry does nothing.
void VSTCALLBACK processEntry(AEffect*, float**, float**, VstInt32) noexcept {}

// A pointer-sized host value narrowed to the interface's 32-bit integer without wrapping:
// values beyond the range stick to its ends.
VstInt32 clampToInt32(VstIntPtr value) {
    // On a 64-bit build a plain cast would turn 0x100000005 into 5; here it becomes INT32_MAX.
    // With 32-bit pointers neither limit can be passed.
    if (value > static_cast<VstIntPtr>(INT32_MAX)) return INT32_MAX;
    if (value < static_cast<VstIntPtr>(INT32_MIN)) return INT32_MIN;
    return static_cast<VstInt32>(value);
}

}  // namespace

// cEffect() zeroes the whole record, so fields not assigned below, such as initialDelay and user,
// read as 0 or null.
AudioEffect::AudioEffect(VstInt32 numPrograms, VstInt32 numParams)
    : cEffect(), sampleRate(44100.0f), blockSize(1024) {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    // The type of the field on the left decides forward's Result and Args, here void with VstInt32
    // and float.
    cEffect.setParameter = forward<&AudioEffect::setParameter>;
    cEffect.getParameter = forward<&AudioEffect::getParameter>;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    // Starting channel counts; a derived class sets its own with setNumInputs and setNumOutputs.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = vstFourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = forward<&AudioEffect::processReplacing>;
    // Filled in even while the matching flag is off, so a host that calls it anyway reaches a
    // function that does nothing.
    cEffect.processDoubleReplacing = forward<&AudioEffect::processDoubleReplacing>;
}

AudioEffect::~AudioEffect() = default;

void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}
void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }
void AudioEffect::setProgramName(char*) {}
void AudioEffect::getProgramName(char* name) { halvenor::boundedCopy(name, "", 0); }
void AudioEffect::getParameterLabel(VstInt32, char*) {}
void AudioEffect::getParameterDisplay(VstInt32, char*) {}
void AudioEffect::getParameterName(VstInt32, char*) {}
VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }
void AudioEffect::open() {}
void AudioEffect::close() {}
void AudioEffect::suspend() {}
void AudioEffect::resume() {}
// Relaxed order is enough for a lone number: a reader on another thread gets the old or the new
// value whole, but no other data is ordered by it.
void AudioEffect::setSampleRate(float rate) { sampleRate.store(rate, std::memory_order_relaxed); }
void AudioEffect::setBlockSize(VstInt32 size) { blockSize.store(size, std::memory_order_relaxed); }

// Changes just the given bit: clearing 16 in 4112 leaves 4096.
void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effSetProgramName:
            // Null buffers are stopped here and in the text cases below, so the overrides reached
            // this way can write without checking.
            if (text != nullptr) setProgramName(text);
            return 0;
        case effGetProgramName:
            if (text != nullptr) getProgramName(text);
            return 0;
        case effGetParamLabel:
            if (text != nullptr) getParameterLabel(index, text);
            return 0;
        case effGetParamDisplay:
            if (text != nullptr) getParameterDisplay(index, text);
            return 0;
        case effGetParamName:
            if (text != nullptr) getParameterName(index, text);
            return 0;
        case effSetSampleRate:
            setSampleRate(opt);
            return 0;
        case effSetBlockSize:
            setBlockSize(clampToInt32(value));
            return 0;
        case effMainsChanged:
            if (value == 0)
                suspend();
            else
                resume();
            return 0;
        case effIdentify:
            return kEffectIdentify;
        case effGetChunk:
            if (ptr == nullptr) return 0;
            return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk:
            // The pointer is passed on unchecked and the size may be negative or clamped, so an
            // override has to check both before reading.
            return setChunk(ptr, clampToInt32(value), index != 0);
        case effCanBeAutomated:
            return 1;
        default:
            return 0;
    }
}

// The value texts are the effect's own, shared by every format.
void AudioEffect::int2string(VstInt32 value, char* text, VstInt32 maxLen) {
    // Converted to size_t, -1 would become the largest possible size and lift the limit. A
    // negative length therefore leaves the text untouched.
    if (maxLen < 0) return;
    halvenor::formatInteger(value, text, static_cast<std::size_t>(maxLen));
}

void AudioEffect::float2string(float value, char* text, VstInt32 maxLen) {
    if (maxLen < 0) return;
    halvenor::formatDecimal(value, text, static_cast<std::size_t>(maxLen));
}

AudioEffectX::AudioEffectX(VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffect(numPrograms, numParams) {}

AudioEffectX::~AudioEffectX() = default;

bool AudioEffectX::getEffectName(char*) { return false; }
bool AudioEffectX::getVendorString(char*) { return false; }
bool AudioEffectX::getProductString(char*) { return false; }
VstInt32 AudioEffectX::getVendorVersion() { return 0; }
VstInt32 AudioEffectX::canDo(char*) { return 0; }
VstInt32 AudioEffectX::getPlugCategory() { return kPlugCategUnknown; }

// Asks whether the instance takes MIDI events. Nothing in this layer delivers events, so the
// answer changes nothing and switching on ends there.
void AudioEffectX::resume() {
    // A local array because canDo takes a pointer to writable characters, which a string literal
    // does not convert to.
    char query[] = "receiveVstMidiEvent";
    static_cast<void>(canDo(query));
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effGetPlugCategory:
            return getPlugCategory();
        case effGetEffectName:
            return (text != nullptr && getEffectName(text)) ? 1 : 0;
        case effGetVendorString:
            return (text != nullptr && getVendorString(text)) ? 1 : 0;
        case effGetProductString:
            return (text != nullptr && getProductString(text)) ? 1 : 0;
        case effGetVendorVersion:
            return getVendorVersion();
        case effCanDo:
            // Unlike the name requests above, the text goes on without a null check, so an
            // override must cope with null.
            return canDo(text);
        case effGetVstVersion:
            return kVstVersion;
        case effGetCurrentMidiProgram:
            return -1;
        case effSetTotalSampleToProcess:
            return value;
        default:
            // The qualified name calls the base version directly; an unqualified call would come
            // back to this function and recurse without end.
            return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

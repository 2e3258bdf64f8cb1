/*
 * Connects the C-style AEffect record a host calls to a C++ effect object. The constructor fills
 * the record with static entry functions and stores the instance pointer in it; a host call then
 * goes from an entry through that pointer to a virtual method, where a plug-in's override takes
 * over. AudioEffectX::dispatcher answers its own opcodes and passes the rest to
 * AudioEffect::dispatcher. effClose destroys the instance together with its record, so it must be
 * the last call on it. Two helpers format numbers for the short parameter displays.
 */
#include "audioeffect.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bounded_copy.h"

namespace {

// The cast must name AudioEffect, the exact pointer type the constructor stored in object. A null
// record or null field gives null, which the forwarding entries turn into 0 or an early return.
AudioEffect* instanceOf(AEffect* effect) {
    return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

// The record's entries. Each finds its instance through the record's object field and keeps
// every exception inside.

VstIntPtr VSTCALLBACK dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                    VstIntPtr value, void* ptr, float opt) noexcept {
    AudioEffect* self = instanceOf(effect);
    if (self == nullptr) return 0;
    try {
        // Handled here and not in dispatcher, because the record is a member of the instance and
        // goes with it: neither self nor effect may be touched after the delete. The instance must
        // have been allocated dynamically.
        if (opcode == effClose) {
            self->close();
            delete self;  // the virtual destructor releases everything the instance owns
            return 1;
        }
        return self->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// The deprecated accumulating entry does nothing.
void VSTCALLBACK processEntry(AEffect*, float**, float**, VstInt32) noexcept {}

void VSTCALLBACK processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                       VstInt32 sampleFrames) noexcept {
    AudioEffect* self = instanceOf(effect);
    if (self == nullptr) return;
    try {
        self->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void VSTCALLBACK processDoubleReplacingEntry(AEffect* effect, double** inputs, double** outputs,
                                             VstInt32 sampleFrames) noexcept {
    AudioEffect* self = instanceOf(effect);
    if (self == nullptr) return;
    try {
        self->processDoubleReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void VSTCALLBACK setParameterEntry(AEffect* effect, VstInt32 index, float value) noexcept {
    AudioEffect* self = instanceOf(effect);
    if (self == nullptr) return;
    try {
        self->setParameter(index, value);
    } catch (...) {
    }
}

float VSTCALLBACK getParameterEntry(AEffect* effect, VstInt32 index) noexcept {
    AudioEffect* self = instanceOf(effect);
    if (self == nullptr) return 0.0f;
    try {
        return self->getParameter(index);
    } catch (...) {
        return 0.0f;
    }
}

// A pointer-sized host value narrowed to the interface's 32-bit integer without wrapping:
// values beyond the range stick to its ends.
VstInt32 clampToInt32(VstIntPtr value) {
    // With a 64-bit VstIntPtr a plain cast would turn 4294967297 into 1; here it becomes
    // 2147483647. With a 32-bit one neither test can be true.
    if (value > static_cast<VstIntPtr>(INT32_MAX)) return INT32_MAX;
    if (value < static_cast<VstIntPtr>(INT32_MIN)) return INT32_MIN;
    return static_cast<VstInt32>(value);
}

}  // namespace

// cEffect() zeroes the record first, so fields not assigned below, such as initialDelay, read as
// 0. One input, two outputs and no flags are starting values that a derived class replaces as
// needed.
AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms,
                         VstInt32 numParams)
    : audioMaster(audioMaster),
      cEffect(),
      sampleRate(44100.0f),
      blockSize(1024),
      numPrograms(numPrograms),
      numParams(numParams),
      curProgram(0) {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = vstFourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
    cEffect.processDoubleReplacing = processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect() = default;

// The two processing defaults leave the output buffers untouched, so an effect that does not
// override them returns whatever the host had left there.
void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}
void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }
void AudioEffect::setProgram(VstInt32 program) { curProgram = program; }
VstInt32 AudioEffect::getProgram() { return curProgram; }
void AudioEffect::setProgramName(char*) {}
void AudioEffect::getProgramName(char* name) { halvenor::boundedCopy(name, "", 0); }
// The three parameter text defaults write nothing, not even a terminator, so the host's buffer
// keeps its old contents. checkTexts demands the same of a plug-in for indices outside 0..2.
void AudioEffect::getParameterLabel(VstInt32, char*) {}
void AudioEffect::getParameterDisplay(VstInt32, char*) {}
void AudioEffect::getParameterName(VstInt32, char*) {}
VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }
void AudioEffect::open() {}
void AudioEffect::close() {}
void AudioEffect::suspend() {}
void AudioEffect::resume() {}
// Relaxed order keeps each stored value whole but orders nothing else: a reader on another thread
// may see the new rate together with the old block size.
void AudioEffect::setSampleRate(float rate) { sampleRate.store(rate, std::memory_order_relaxed); }
void AudioEffect::setBlockSize(VstInt32 size) { blockSize.store(size, std::memory_order_relaxed); }

void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

// The opcode decides which argument carries the payload: opt the sample rate, value the block size
// or chunk size, index the parameter, ptr the text or data. An answer of 0 is no sign of failure,
// since many of the methods called return nothing.
VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effSetProgramName:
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
            // ptr is the address of a void* slot, not the data. An override stores its data's
            // address there, and that memory must outlive the call because nothing is copied here.
            return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk:
            // ptr is passed on even when null, and value may be negative, so an override has to
            // check both.
            return setChunk(ptr, clampToInt32(value), index != 0);
        case effCanBeAutomated:
            return 1;
        default:
            // effGetProgram and effSetProgram have no case and end here too; checkFixedAnswers
            // expects 0 for both.
            return 0;
    }
}

// Integer display: "Huge!" from 100000000 on; otherwise an optional "-", then the digits of
// the magnitude without leading zeros (none at all for 0), cut after 8 characters. The
// magnitude is taken in 64 bits, so INT32_MIN does not overflow.
void AudioEffect::int2string(VstInt32 value, char* text, VstInt32 maxLen) {
    if (text == nullptr || maxLen < 0) return;
    constexpr int kWidth = kVstMaxParamStrLen;
    char out[kWidth + 1] = {};
    if (value >= 100000000) {
        halvenor::boundedCopy(out, "Huge!", kWidth);
    } else {
        // A sign, ten digits and the terminator need 12 bytes at most. Digits are produced lowest
        // first and copied back in reverse: -42 yields 2, then 4, and ends as "-42"; -123456789 is
        // cut to "-1234567".
        char full[16] = {};
        int length = 0;
        int64_t magnitude = value;
        if (magnitude < 0) {
            full[length++] = '-';
            magnitude = -magnitude;
        }
        char digits[12];
        int count = 0;
        for (; magnitude > 0; magnitude /= 10) digits[count++] = static_cast<char>('0' + magnitude % 10);
        while (count > 0) full[length++] = digits[--count];
        halvenor::boundedCopy(out, full, kWidth);
    }
    halvenor::boundedCopy(text, out, static_cast<std::size_t>(maxLen));
}

// Decimal display, 8 characters: "Huge!" above 99999999 or below -9999999; NaN as "0.000000";
// otherwise an optional "-" (not for -0.0), the integer digits of |v| (at least one; when
// they do not fit, only the lowest that leave room for sign and point), a "." and as many
// fraction digits as fill 8 characters. Fraction digits are cut, not rounded: from
// m = fmod(|v|, 1) * 10^k, last digit first, each is the integer part of fmod(m, 10) while
// m > 0, then m /= 10.
void AudioEffect::float2string(float value, char* text, VstInt32 maxLen) {
    if (text == nullptr || maxLen < 0) return;
    constexpr int kWidth = kVstMaxParamStrLen;
    // Indexed by fractionCount, which stays within 0..6 because one integer digit and the point
    // take two of the eight places.
    static constexpr double kPowersOfTen[kWidth] = {1.0,     10.0,     100.0,     1000.0,
                                                    10000.0, 100000.0, 1000000.0, 10000000.0};
    const double v = static_cast<double>(value);
    char out[kWidth + 1] = {};
    // NaN fails both comparisons and reaches the next branch. Infinities stop here, which keeps
    // the later cast to int32_t in range.
    if (v > 99999999.0 || v < -9999999.0) {
        halvenor::boundedCopy(out, "Huge!", kWidth);
    } else if (std::isnan(v)) {
        halvenor::boundedCopy(out, "0.000000", kWidth);
    } else {
        // For -12.375, sign and point leave room for 6 digits: two for "12", four for the
        // fraction. m is 0.375 * 10000 = 3750, which gives 0, 5, 7, 3 from the right and the text
        // "-12.3750".
        const bool negative = v < 0.0;
        const double magnitude = std::fabs(v);

        // Integer digits, least significant first; |v| < 1e8 fits in 32 bits.
        char intDigits[10];
        int intCount = 0;
        for (int32_t whole = static_cast<int32_t>(magnitude); intCount == 0 || whole > 0;
             whole /= 10)
            intDigits[intCount++] = static_cast<char>('0' + whole % 10);
        const int intRoom = kWidth - 1 - (negative ? 1 : 0);
        // Lowering the count drops the leading digits, as they are stored last: 12345678 shows as
        // "2345678." with no fraction.
        if (intCount > intRoom) intCount = intRoom;
        const int fractionCount = intRoom - intCount;

        int length = 0;
        if (negative) out[length++] = '-';
        for (int i = intCount - 1; i >= 0; --i) out[length++] = intDigits[i];
        out[length++] = '.';

        double m = std::fmod(magnitude, 1.0) * kPowersOfTen[fractionCount];
        for (int i = fractionCount - 1; i >= 0; --i) {
            char digit = '0';
            if (m > 0.0) {
                digit = static_cast<char>('0' + static_cast<int>(std::fmod(m, 10.0)));
                m = m / 10.0;
            }
            out[length + i] = digit;
        }
    }
    halvenor::boundedCopy(text, out, static_cast<std::size_t>(maxLen));
}

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms,
                           VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

AudioEffectX::~AudioEffectX() = default;

bool AudioEffectX::getEffectName(char*) { return false; }
bool AudioEffectX::getVendorString(char*) { return false; }
bool AudioEffectX::getProductString(char*) { return false; }
VstInt32 AudioEffectX::getVendorVersion() { return 0; }
VstInt32 AudioEffectX::canDo(char*) { return 0; }
VstInt32 AudioEffectX::getPlugCategory() { return kPlugCategUnknown; }

// Event delivery needs no notice to the host here: an instance that can receive events is
// simply handed them through effProcessEvents.
void AudioEffectX::wantEvents(VstInt32) {}

// Only an answer of exactly 1 leads to wantEvents; 0 and -1 skip it. The query is a local array
// because canDo takes a modifiable char*.
void AudioEffectX::resume() {
    char query[] = "receiveVstMidiEvent";
    if (canDo(query) == 1) wantEvents();
}

// A further override should likewise hand unknown opcodes to its base, or it loses open, sample
// rate, block size and parameter text handling.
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
            // Unlike the cases above, a null text is passed on, so canDo must accept it.
            return canDo(text);
        case effGetVstVersion:
            return kVstVersion;
        case effGetCurrentMidiProgram:
            return -1;
        case effSetTotalSampleToProcess:
            return value;
        default:
            return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

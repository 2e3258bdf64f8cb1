// The binary interface between a host and a VST 2.4 effect: the AEffect record, the
// callback and function types, and the opcode and flag values this plug-in uses.
// Written from the interface's published numbers; every size and offset is pinned below
// for both i386 and x86-64.
#pragma once

#include <cstddef>
#include <cstdint>

// Every function crossing the interface uses the C calling convention. On i386 Windows it
// is spelled out, so that no compiler setting can turn the entry into __stdcall (which
// would also decorate its exported name).
#if defined(_WIN32) && !defined(_WIN64) && (defined(__i386__) || defined(_M_IX86))
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

// Exactly 32 bits on every platform. A plain long would take 8 bytes on 64-bit Linux and shift the
// record fields after it.
typedef int32_t VstInt32;
// As wide as a pointer, so one request argument or result can carry either a number or an address.
typedef intptr_t VstIntPtr;

// Declared ahead because the function types below take a pointer to the record, while the record
// itself holds pointers of those types.
struct AEffect;

// The plug-in's way back to the host, which passes this function to the entry point. The opcodes
// sent through it come from AudioMasterOpcodes.
typedef VstIntPtr(VSTCALLBACK* audioMasterCallback)(AEffect* effect, VstInt32 opcode,
                                                     VstInt32 index, VstIntPtr value, void* ptr,
                                                     float opt);
// What index, value, ptr and opt mean depends on the opcode: effSetSampleRate carries the rate in
// opt, effSetBlockSize the size in value, and the text requests a buffer in ptr.
typedef VstIntPtr(VSTCALLBACK* AEffectDispatcherProc)(AEffect* effect, VstInt32 opcode,
                                                       VstInt32 index, VstIntPtr value, void* ptr,
                                                       float opt);
// Inputs and outputs are arrays of channel pointers, and sampleFrames counts the samples in one
// channel, not the total over the channels.
typedef void(VSTCALLBACK* AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectProcessDoubleProc)(AEffect* effect, double** inputs,
                                                    double** outputs, VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectSetParameterProc)(AEffect* effect, VstInt32 index, float value);
typedef float(VSTCALLBACK* AEffectGetParameterProc)(AEffect* effect, VstInt32 index);

// The entry point a host looks up by name ("VSTPluginMain", else "main").
typedef AEffect*(VSTCALLBACK* VstPluginMainProc)(audioMasterCallback audioMaster);

// Four-character code, first character in the most significant byte.
constexpr VstInt32 vstFourCC(char a, char b, char c, char d) {
    // Each character passes through unsigned char first: where char is signed, one above 0x7F
    // would sign-extend and spill into the bytes to its left. 'V', 's', 't', 'P' are 0x56, 0x73,
    // 0x74, 0x50 and give 0x56737450.
    return static_cast<VstInt32>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

constexpr VstInt32 kEffectMagic = vstFourCC('V', 's', 't', 'P');

// The host reads these fields by offset, so their order and types are fixed. Moving or resizing
// one makes the asserts below stop the build.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // deprecated accumulating entry
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;  // deprecated
    VstInt32 offQualities;   // deprecated
    float ioRatio;
    // Belongs to the plug-in: the AudioEffect constructor stores the instance's address here, and
    // instanceOf reads it back on a host call.
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Fills the record up to its fixed size: 88 + 56 = 144 bytes with 4-byte pointers, 136 + 56 =
    // 192 with 8-byte ones.
    char future[56];
};

// Takes a field's offset for both pointer widths and checks the one that applies to the current
// build, naming the field in the error.
#define HALVENOR_PIN_OFFSET(field, off32, off64) \
    static_assert(offsetof(AEffect, field) == (sizeof(void*) == 4 ? (off32) : (off64)), \
                  "AEffect::" #field " is not where hosts look for it")
// The offset checks take any pointer width other than 4 as the 64-bit layout, so other widths have
// to be ruled out here.
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "only 32-bit and 64-bit pointers are laid out");
static_assert(sizeof(VstInt32) == 4 && sizeof(VstIntPtr) == sizeof(void*), "interface integers");
static_assert(sizeof(float) == 4, "interface floats are 32-bit");
HALVENOR_PIN_OFFSET(magic, 0, 0);
// With 8-byte pointers, magic ends at 4 but a pointer must start at a multiple of 8, so four bytes
// of padding precede this field.
HALVENOR_PIN_OFFSET(dispatcher, 4, 8);
HALVENOR_PIN_OFFSET(process, 8, 16);
HALVENOR_PIN_OFFSET(setParameter, 12, 24);
HALVENOR_PIN_OFFSET(getParameter, 16, 32);
HALVENOR_PIN_OFFSET(numPrograms, 20, 40);
HALVENOR_PIN_OFFSET(numParams, 24, 44);
HALVENOR_PIN_OFFSET(numInputs, 28, 48);
HALVENOR_PIN_OFFSET(numOutputs, 32, 52);
HALVENOR_PIN_OFFSET(flags, 36, 56);
// The second gap of the 64-bit layout: flags ends at 60 and the pointer-sized field moves up to
// 64. With 4-byte pointers there is no gap.
HALVENOR_PIN_OFFSET(resvd1, 40, 64);
HALVENOR_PIN_OFFSET(resvd2, 44, 72);
HALVENOR_PIN_OFFSET(initialDelay, 48, 80);
HALVENOR_PIN_OFFSET(realQualities, 52, 84);
HALVENOR_PIN_OFFSET(offQualities, 56, 88);
HALVENOR_PIN_OFFSET(ioRatio, 60, 92);
HALVENOR_PIN_OFFSET(object, 64, 96);
HALVENOR_PIN_OFFSET(user, 68, 104);
HALVENOR_PIN_OFFSET(uniqueID, 72, 112);
HALVENOR_PIN_OFFSET(version, 76, 116);
HALVENOR_PIN_OFFSET(processReplacing, 80, 120);
HALVENOR_PIN_OFFSET(processDoubleReplacing, 84, 128);
HALVENOR_PIN_OFFSET(future, 88, 136);
static_assert(sizeof(AEffect) == (sizeof(void*) == 4 ? 144 : 192), "AEffect size");
#undef HALVENOR_PIN_OFFSET

// Flags (AEffect::flags).
enum VstAEffectFlags : VstInt32 {
    // Each flag is a single bit, so flags combine by OR: 16 and 4096 together give 4112.
    effFlagsHasEditor = 1,
    effFlagsCanReplacing = 16,
    effFlagsProgramChunks = 32,
    effFlagsIsSynth = 256,
    effFlagsNoSoundInStop = 512,
    effFlagsCanDoubleReplacing = 4096,
};

// Requests from the host to the plug-in (dispatcher opcodes).
enum AEffectOpcodes : VstInt32 {
    // The numbers are fixed by the interface, so the gaps between them must stay and nothing may
    // be renumbered.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effGetCurrentMidiProgram = 63,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
};

// Requests from the plug-in to the host (callback opcodes).
enum AudioMasterOpcodes : VstInt32 {
    // A number space of its own: 0 means automate in this direction but open in the other, so the
    // two enums must not be mixed.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterIOChanged = 13,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterCanDo = 37,
};

// A text request brings a bare buffer pointer without its size, so the code that writes the text
// has to keep to these limits itself.
enum VstStringConstants : VstInt32 {
    kVstMaxParamStrLen = 8,
    kVstMaxProgNameLen = 24,
    kVstMaxEffectNameLen = 32,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
};

enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
};

constexpr VstInt32 kVstVersion = 2400;
constexpr VstInt32 kEffectIdentify = vstFourCC('N', 'v', 'E', 'f');
// Pins the packing order as well as the letters: with the bytes reversed the value would be
// 0x6645764E and the build would stop.
static_assert(kEffectIdentify == 0x4E764566, "identify answer");
static_assert(kEffectMagic == 0x56737450, "record magic");

// Our own declarations of the VST 3 binary interface, as far as a stereo effect without an
// editor and a small host need them: basic types, result codes, 16-byte interface ids in each
// platform's byte order, the structs (layouts pinned below) and the interfaces as abstract
// classes whose virtual functions are declared in vtable slot order. No interface has a virtual
// destructor, so a vtable holds exactly the methods listed. Used by the plug-in and by the
// test host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32) && defined(__i386__)
// The calling convention is part of the binary interface. On 32-bit Windows a member function
// would otherwise take this in a register, while stdcall passes it on the stack and lets the
// callee pop the arguments. An override has to carry the macro as well, since host and effect must
// agree on each call.
#define HALVENOR_VST3_API __attribute__((__stdcall__))
#else
#define HALVENOR_VST3_API
#endif

namespace halvenor::vst3 {

using int8 = char;
using uint8 = unsigned char;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using FIDString = const char8*;
using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using TSamples = int64;
using SpeakerArrangement = uint64;
using String128 = char16[128];

// Result codes: HRESULTs on Windows, small numbers elsewhere.
#ifdef _WIN32
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
// Success is zero, so a plain truth test on a tresult reads backwards: kResultTrue is 0 and
// kResultFalse is 1. Compare with a named code instead.
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
// The constant does not fit a signed 32-bit integer, so it is written unsigned and cast;
// 0x80070057 becomes -2147024809. Windows failure codes are negative in this way, while
// kResultFalse stays positive.
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
// This is the only negative code in this branch. A test for "less than zero" catches failures on
// Windows but would miss kInvalidArgument (2) or kOutOfMemory (6) here.
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = kResultOk;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif

// A 16-byte id, written as four 32-bit words. On Windows the bytes follow the GUID layout
// (first word little-endian, second word as two little-endian halves, the rest big-endian);
// elsewhere all four words are stored big-endian. Ids are compared byte for byte.
struct Uid {
    // Raw bytes without a terminator. They are plain char so that the array can be passed directly
    // where the interfaces take an id as const char*.
    char bytes[16];

    // Being constexpr, it lets the ids be compile-time constants. The value-initialisation below
    // matters for that: before C++20 a constant expression may not contain an uninitialised
    // variable.
    static constexpr Uid of(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
        Uid u{};
#ifdef _WIN32
        // Lowest byte first: the word 0x42043F99 is stored as 99 3F 04 42.
        u.bytes[0] = static_cast<char>(l1 & 0xFF);
        u.bytes[1] = static_cast<char>((l1 >> 8) & 0xFF);
        u.bytes[2] = static_cast<char>((l1 >> 16) & 0xFF);
        u.bytes[3] = static_cast<char>((l1 >> 24) & 0xFF);
        // The upper half comes first, each half with its low byte leading: 0xB7DA453C is stored as
        // DA B7 3C 45.
        u.bytes[4] = static_cast<char>((l2 >> 16) & 0xFF);
        u.bytes[5] = static_cast<char>((l2 >> 24) & 0xFF);
        u.bytes[6] = static_cast<char>(l2 & 0xFF);
        u.bytes[7] = static_cast<char>((l2 >> 8) & 0xFF);
#else
        // The shift runs 24, 16, 8, 0, so the highest byte comes first: 0x42043F99 is stored as 42
        // 04 3F 99. Shifting the value, rather than copying its memory, makes the result
        // independent of the processor's own byte order.
        for (int i = 0; i < 4; ++i) u.bytes[i] = static_cast<char>((l1 >> (24 - 8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i) u.bytes[4 + i] = static_cast<char>((l2 >> (24 - 8 * i)) & 0xFF);
#endif
        // The last eight bytes are the same on every platform, because a GUID ends in a plain byte
        // array: 0xA569E79D gives A5 69 E7 9D at bytes 8 to 11.
        for (int i = 0; i < 4; ++i) u.bytes[8 + i] = static_cast<char>((l3 >> (24 - 8 * i)) & 0xFF);
        for (int i = 0; i < 4; ++i) u.bytes[12 + i] = static_cast<char>((l4 >> (24 - 8 * i)) & 0xFF);
        return u;
    }

    // True when the 16 bytes at other equal these (false for null).
    bool matches(const void* other) const noexcept {
        // The caller must supply 16 readable bytes. A string comparison would not do, since ids
        // may contain zero bytes; the one of FUnknown starts with eight of them.
        return other != nullptr && std::memcmp(bytes, other, 16) == 0;
    }
};
static_assert(sizeof(Uid) == 16, "an id is 16 bytes");

// ---------------------------------------------------------------------------------------------
// Structs. Plain declarations: on the three targets the natural layout equals the interface's.

struct PFactoryInfo {
    // Single bits, to be combined with "or" in the flags field; the fixed underlying type matches
    // that field.
    enum : int32 { kNoFlags = 0, kClassesDiscardable = 1, kComponentNonDiscardable = 8, kUnicode = 16 };
    enum { kNameSize = 64, kURLSize = 256, kEmailSize = 128 };
    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    // The three texts before it take 64 + 256 + 128 = 448 bytes, a multiple of four, so no padding
    // comes in between.
    int32 flags;
};

struct PClassInfo {
    enum : int32 { kManyInstances = 0x7FFFFFFF };
    enum { kCategorySize = 32, kNameSize = 64 };
    // The class id in the byte order of Uid, not a string: copy all 16 bytes and expect no
    // terminator.
    char cid[16];
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

// The first four fields repeat PClassInfo exactly, so both structs agree up to byte 116; the
// additions follow from there.
struct PClassInfo2 {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };
    char cid[16];
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// Only name, vendor, version and sdkVersion are widened to 16-bit characters; category and
// subCategories stay 8-bit. The wider name takes 128 bytes, which moves classFlags from offset 116
// in PClassInfo2 to 180 here, so the two structs cannot be copied onto one another.
struct PClassInfoW {
    char cid[16];
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[PClassInfo2::kSubCategoriesSize];
    char16 vendor[PClassInfo2::kVendorSize];
    char16 version[PClassInfo2::kVersionSize];
    char16 sdkVersion[PClassInfo2::kVersionSize];
};

struct BusInfo {
    enum : uint32 { kDefaultActive = 1, kIsControlVoltage = 2 };
    // The kinds are held as plain int32 and take their values from MediaTypes, BusDirections and
    // BusTypes below.
    int32 mediaType;
    int32 direction;
    int32 channelCount;
    String128 name;
    int32 busType;
    uint32 flags;
};

struct RoutingInfo {
    int32 mediaType;
    int32 busIndex;
    int32 channel;
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    // Three 32-bit fields end at byte 12 and a double needs a multiple of eight, so four bytes of
    // padding precede this one.
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, lowest bit for channel 0: the value 3 marks both channels of a stereo
    // bus as silent.
    uint64 silenceFlags;
    // Both members are the same pointer slot; symbolicSampleSize in ProcessData tells which one to
    // read. With 32-bit pointers, four bytes of tail padding keep the struct at 24 bytes, so
    // arrays of buses have the same stride on every target.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

// ProcessData holds only pointers to these types, so naming them is enough at this point.
class IParameterChanges;
class IEventList;
struct ProcessContext;

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // May be zero: hosts use such a call to deliver parameter changes without any audio.
    int32 numSamples;
    // Counts buses, not channels; the channels of each bus are in its AudioBusBuffers.
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // Optional in VST 3, so test for null before reading it.
    ProcessContext* processContext;
};

struct ParameterInfo {
    enum : int32 {
        kNoFlags = 0,
        kCanAutomate = 0x1,
        kIsReadOnly = 0x2,
        kIsWrapAround = 0x4,
        kIsList = 0x8,
        kIsHidden = 0x10,
        kIsProgramChange = 0x8000,
        kIsBypass = 0x10000
    };
    // The lasting name of a parameter. getParameterInfo goes by index, whereas the value methods
    // and the change queues go by this id, so the two must not be mixed up.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Zero means continuous; otherwise it is the number of steps, one less than the number of
    // values. With 3, the normalized positions are 0, 1/3, 2/3 and 1.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    int32 unitId;
    int32 flags;
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

struct ProcessContext {
    // Bits that tell which of the optional fields below are valid for this block; check them
    // before using a field such as tempo.
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    // Ends at byte 108; four bytes of tail padding round the struct up to 112, a multiple of its
    // 8-byte alignment.
    int32 samplesToNextClock;
};

// Needed only for ProcessData, the one struct whose size and offsets depend on the pointer width.
constexpr bool kPointers64 = sizeof(void*) == 8;

// Host and effect are compiled separately and share these structs as raw memory, so a layout
// change would otherwise show only as wrong data at run time. Here it stops the build.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4, "PFactoryInfo layout");
// The size alone would not reveal two fields that changed places, so the offsets are checked too.
static_assert(offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448, "PFactoryInfo offsets");
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4, "PClassInfo layout");
static_assert(offsetof(PClassInfo, cardinality) == 16 && offsetof(PClassInfo, category) == 20 &&
              offsetof(PClassInfo, name) == 52, "PClassInfo offsets");
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4, "PClassInfo2 layout");
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120 &&
              offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312 &&
              offsetof(PClassInfo2, sdkVersion) == 376, "PClassInfo2 offsets");
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4, "PClassInfoW layout");
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568,
              "PClassInfoW offsets");
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4, "BusInfo layout");
static_assert(offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272, "BusInfo offsets");
static_assert(sizeof(RoutingInfo) == 12 && alignof(RoutingInfo) == 4, "RoutingInfo layout");
// The alignment check also refuses targets that align a double to four bytes inside structs, where
// sampleRate would move from 16 to 12.
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8, "ProcessSetup layout");
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8 && offsetof(ProcessSetup, sampleRate) == 16,
              "ProcessSetup offsets");
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8, "AudioBusBuffers layout");
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 && offsetof(AudioBusBuffers, channelBuffers32) == 16 &&
              offsetof(AudioBusBuffers, channelBuffers64) == 16, "AudioBusBuffers offsets");
// Five 32-bit counts take 20 bytes, then come seven pointers: 20 + 4 padding + 7 * 8 = 80 bytes,
// or 20 + 7 * 4 = 48 with 32-bit pointers.
static_assert(sizeof(ProcessData) == (kPointers64 ? 80 : 48) && alignof(ProcessData) == (kPointers64 ? 8 : 4),
              "ProcessData layout");
static_assert(offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == (kPointers64 ? 24 : 20) &&
              offsetof(ProcessData, outputs) == (kPointers64 ? 32 : 24) &&
              offsetof(ProcessData, inputParameterChanges) == (kPointers64 ? 40 : 28) &&
              offsetof(ProcessData, outputParameterChanges) == (kPointers64 ? 48 : 32) &&
              offsetof(ProcessData, inputEvents) == (kPointers64 ? 56 : 36) &&
              offsetof(ProcessData, outputEvents) == (kPointers64 ? 64 : 40) &&
              offsetof(ProcessData, processContext) == (kPointers64 ? 72 : 44), "ProcessData offsets");
// Adds up as 4 for the id, 3 * 256 for the texts, 4 for stepCount, 8 for the default and 2 * 4 at
// the end: 792, without padding.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784 &&
              offsetof(ParameterInfo, flags) == 788, "ParameterInfo offsets");
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8, "ProcessContext layout");
static_assert(offsetof(ProcessContext, sampleRate) == 8 && offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, timeSigNumerator) == 80 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104, "ProcessContext offsets");

// ---------------------------------------------------------------------------------------------
// Constants.

constexpr const char* kAudioEffectClass = "Audio Module Class";
constexpr const char* kSdkVersionString = "VST 3.7.14";

// These enums are unscoped so that their values convert to the int32 parameters of the interfaces.
// Their names therefore land directly in the namespace, and a new constant must not reuse one.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum ComponentFlags : uint32 { kDistributable = 1, kSimpleModeSupported = 2 };
enum SeekModes : int32 { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };
// An arrangement is a set of speakers with one bit each, so the number of bits set is the number
// of channels: kStereo is 3, two channels. kMono has a bit of its own and is not the left speaker
// alone.
constexpr SpeakerArrangement kSpeakerL = 0x1;
constexpr SpeakerArrangement kSpeakerR = 0x2;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
constexpr SpeakerArrangement kMono = 0x80000;
constexpr uint32 kNoTail = 0;
// A marker rather than a length: adding to it would wrap round to a short tail.
constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;
constexpr ParamID kNoParamId = 0xFFFFFFFFu;
constexpr int32 kRootUnitId = 0;

// ---------------------------------------------------------------------------------------------
// Interfaces. Each carries its id as iid.

class FUnknown {
public:
    // The id of COM's IUnknown, whose three methods also come in this order. Every derived
    // interface must declare its own iid, which hides this one; if it were left out, the name
    // would quietly yield the base's id.
    static constexpr Uid iid = Uid::of(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    // The parameter hides the static member of the same name. By the COM rules a pointer handed
    // out through obj carries a reference that the caller must release.
    virtual tresult HALVENOR_VST3_API queryInterface(const char* iid, void** obj) = 0;
    virtual uint32 HALVENOR_VST3_API addRef() = 0;
    // The way to give up an object: without a virtual destructor, deleting through an interface
    // pointer is undefined behaviour.
    virtual uint32 HALVENOR_VST3_API release() = 0;
};

class IBStream : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    // A stream may deliver less than was asked for, so compare numBytesRead with numBytes as well
    // as checking the result.
    virtual tresult HALVENOR_VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult HALVENOR_VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult HALVENOR_VST3_API seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult HALVENOR_VST3_API tell(int64* pos) = 0;
};

// IComponent and IEditController both derive from this without virtual inheritance, which would
// change the vtables. An object with both faces thus holds two of these bases, and a cast to
// FUnknown must go through one chosen face. A single override of initialize or terminate still
// fills the slots of both.
class IPluginBase : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    virtual tresult HALVENOR_VST3_API initialize(FUnknown* context) = 0;
    virtual tresult HALVENOR_VST3_API terminate() = 0;
};

class IPluginFactory : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult HALVENOR_VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 HALVENOR_VST3_API countClasses() = 0;
    virtual tresult HALVENOR_VST3_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // Despite the string type, cid and iid point to 16 raw id bytes; compare them as Uid::matches
    // does.
    virtual tresult HALVENOR_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Each later factory interface only appends slots: the first ends at slot 6 (counting from 0),
// this one adds 7, and IPluginFactory3 adds 8 and 9. One object can therefore answer all three ids
// with the same pointer.
class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr Uid iid = Uid::of(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult HALVENOR_VST3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr Uid iid = Uid::of(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult HALVENOR_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult HALVENOR_VST3_API setHostContext(FUnknown* context) = 0;
};

class IComponent : public IPluginBase {
public:
    static constexpr Uid iid = Uid::of(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    // classId is an output: 16 bytes provided by the caller.
    virtual tresult HALVENOR_VST3_API getControllerClassId(char* classId) = 0;
    virtual tresult HALVENOR_VST3_API setIoMode(int32 mode) = 0;
    virtual int32 HALVENOR_VST3_API getBusCount(int32 type, int32 dir) = 0;
    virtual tresult HALVENOR_VST3_API getBusInfo(int32 type, int32 dir, int32 index, BusInfo* bus) = 0;
    virtual tresult HALVENOR_VST3_API getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
    virtual tresult HALVENOR_VST3_API activateBus(int32 type, int32 dir, int32 index, TBool state) = 0;
    virtual tresult HALVENOR_VST3_API setActive(TBool state) = 0;
    // Slots 12 and 13 here, while the equally named pair in IEditController sits at 6 and 7. A
    // reordering in either class would still compile, but calls would reach the wrong method.
    virtual tresult HALVENOR_VST3_API setState(IBStream* state) = 0;
    virtual tresult HALVENOR_VST3_API getState(IBStream* state) = 0;
};

class IAudioProcessor : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    virtual tresult HALVENOR_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult HALVENOR_VST3_API getBusArrangement(int32 dir, int32 index, SpeakerArrangement* arr) = 0;
    virtual tresult HALVENOR_VST3_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 HALVENOR_VST3_API getLatencySamples() = 0;
    virtual tresult HALVENOR_VST3_API setupProcessing(ProcessSetup* setup) = 0;
    virtual tresult HALVENOR_VST3_API setProcessing(TBool state) = 0;
    virtual tresult HALVENOR_VST3_API process(ProcessData* data) = 0;
    virtual uint32 HALVENOR_VST3_API getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    virtual uint32 HALVENOR_VST3_API getProcessContextRequirements() = 0;
};

// Implemented by the host and called by the controller. An edit goes beginEdit, performEdit as
// often as the value changes, then endEdit, so that the host can record it as one gesture.
class IComponentHandler : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    virtual tresult HALVENOR_VST3_API beginEdit(ParamID id) = 0;
    virtual tresult HALVENOR_VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult HALVENOR_VST3_API endEdit(ParamID id) = 0;
    virtual tresult HALVENOR_VST3_API restartComponent(int32 flags) = 0;
};

class IEditController : public IPluginBase {
public:
    static constexpr Uid iid = Uid::of(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    // Receives the state the component saved, so that the controller can show the same values; the
    // controller's own state goes through the next two methods.
    virtual tresult HALVENOR_VST3_API setComponentState(IBStream* state) = 0;
    virtual tresult HALVENOR_VST3_API setState(IBStream* state) = 0;
    virtual tresult HALVENOR_VST3_API getState(IBStream* state) = 0;
    virtual int32 HALVENOR_VST3_API getParameterCount() = 0;
    virtual tresult HALVENOR_VST3_API getParameterInfo(int32 paramIndex, ParameterInfo* info) = 0;
    // No size is passed: the text goes into a String128, so at most 127 characters and the
    // terminator fit.
    virtual tresult HALVENOR_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                            char16* string) = 0;
    virtual tresult HALVENOR_VST3_API getParamValueByString(ParamID id, char16* string,
                                                            ParamValue* valueNormalized) = 0;
    virtual ParamValue HALVENOR_VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue HALVENOR_VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    // Returns the value itself, so there is no result code to report an unknown id.
    virtual ParamValue HALVENOR_VST3_API getParamNormalized(ParamID id) = 0;
    virtual tresult HALVENOR_VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult HALVENOR_VST3_API setComponentHandler(IComponentHandler* handler) = 0;
    // Null tells the host that there is no editor.
    virtual void* HALVENOR_VST3_API createView(FIDString name) = 0;
};

// The changes of one parameter within one block, each point a normalized value at a sample offset
// from the block's start.
class IParamValueQueue : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID HALVENOR_VST3_API getParameterId() = 0;
    virtual int32 HALVENOR_VST3_API getPointCount() = 0;
    virtual tresult HALVENOR_VST3_API getPoint(int32 index, int32* sampleOffset, ParamValue* value) = 0;
    virtual tresult HALVENOR_VST3_API addPoint(int32 sampleOffset, ParamValue value, int32* index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32 HALVENOR_VST3_API getParameterCount() = 0;
    virtual IParamValueQueue* HALVENOR_VST3_API getParameterData(int32 index) = 0;
    // Takes the id by pointer, unlike the by-value ids elsewhere; passing it by value would change
    // the binary call.
    virtual IParamValueQueue* HALVENOR_VST3_API addParameterData(const ParamID* id, int32* index) = 0;
};

class IHostApplication : public FUnknown {
public:
    static constexpr Uid iid = Uid::of(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    // Like the parameter texts, this fills a String128 whose size is not passed.
    virtual tresult HALVENOR_VST3_API getName(char16* name) = 0;
    virtual tresult HALVENOR_VST3_API createInstance(char* cid, char* iid, void** obj) = 0;
};

// Only named so that ids of interfaces the effect does not offer can be tested.
constexpr Uid kIConnectionPointIid = Uid::of(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
constexpr Uid kIUnitInfoIid = Uid::of(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
constexpr Uid kIMidiMappingIid = Uid::of(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
constexpr Uid kIEditController2Iid = Uid::of(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

// Fails if a data member is ever added to the root interface, which would shift everything behind
// the vtable pointer.
static_assert(sizeof(FUnknown) == sizeof(void*), "an interface object is one vtable pointer");

// Entry points of a module.
using GetPluginFactoryProc = IPluginFactory*(HALVENOR_VST3_API*)();
using InitDllProc = bool(HALVENOR_VST3_API*)();
using ExitDllProc = bool(HALVENOR_VST3_API*)();
using ModuleEntryProc = bool(HALVENOR_VST3_API*)(void*);
using ModuleExitProc = bool(HALVENOR_VST3_API*)();

}  // namespace halvenor::vst3

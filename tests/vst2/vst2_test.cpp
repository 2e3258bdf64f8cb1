// The built VST 2.4 plug-in file, loaded as a host loads it and driven only through its record.
#include <gtest/gtest.h>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "chunk.h"
#include "host_dump.h"
#include "host_float_mode.h"
#include "description.h"
#include "identity_checks.h"
#include "msvcrt_rand.h"
#include "parameters.h"
#include "processing_checks.h"
#include "resonator.h"
#include "vst2_loader.h"
#include "windows_rand.h"

using namespace halvenor::support;
using namespace halvenor::support::vst2;
using namespace halvenor::support::checks;

namespace {

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class Vst2Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library = new PluginLibrary(HALVENOR_VST2_PATH);
        ASSERT_TRUE(library->ok()) << library->error();
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(library->entry(), nullptr);
        setHostVersionAnswer(2400);
        fx = EffectInstance::create(library->entry());
        ASSERT_NE(fx, nullptr);
    }

    // A text request into a guarded buffer (probeText): exactly width + 1 bytes written (text,
    // zero fill, final zero); returns the text.
    std::string textOf(VstInt32 opcode, VstInt32 index, std::size_t width, VstIntPtr* answer = nullptr) {
        const TextProbe probe = probeText(*fx, opcode, index, width);
        EXPECT_TRUE(probe.ok) << probe.why;
        if (answer != nullptr) *answer = probe.answer;
        return probe.text;
    }

    std::string display(VstInt32 index) { return textOf(effGetParamDisplay, index, kVstMaxParamStrLen); }

    static PluginLibrary* library;
    std::unique_ptr<EffectInstance> fx;
};

PluginLibrary* Vst2Test::library = nullptr;

// What every host sees before any audio: the record, the fixed answers, the capabilities, the
// texts in guarded buffers and the parameter indices (the validator reports the same checks).
TEST_F(Vst2Test, RecordAnswersAndTextsAsAHostSeesThem) {
    Reasons why(1000);
    checkRecord(*fx->effect(), why);
    checkFixedAnswers(*fx, why);
    checkCapabilities(*fx, why);
    checkTexts(*fx, why);
    checkParameterIndices(*fx, why);
    EXPECT_TRUE(why.empty()) << why.text();
}

// The record and the answers a host reads are the description: identifier, counts, names, the
// project's version, and each parameter's row.
TEST_F(Vst2Test, RecordAndAnswersAreTheDescription) {
    const AEffect& record = *fx->effect();
    EXPECT_EQ(record.uniqueID, halvenor::kUniqueID);
    EXPECT_EQ(record.numParams, halvenor::kNumParameters);
    EXPECT_EQ(record.numPrograms, halvenor::kNumPrograms);
    EXPECT_EQ(record.numInputs, halvenor::kInputBus.channels);
    EXPECT_EQ(record.numOutputs, halvenor::kOutputBus.channels);
    EXPECT_EQ(textOf(effGetEffectName, 0, kVstMaxEffectNameLen), halvenor::kEffectName);
    EXPECT_EQ(textOf(effGetVendorString, 0, kVstMaxVendorStrLen), halvenor::kVendorName);
    EXPECT_EQ(textOf(effGetProductString, 0, kVstMaxProductStrLen), halvenor::kProductName);
    // One decimal digit per part of the project's version: 1.0.0 answers 1000.
    EXPECT_EQ(fx->dispatch(effGetVendorVersion), HALVENOR_PROJECT_VERSION_MAJOR * 1000 +
                                                     HALVENOR_PROJECT_VERSION_MINOR * 100 +
                                                     HALVENOR_PROJECT_VERSION_PATCH * 10);
    for (VstInt32 i = 0; i < halvenor::kNumParameters; ++i) {
        const halvenor::ParameterInfo& row = halvenor::kParameters[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(textOf(effGetParamName, i, kVstMaxParamStrLen), row.name);
        EXPECT_EQ(textOf(effGetParamLabel, i, kVstMaxParamStrLen), row.label);
        EXPECT_EQ(fx->getParameter(i), row.defaultValue);
        EXPECT_EQ(fx->dispatch(effCanBeAutomated, i), row.automatable ? 1 : 0);
    }
}

TEST_F(Vst2Test, EntryAsksTheVersionOnceAndRefusesAZeroAnswer) {
    fx.reset();
    takeHostCalls();
    for (const char* name : {"VSTPluginMain", "main"}) {
        SCOPED_TRACE(name);
        setHostVersionAnswer(0);
        EXPECT_EQ(library->entry(name)(hostCallback), nullptr);
        std::vector<HostCall> calls = takeHostCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].effect, nullptr);
        EXPECT_EQ(calls[0].opcode, audioMasterVersion);
        EXPECT_EQ(calls[0].index, 0);
        EXPECT_EQ(calls[0].value, 0);
        EXPECT_EQ(calls[0].ptr, nullptr);
        EXPECT_EQ(bitsOf(calls[0].opt), 0u);
        for (VstIntPtr version : {2, 2300, 2400}) {
            setHostVersionAnswer(version);
            auto made = EffectInstance::create(library->entry(name));
            ASSERT_NE(made, nullptr) << version;
            EXPECT_EQ(made->effect()->magic, kEffectMagic);
            EXPECT_EQ(takeHostCalls().size(), 1u) << "the plug-in calls the host only for the version";
            EXPECT_EQ(made->close(), 1);
            EXPECT_TRUE(takeHostCalls().empty());
        }
    }
    EXPECT_EQ(library->entry()(nullptr), nullptr) << "a null callback gives no instance";
}

TEST_F(Vst2Test, ParametersStoreAnyFloatUnchanged) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (VstInt32 i = 0; i < 3; ++i) EXPECT_EQ(fx->getParameter(i), 0.5f);
    for (float value : {0.0f, 1.0f, 0.25f, 1.5f, -0.5f, -0.0f, inf, -inf, nan, 1e30f}) {
        for (VstInt32 i = 0; i < 3; ++i) {
            fx->setParameter(i, value);
            EXPECT_EQ(bitsOf(fx->getParameter(i)), bitsOf(value)) << "index " << i << " value " << value;
        }
    }
    fx->setParameter(0, 0.125f);
    fx->setParameter(1, 0.25f);
    fx->setParameter(2, 0.375f);
    for (VstInt32 index : {-1, 3, 1000}) {
        fx->setParameter(index, 0.9f);
        EXPECT_EQ(fx->getParameter(index), 0.0f);
    }
    EXPECT_EQ(fx->getParameter(0), 0.125f);
    EXPECT_EQ(fx->getParameter(1), 0.25f);
    EXPECT_EQ(fx->getParameter(2), 0.375f);
}

// The record's display request shows each parameter's stored value by the effect's display
// texts (tested in tests/effect), in a buffer of the interface's width.
TEST_F(Vst2Test, DisplayRequestShowsTheEffectsTexts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.5f, 0.0f, 0.94f, -0.5f, 1.5f, 1e8f, 1e30f, nan, -inf};
    constexpr std::size_t kCount = sizeof values / sizeof values[0];
    // The three parameters hold different values, so each display shows its own.
    for (std::size_t row = 0; row < kCount; ++row) {
        for (VstInt32 i = 0; i < halvenor::kNumParameters; ++i) fx->setParameter(i, values[(row + i) % kCount]);
        for (VstInt32 i = 0; i < halvenor::kNumParameters; ++i) {
            const float value = values[(row + i) % kCount];
            char expected[kVstMaxParamStrLen + 1];
            halvenor::displayText(i, value, expected, kVstMaxParamStrLen);
            EXPECT_EQ(display(i), expected) << "index " << i << " value " << value;
        }
    }
}

TEST_F(Vst2Test, ChunkHoldsTheThreeValuesLittleEndian) {
    const std::vector<unsigned char> defaults = {0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F};
    EXPECT_EQ(fx->getChunk(false), defaults);
    EXPECT_EQ(fx->getChunk(true), defaults) << "program and bank give the same chunk";

    fx->setParameter(1, 1.5f);
    const std::vector<unsigned char> saved = fx->getChunk();
    EXPECT_EQ(saved, (std::vector<unsigned char>{0, 0, 0, 0x3F, 0, 0, 0xC0, 0x3F, 0, 0, 0, 0x3F}));
    EXPECT_EQ(fx->setChunk(saved.data(), 12), 0);
    EXPECT_EQ(fx->getParameter(1), 1.0f) << "restoring limits to 0..1";

    void* address = nullptr;
    EXPECT_EQ(fx->dispatch(effGetChunk, 0, 0, &address), 12);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(fx->dispatch(effGetChunk, 0, 0, nullptr), 0) << "no place for the address";
}

TEST_F(Vst2Test, RestoringLimitsEachValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {{-0.5f, 0.0f}, {2.0f, 1.0f},  {0.25f, 0.25f}, {-inf, 0.0f}, {inf, 1.0f},
                          {-0.0f, -0.0f}, {nan, 0.5f},  {-nan, 0.5f},   {1.0f, 1.0f}, {0.0f, 0.0f},
                          {1.0000001f, 1.0f}, {-1e-45f, 0.0f}};
    for (const Case& c : cases) {
        for (bool preset : {false, true}) {
            const std::vector<unsigned char> chunk = chunkOf(c.in, c.in, c.in);
            EXPECT_EQ(fx->setChunk(chunk.data(), 12, preset), 0);
            for (VstInt32 i = 0; i < 3; ++i)
                EXPECT_EQ(bitsOf(fx->getParameter(i)), bitsOf(c.out)) << "in " << c.in << " index " << i;
        }
    }
    const std::vector<unsigned char> mixed = chunkOf(-0.5f, 2.0f, 0.25f);
    fx->setChunk(mixed.data(), 12);
    EXPECT_EQ(fx->getChunk(), (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3E}));
}

TEST_F(Vst2Test, ChunkLengths) {
    const std::vector<unsigned char> defaults = fx->getChunk();
    std::vector<unsigned char> longer = chunkOf(0.1f, 0.2f, 0.3f);
    longer.insert(longer.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    // Too short, negative or no data: nothing is read or changed.
    for (VstIntPtr size : {VstIntPtr(0), VstIntPtr(1), VstIntPtr(11), VstIntPtr(-1), VstIntPtr(-12),
                           static_cast<VstIntPtr>(INT32_MIN)}) {
        EXPECT_EQ(fx->setChunk(longer.data(), size), 0);
        EXPECT_EQ(fx->getChunk(), defaults) << "size " << size;
    }
    EXPECT_EQ(fx->setChunk(nullptr, 12), 0);
    EXPECT_EQ(fx->getChunk(), defaults);

    EXPECT_EQ(fx->setChunk(longer.data(), 16), 0);
    EXPECT_EQ(fx->getParameter(0), 0.1f);
    EXPECT_EQ(fx->getParameter(1), 0.2f);
    EXPECT_EQ(fx->getParameter(2), 0.3f);

    if (sizeof(VstIntPtr) == 8) {
        // A length beyond 32 bits must not wrap into a short one.
        const std::vector<unsigned char> other = chunkOf(0.75f, 0.75f, 0.75f);
        EXPECT_EQ(fx->setChunk(other.data(), static_cast<VstIntPtr>(INT64_C(0x100000004))), 0);
        EXPECT_EQ(fx->getParameter(0), 0.75f);
    }
}

TEST_F(Vst2Test, ProgramName) {
    char longName[] = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
    EXPECT_EQ(fx->dispatch(effSetProgramName, 0, 0, longName), 0);
    EXPECT_EQ(textOf(effGetProgramName, 0, kVstMaxProgNameLen), "abcdefghijklmnopqrstuvwx");
    const std::vector<unsigned char> chunk = chunkOf(0.1f, 0.1f, 0.1f);
    fx->setChunk(chunk.data(), 12);
    EXPECT_EQ(textOf(effGetProgramName, 0, kVstMaxProgNameLen), "abcdefghijklmnopqrstuvwx");
    char shortName[] = "Mine";
    fx->dispatch(effSetProgramName, 0, 0, shortName);
    EXPECT_EQ(textOf(effGetProgramName, 0, kVstMaxProgNameLen), "Mine");
}

// ---- audio ---------------------------------------------------------------------------------

struct Stereo {
    std::vector<double> l, r;
};

Stereo testInput(std::size_t frames) {
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    uint32_t state = 99;
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        s.l[i] = static_cast<double>(static_cast<int32_t>(state) >> 8) / 16777216.0;
        s.r[i] = i % 97 == 0 ? 0.5 : (i > 600 && i < 700 ? 0.0 : -s.l[i] * 0.5);
    }
    return s;
}

// The floating-point control register of a host: MXCSR on x86, FPCR on aarch64, FPSCR on 32-bit
// ARM, with its default state (round to nearest, no flush-to-zero, no denormals-are-zero or
// default-NaN mode, no exception that traps) and the changes a host may have made. The sticky
// exception flags (MXCSR bits 0..5; FPSCR's cumulative and condition flags) are not compared.
#if defined(__SSE2__)
using FloatControl = unsigned;
constexpr FloatControl kDefaultControl = 0x1F80u;
constexpr FloatControl kControlFlags = 0x3Fu;
FloatControl readControl() { return _mm_getcsr(); }
void writeControl(FloatControl c) { _mm_setcsr(c); }
#elif defined(__aarch64__)
using FloatControl = unsigned long;
constexpr FloatControl kDefaultControl = 0;
constexpr FloatControl kControlFlags = 0;
FloatControl readControl() { return __builtin_aarch64_get_fpcr64(); }
void writeControl(FloatControl c) { __builtin_aarch64_set_fpcr64(c); }
#elif defined(__arm__)
using FloatControl = unsigned;
constexpr FloatControl kDefaultControl = 0;
constexpr FloatControl kControlFlags = 0xF000009Fu;  // N, Z, C, V; IDC, IXC, UFC, OFC, DZC, IOC
FloatControl readControl() { return __builtin_arm_get_fpscr(); }
void writeControl(FloatControl c) { __builtin_arm_set_fpscr(c); }
#endif

struct ControlMode {
    const char* name;
    FloatControl control;
};
#if defined(__SSE2__)
const ControlMode kHostModes[] = {
    {"round toward zero", 0x7F80u},
    {"round down", 0x3F80u},
    {"round up", 0x5F80u},
    {"flush-to-zero", 0x9F80u},
    {"denormals-are-zero", 0x1FC0u},
    {"flush-to-zero, denormals-are-zero, round toward zero", 0xFFC0u},
    {"every exception unmasked", 0x0000u},
    {"default", kDefaultControl},
};
#else
// The same fields in FPCR and FPSCR: RMode (23:22), FZ (24), DN (25), the trap enables (8..12,
// 15). Emulators and many cores do not implement trapping; the enables then read back as 0.
const ControlMode kHostModes[] = {
    {"round toward zero", 3u << 22},
    {"round down", 2u << 22},
    {"round up", 1u << 22},
    {"flush-to-zero", 1u << 24},
    {"default NaN", 1u << 25},
    {"flush-to-zero, default NaN, round toward zero", (1u << 24) | (1u << 25) | (3u << 22)},
    {"every exception trapping", 0x9F00u},
    {"default", kDefaultControl},
};
#endif

// A host's floating-point state around each block: set before the call, read back right after
// it (then the default again, before the test does any arithmetic). The state as the register
// holds it once set is what the host must find again.
struct HostFloatState {
    FloatControl mode;
    bool restored = true;
};

// Runs the input block by block through a plug-in instance (float or double path).
template <typename Sample>
Stereo runPlugin(EffectInstance& fx, const Stereo& in, const std::vector<VstInt32>& blocks,
                 bool inPlace = false, HostFloatState* host = nullptr) {
    std::vector<Sample> l(in.l.begin(), in.l.end()), r(in.r.begin(), in.r.end());
    std::vector<Sample> ol(l.size(), Sample(-3)), orr(r.size(), Sample(-3));
    std::size_t at = 0;
    for (VstInt32 n : blocks) {
        Sample* ins[2] = {l.data() + at, r.data() + at};
        Sample* outs[2] = {ol.data() + at, orr.data() + at};
        Sample** target = inPlace ? ins : outs;
        FloatControl set = 0;
        if (host != nullptr) {
            writeControl(host->mode);
            set = readControl() & ~kControlFlags;
        }
        if constexpr (sizeof(Sample) == 4)
            fx.processReplacing(ins, target, n);
        else
            fx.processDoubleReplacing(ins, target, n);
        if (host != nullptr) {
            const FloatControl back = readControl();
            writeControl(kDefaultControl);
            if ((back & ~kControlFlags) != set) host->restored = false;
        }
        at += static_cast<std::size_t>(n);
    }
    if (inPlace) return Stereo{std::vector<double>(l.begin(), l.end()), std::vector<double>(r.begin(), r.end())};
    return Stereo{std::vector<double>(ol.begin(), ol.end()), std::vector<double>(orr.begin(), orr.end())};
}

// The engine run directly, with the seeds the plug-in should have drawn: the first two draws
// of the Windows runtime on a fresh thread (seed 1).
template <typename Sample>
Stereo runEngine(const Stereo& in, float rate, float select, float reso, float depth) {
    halvenor::ResonatorState state;
    resetWindowsRand();
    initStateSeeded(state, windowsRandDraw);
    std::vector<Sample> l(in.l.begin(), in.l.end()), r(in.r.begin(), in.r.end());
    std::vector<Sample> ol(l.size()), orr(r.size());
    const Sample* ins[2] = {l.data(), r.data()};
    Sample* outs[2] = {ol.data(), orr.data()};
    halvenor::processBlock(state, rate, select, reso, depth, ins, outs, static_cast<int32_t>(l.size()));
    return Stereo{std::vector<double>(ol.begin(), ol.end()), std::vector<double>(orr.begin(), orr.end())};
}

bool sameBits(const Stereo& a, const Stereo& b) {
    if (a.l.size() != b.l.size()) return false;
    return std::memcmp(a.l.data(), b.l.data(), a.l.size() * sizeof(double)) == 0 &&
           std::memcmp(a.r.data(), b.r.data(), a.r.size() * sizeof(double)) == 0;
}

// Creates the instance on a fresh thread (the runtime's rand starts there from seed 1; on
// Linux the test executable plays the Windows generator) and runs f with it on that thread.
template <typename F>
void withFreshInstance(PluginLibrary& library, F f) {
    std::thread worker([&] {
        setMsvcrtRandMode(true);
        auto fx = EffectInstance::create(library.entry());
        setMsvcrtRandMode(false);
        ASSERT_NE(fx, nullptr);
        f(*fx);
    });
    worker.join();
}

class AudioTest : public Vst2Test {};

TEST_F(AudioTest, OutputEqualsTheEngineWithTheWindowsSeeds) {
    fx.reset();
    const Stereo in = testInput(1500);
    const std::vector<VstInt32> blocks = {512, 0, 1, 300, 64, 623};
    for (bool useDouble : {false, true}) {
        for (float rate : {44100.0f, 96000.0f}) {
            SCOPED_TRACE(std::string(useDouble ? "double" : "float") + " at " + std::to_string(rate));
            Stereo expected = useDouble ? runEngine<double>(in, rate, 0.3f, 0.8f, 0.6f)
                                        : runEngine<float>(in, rate, 0.3f, 0.8f, 0.6f);
            withFreshInstance(*library, [&](EffectInstance& made) {
                made.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
                made.dispatch(effMainsChanged, 0, 1);
                made.setParameter(0, 0.3f);
                made.setParameter(1, 0.8f);
                made.setParameter(2, 0.6f);
                const Stereo got = useDouble ? runPlugin<double>(made, in, blocks) : runPlugin<float>(made, in, blocks);
                EXPECT_TRUE(sameBits(got, expected));
            });
        }
    }
}

#ifndef _WIN32
// Outside the Windows mode the module draws from the C library's rand; unseeded (as after
// srand(1)) glibc gives 1804289383 and then 846930886.
int glibcDraw() {
    static thread_local int count = 0;
    return count++ % 2 == 0 ? 1804289383 : 846930886;
}

TEST_F(AudioTest, LinuxBuildDrawsFromTheCLibraryOtherwise) {
    fx.reset();
    const Stereo in = testInput(700);
    halvenor::ResonatorState state;
    initStateSeeded(state, glibcDraw);
    std::vector<double> l = in.l, r = in.r, ol(700), orr(700);
    const double* ins[2] = {l.data(), r.data()};
    double* outs[2] = {ol.data(), orr.data()};
    halvenor::processBlock(state, 44100.0f, 0.5f, 0.5f, 0.5f, ins, outs, 700);
    const Stereo expected{ol, orr};

    std::srand(1);
    auto made = EffectInstance::create(library->entry());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(sameBits(runPlugin<double>(*made, in, {700}), expected));
}
#endif

// However a host cuts the signal into blocks, and whether it passes the inputs as the outputs,
// the output is the same (the validator runs the same check at more rates and sizes).
TEST_F(AudioTest, BlockCutsAndInPlaceDoNotChangeTheOutput) {
    fx.reset();
    Reasons why(1000);
    std::size_t compared = 0;
    for (float rate : {44100.0f, 96000.0f}) {
        const ProcessingRun run{rate, 0.3f, 0.8f, 0.6f, 7, {1, 7, 256, 681}, 4};
        checkBlockInvariance<float>(library->entry(), run, why, compared);
        checkBlockInvariance<double>(library->entry(), run, why, compared);
    }
    EXPECT_TRUE(why.empty()) << why.text();
}

TEST_F(AudioTest, InstancesAreIndependentAndCloseAlone) {
    fx.reset();
    const Stereo in = testInput(1024);
    // Reference: one instance alone, 4 blocks of 256.
    Stereo alone;
    withFreshInstance(*library, [&](EffectInstance& made) {
        made.setParameter(0, 0.7f);
        alone = runPlugin<double>(made, in, {256, 256, 256, 256});
    });
    // Two instances whose blocks interleave; the other one has other values and is closed
    // half way. The first must give the same output as alone.
    std::thread worker([&] {
        setMsvcrtRandMode(true);
        auto first = EffectInstance::create(library->entry());
        auto second = EffectInstance::create(library->entry());
        setMsvcrtRandMode(false);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(first->effect(), second->effect());
        ASSERT_NE(first->effect()->object, second->effect()->object);
        first->setParameter(0, 0.7f);
        second->setParameter(0, 0.1f);
        second->setParameter(2, 1.0f);
        EXPECT_EQ(first->getParameter(2), 0.5f);
        Stereo got{std::vector<double>(1024), std::vector<double>(1024)};
        const Stereo noise = testInput(256);
        for (int b = 0; b < 4; ++b) {
            std::vector<double> l(in.l.begin() + 256 * b, in.l.begin() + 256 * (b + 1));
            std::vector<double> r(in.r.begin() + 256 * b, in.r.begin() + 256 * (b + 1));
            double* ins[2] = {l.data(), r.data()};
            double* outs[2] = {got.l.data() + 256 * b, got.r.data() + 256 * b};
            first->processDoubleReplacing(ins, outs, 256);
            if (b < 2) {
                std::vector<double> nl = noise.l, nr = noise.r;
                double* nins[2] = {nl.data(), nr.data()};
                second->processDoubleReplacing(nins, nins, 256);
            }
            if (b == 1) {
                EXPECT_EQ(second->close(), 1);
            }
        }
        EXPECT_TRUE(sameBits(got, alone));
        EXPECT_EQ(first->getParameter(0), 0.7f);
        EXPECT_EQ(first->close(), 1);
    });
    worker.join();
}

TEST_F(AudioTest, BlockSizesDoNotChangeTheOutput) {
    fx.reset();
    const Stereo in = testInput(2000);
    Stereo oneBlock, manyBlocks;
    withFreshInstance(*library, [&](EffectInstance& made) { oneBlock = runPlugin<float>(made, in, {2000}); });
    withFreshInstance(*library, [&](EffectInstance& made) {
        made.dispatch(effMainsChanged, 0, 1);
        made.dispatch(effMainsChanged, 0, 1);
        VstInt32 at = 0;
        std::vector<VstInt32> sizes;
        for (VstInt32 n : {1024, 512, 100, 1, 0, 333, 13}) {
            made.dispatch(effSetBlockSize, 0, n);
            sizes.push_back(n);
            at += n;
        }
        sizes.push_back(2000 - at);  // the short last block
        manyBlocks = runPlugin<float>(made, in, sizes);
    });
    EXPECT_TRUE(sameBits(oneBlock, manyBlocks));
}

// A block with any null channel pointer (or a null array) runs as a block of 0 frames: nothing
// is read or written, and the instance goes on exactly as if the block had not been.
TEST_F(AudioTest, NullChannelRunsABlockOfNoFrames) {
    fx.reset();
    const Stereo in = testInput(512);
    const Stereo first{std::vector<double>(in.l.begin(), in.l.begin() + 256),
                       std::vector<double>(in.r.begin(), in.r.begin() + 256)};
    const Stereo second{std::vector<double>(in.l.begin() + 256, in.l.end()),
                        std::vector<double>(in.r.begin() + 256, in.r.end())};
    const char* names[] = {"inputs[0]", "inputs[1]", "outputs[0]", "outputs[1]", "inputs", "outputs"};
    for (bool useDouble : {false, true}) {
        Stereo expected;
        withFreshInstance(*library, [&](EffectInstance& made) {
            expected = useDouble ? runPlugin<double>(made, in, {256, 256}) : runPlugin<float>(made, in, {256, 256});
        });
        for (int nulled = 0; nulled < 6; ++nulled) {
            SCOPED_TRACE(std::string(useDouble ? "double, null " : "float, null ") + names[nulled]);
            withFreshInstance(*library, [&](EffectInstance& made) {
                auto run = [&](auto sample) {
                    using Sample = decltype(sample);
                    Stereo got = runPlugin<Sample>(made, first, {256});
                    std::vector<Sample> l(64, Sample(0.25)), r(64, Sample(-0.25)), ol(64, Sample(-3)),
                        orr(64, Sample(-3));
                    Sample* ins[2] = {l.data(), r.data()};
                    Sample* outs[2] = {ol.data(), orr.data()};
                    Sample** insArg = ins;
                    Sample** outsArg = outs;
                    if (nulled < 2) ins[nulled] = nullptr;
                    if (nulled == 2 || nulled == 3) outs[nulled - 2] = nullptr;
                    if (nulled == 4) insArg = nullptr;
                    if (nulled == 5) outsArg = nullptr;
                    if constexpr (sizeof(Sample) == 4)
                        made.processReplacing(insArg, outsArg, 64);
                    else
                        made.processDoubleReplacing(insArg, outsArg, 64);
                    for (int i = 0; i < 64; ++i) {
                        ASSERT_EQ(ol[i], Sample(-3)) << "left output written at " << i;
                        ASSERT_EQ(orr[i], Sample(-3)) << "right output written at " << i;
                        ASSERT_EQ(l[i], Sample(0.25));
                        ASSERT_EQ(r[i], Sample(-0.25));
                    }
                    const Stereo rest = runPlugin<Sample>(made, second, {256});
                    got.l.insert(got.l.end(), rest.l.begin(), rest.l.end());
                    got.r.insert(got.r.end(), rest.r.begin(), rest.r.end());
                    EXPECT_TRUE(sameBits(got, expected)) << "the blocks around it changed";
                };
                if (useDouble)
                    run(0.0);
                else
                    run(0.0f);
            });
        }
    }
}

// Two threads calling the process entries of one instance at once (a host bug). Each call
// either runs the engine alone or passes its input through untouched; the blocks that ran are
// then exactly the blocks one thread gives, in some order. Under ThreadSanitizer and
// AddressSanitizer this also shows any race or wild access in the plug-in file.
template <typename Sample>
std::vector<Sample> concatenated(const std::vector<Sample>& l, const std::vector<Sample>& r) {
    std::vector<Sample> both(l);
    both.insert(both.end(), r.begin(), r.end());
    return both;
}

template <typename Sample>
void callEntry(EffectInstance& fx, Sample** ins, Sample** outs, VstInt32 frames) {
    if constexpr (sizeof(Sample) == 4)
        fx.processReplacing(ins, outs, frames);
    else
        fx.processDoubleReplacing(ins, outs, frames);
}

template <typename Sample>
void checkOverlappingBlocks(PluginLibrary& library) {
    constexpr int kBlocks = 1500;
    constexpr VstInt32 kFrames = 32;
    const Stereo input = testInput(kFrames);
    const std::vector<Sample> inL(input.l.begin(), input.l.end()), inR(input.r.begin(), input.r.end());
    const std::vector<Sample> dry = concatenated(inL, inR);

    std::vector<std::vector<Sample>> processed[2];
    int passedThrough[2] = {0, 0};
    withFreshInstance(library, [&](EffectInstance& made) {
        std::atomic<int> ready{0};
        auto worker = [&](int w) {
            std::vector<Sample> l = inL, r = inR, ol(kFrames), orr(kFrames);
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            for (int b = 0; b < kBlocks; ++b) {
                Sample* ins[2] = {l.data(), r.data()};
                Sample* outs[2] = {ol.data(), orr.data()};
                callEntry(made, ins, outs, kFrames);
                std::vector<Sample> out = concatenated(ol, orr);
                if (out == dry)
                    ++passedThrough[w];
                else
                    processed[w].push_back(std::move(out));
            }
        };
        std::thread first(worker, 0), second(worker, 1);
        first.join();
        second.join();
    });
    std::vector<std::vector<Sample>> ran = processed[0];
    ran.insert(ran.end(), processed[1].begin(), processed[1].end());
    ASSERT_EQ(ran.size() + passedThrough[0] + passedThrough[1], 2u * kBlocks);

    std::vector<std::vector<Sample>> alone;
    withFreshInstance(library, [&](EffectInstance& made) {
        std::vector<Sample> l = inL, r = inR, ol(kFrames), orr(kFrames);
        for (std::size_t b = 0; b < ran.size(); ++b) {
            Sample* ins[2] = {l.data(), r.data()};
            Sample* outs[2] = {ol.data(), orr.data()};
            callEntry(made, ins, outs, kFrames);
            alone.push_back(concatenated(ol, orr));
        }
    });
    // Bitwise order, so that equal bits compare equal whatever they hold.
    auto bitsLess = [](const std::vector<Sample>& a, const std::vector<Sample>& b) {
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(Sample)) < 0;
    };
    std::sort(ran.begin(), ran.end(), bitsLess);
    std::sort(alone.begin(), alone.end(), bitsLess);
    bool same = true;
    for (std::size_t b = 0; b < ran.size() && same; ++b)
        same = std::memcmp(ran[b].data(), alone[b].data(), ran[b].size() * sizeof(Sample)) == 0;
    EXPECT_TRUE(same) << "a block that ran is not one the instance gives alone";
    std::printf("%d of %d blocks found the instance busy\n", passedThrough[0] + passedThrough[1], 2 * kBlocks);
}

TEST_F(AudioTest, OverlappingBlocksRunAloneOrPassTheInputThrough) {
    fx.reset();
    {
        SCOPED_TRACE("float");
        checkOverlappingBlocks<float>(*library);
    }
    {
        SCOPED_TRACE("double");
        checkOverlappingBlocks<double>(*library);
    }
}

// One thread on the float entry and one on the double entry of the same instance.
TEST_F(AudioTest, OverlappingFloatAndDoubleBlocksStayFinite) {
    std::atomic<int> ready{0}, nonFinite{0};
    auto worker = [&](auto sample) {
        using Sample = decltype(sample);
        const Stereo input = testInput(48);
        std::vector<Sample> l(input.l.begin(), input.l.end()), r(input.r.begin(), input.r.end());
        std::vector<Sample> ol(48), orr(48);
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (int b = 0; b < 1500; ++b) {
            Sample* ins[2] = {l.data(), r.data()};
            Sample* outs[2] = {ol.data(), orr.data()};
            callEntry(*fx, ins, outs, 48);
            for (int i = 0; i < 48; ++i)
                if (!std::isfinite(ol[i]) || !std::isfinite(orr[i])) nonFinite.fetch_add(1);
        }
    };
    std::thread first(worker, 0.0f), second(worker, 0.0);
    first.join();
    second.join();
    EXPECT_EQ(nonFinite.load(), 0);
}

// ---- switching on and off -------------------------------------------------------------------

// Eight blocks at Reso 0.95 and Depth 1 of a fresh instance (Windows seeds) after the host did
// `before` to it, switching it on first if `before` left it off.
Stereo sessionAfter(PluginLibrary& library, const std::function<bool(EffectInstance&)>& before) {
    Stereo got;
    withFreshInstance(library, [&](EffectInstance& made) {
        made.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        if (!before(made)) made.dispatch(effMainsChanged, 0, 1);
        made.setParameter(0, 0.5f);
        made.setParameter(1, 0.95f);
        made.setParameter(2, 1.0f);
        got = runPlugin<float>(made, testInput(8 * 512), std::vector<VstInt32>(8, 512));
    });
    return got;
}

// A loud ring at high feedback.
void ring(EffectInstance& fx) {
    fx.setParameter(0, 0.3f);
    fx.setParameter(1, 0.95f);
    fx.setParameter(2, 1.0f);
    runPlugin<double>(fx, testInput(4096), {4096});
}

TEST_F(AudioTest, EverySwitchingOnAfterASuspendStartsFromACleanEngine) {
    const auto on = [](EffectInstance& fx) { fx.dispatch(effMainsChanged, 0, 1); };
    const auto off = [](EffectInstance& fx) { fx.dispatch(effMainsChanged, 0, 0); };
    struct Case {
        const char* what;
        std::function<bool(EffectInstance&)> before;  // true: left switched on
        bool clean;
    };
    const Case cases[] = {
        {"blocks before the first switching on", [&](EffectInstance& fx) { ring(fx); return false; }, true},
        {"suspend and resume",
         [&](EffectInstance& fx) {
             on(fx);
             ring(fx);
             off(fx);
             return false;
         },
         true},
        {"suspend, a new rate, resume",
         [&](EffectInstance& fx) {
             on(fx);
             ring(fx);
             off(fx);
             fx.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
             fx.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
             return false;
         },
         true},
        // Switched on twice in a row (some hosts do): the second is no new session.
        {"on, ring, on again",
         [&](EffectInstance& fx) {
             on(fx);
             ring(fx);
             on(fx);
             return true;
         },
         false},
    };
    const Stereo fresh = sessionAfter(*library, [](EffectInstance&) { return false; });
    for (const Case& c : cases) EXPECT_EQ(sameBits(sessionAfter(*library, c.before), fresh), c.clean) << c.what;
}

// ---- floating-point modes of every request --------------------------------------------------

// Every request of the record that computes with floats, made in the log's mode: creation, rates,
// parameter values and their displays, chunks with NaN and subnormal values, switching on and
// off, and blocks of both sample types with values that round differently.
void callEveryEntry(VstPluginMainProc entry, halvenor::support::EntryLog& log) {
    using halvenor::support::bitsText;
    std::unique_ptr<EffectInstance> fx;
    setMsvcrtRandMode(true);
    log.call("VSTPluginMain", [&] {
        fx = EffectInstance::create(entry);
        return std::string(fx ? "made" : "null");
    });
    setMsvcrtRandMode(false);
    if (!fx) return;
    log.call("open, rate, mains on", [&] {
        fx->dispatch(effOpen);
        fx->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        return std::to_string(fx->dispatch(effMainsChanged, 0, 1));
    });
    const float values[] = {0.1f, 0.7f, 1.0f / 3.0f, -0.3f, 1e30f, 1e-40f, NAN};
    for (VstInt32 index = 0; index < 3; ++index) {
        for (float v : values) {
            log.call("setParameter, display " + std::to_string(index) + " " + bitsText(v), [&] {
                fx->setParameter(index, v);
                const float back = fx->getParameter(index);
                return bitsText(back) + " " + fx->text(effGetParamDisplay, index, kVstMaxParamStrLen);
            });
        }
    }
    for (const char* hex : {"0000003f0000c07f0000003f", "cdcccc3d0000003f01000000", "0000c07f0000807fffffffff"}) {
        std::vector<unsigned char> bytes;
        parseHex(hex, bytes);
        log.call(std::string("effSetChunk, effGetChunk ") + hex, [&] {
            const VstIntPtr answer = fx->setChunk(bytes.data(), static_cast<VstIntPtr>(bytes.size()));
            const std::vector<unsigned char> saved = fx->getChunk();
            return std::to_string(answer) + " " + hexOf(saved.data(), saved.size());
        });
    }
    Stereo input = testInput(300);
    for (std::size_t i = 0; i < 300; i += 7) input.l[i] = 1e-39 * static_cast<double>(i + 1);
    const auto blocks = [&](const std::string& what, bool useDouble) {
        log.call(what, [&] {
            fx->setParameter(0, 0.3f);
            fx->setParameter(1, 0.95f);
            fx->setParameter(2, 0.7f);
            const Stereo got = useDouble ? runPlugin<double>(*fx, input, {100, 1, 199})
                                         : runPlugin<float>(*fx, input, {100, 1, 199});
            return halvenor::support::digestText(got.l.data(), got.l.size() * sizeof(double)) + " " +
                   halvenor::support::digestText(got.r.data(), got.r.size() * sizeof(double));
        });
    };
    blocks("processReplacing", false);
    blocks("processDoubleReplacing", true);
    log.call("mains off, rate 44100, mains on", [&] {
        fx->dispatch(effMainsChanged, 0, 0);
        fx->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        return std::to_string(fx->dispatch(effMainsChanged, 0, 1));
    });
    blocks("processReplacing after resume", false);
    log.call("close", [&] { return std::to_string(fx->close()); });
}

TEST_F(Vst2Test, EveryRequestAnswersAlikeInAnyFloatingPointModeAndHandsTheModeBack) {
    std::vector<std::string> expected;
    for (const halvenor::support::HostFloatMode& mode : halvenor::support::kHostFloatModes) {
        SCOPED_TRACE(mode.name);
        halvenor::support::EntryLog log(mode);
        std::thread worker([&] { callEveryEntry(library->entry(), log); });
        worker.join();
        EXPECT_EQ(log.notHandedBack(), std::vector<std::string>{});
        if (&mode == &halvenor::support::kHostFloatModes[0]) expected = log.answers();
        ASSERT_EQ(log.answers().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log.answers()[i], expected[i]);
    }
    EXPECT_GT(expected.size(), 20u);
}

// Whatever rounding, flush-to-zero, denormals-are-zero, default-NaN or trap mode the host has set,
// the samples are the ones of the default state, and the host finds its own state again.
TEST_F(AudioTest, HostFloatStateChangesNoSample) {
    fx.reset();
    Stereo in = testInput(900);
    // Subnormal and tiny inputs, where flushing would show.
    for (std::size_t i = 0; i < 900; i += 7) in.l[i] = (i % 2 ? 1.0 : -1.0) * 1e-39 * static_cast<double>(i + 1);
    for (std::size_t i = 3; i < 900; i += 11) in.r[i] = 1e-310 * static_cast<double>(i);
    const std::vector<VstInt32> blocks = {300, 1, 0, 255, 344};
    for (bool useDouble : {false, true}) {
        Stereo expected;
        withFreshInstance(*library, [&](EffectInstance& made) {
            made.setParameter(0, 0.9f);
            made.setParameter(1, 0.95f);
            expected = useDouble ? runPlugin<double>(made, in, blocks) : runPlugin<float>(made, in, blocks);
        });
        for (const ControlMode& mode : kHostModes) {
            SCOPED_TRACE(std::string(useDouble ? "double, " : "float, ") + mode.name);
            HostFloatState host{mode.control};
            withFreshInstance(*library, [&](EffectInstance& made) {
                made.setParameter(0, 0.9f);
                made.setParameter(1, 0.95f);
                const Stereo got = useDouble ? runPlugin<double>(made, in, blocks, false, &host)
                                             : runPlugin<float>(made, in, blocks, false, &host);
                EXPECT_TRUE(sameBits(got, expected));
            });
            EXPECT_TRUE(host.restored) << "the host's state did not come back";
        }
    }
}

// A NaN or an infinity that the host sets is stored and answered as it is, but the engine never
// runs on it: such a value's blocks run with the value of the parameter's previous block (0.5
// before the first), in both sample types.
TEST_F(AudioTest, ValuesThatAreNotFiniteRunAsThePreviousBlocksValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Stereo in = testInput(2048);
    const std::vector<VstInt32> blocks = {512, 512, 512, 512};
    for (bool doubles : {false, true}) {
        SCOPED_TRACE(doubles ? "double" : "float");
        Stereo got, expected;
        auto run = [&](EffectInstance& fx, const float (*values)[3]) {
            Stereo out{{}, {}};
            std::size_t at = 0;
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                for (VstInt32 i = 0; i < 3; ++i) fx.setParameter(i, values[b][i]);
                Stereo part{std::vector<double>(in.l.begin() + static_cast<long>(at), in.l.begin() + static_cast<long>(at) + blocks[b]),
                            std::vector<double>(in.r.begin() + static_cast<long>(at), in.r.begin() + static_cast<long>(at) + blocks[b])};
                const Stereo o = doubles ? runPlugin<double>(fx, part, {blocks[b]}) : runPlugin<float>(fx, part, {blocks[b]});
                out.l.insert(out.l.end(), o.l.begin(), o.l.end());
                out.r.insert(out.r.end(), o.r.begin(), o.r.end());
                at += static_cast<std::size_t>(blocks[b]);
            }
            return out;
        };
        const float odd[4][3] = {{nan, inf, 0.9f}, {0.2f, 0.95f, -inf}, {nan, nan, 1.0f}, {inf, -inf, nan}};
        const float same[4][3] = {{0.5f, 0.5f, 0.9f}, {0.2f, 0.95f, 0.9f}, {0.2f, 0.95f, 1.0f}, {0.2f, 0.95f, 1.0f}};
        withFreshInstance(*library, [&](EffectInstance& fx) {
            got = run(fx, odd);
            EXPECT_TRUE(std::isinf(fx.getParameter(0)) && std::isinf(fx.getParameter(1)) && std::isnan(fx.getParameter(2)))
                << "stored as set";
        });
        withFreshInstance(*library, [&](EffectInstance& fx) { expected = run(fx, same); });
        for (double v : got.l) ASSERT_TRUE(std::isfinite(v));
        for (double v : got.r) ASSERT_TRUE(std::isfinite(v));
        EXPECT_TRUE(sameBits(got, expected));
    }
}

TEST_F(AudioTest, DeprecatedProcessDoesNothing) {
    float l[16], r[16], ol[16], orr[16];
    for (int i = 0; i < 16; ++i) {
        l[i] = r[i] = 0.5f;
        ol[i] = orr[i] = 7.0f;
    }
    float* ins[2] = {l, r};
    float* outs[2] = {ol, orr};
    fx->process(ins, outs, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ol[i], 7.0f);
        EXPECT_EQ(orr[i], 7.0f);
    }
}

}  // namespace

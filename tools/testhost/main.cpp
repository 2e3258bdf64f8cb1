// halvenor-host: loads a built plug-in file like a host and prints deterministic dumps, so that
// the outputs of different builds (Windows x86-64, Windows i386 under wine, Linux) can be
// compared text for text.
//
//   halvenor-host info PLUGIN                 identity, record fields, capability answers
//   halvenor-host chunk-save PLUGIN S R D     sets the three parameters, prints the chunk in hex
//   halvenor-host chunk-restore PLUGIN HEX    restores a chunk, prints values (bits), chunk, texts
//   halvenor-host audio PLUGIN [--double]     a fixed multi-block run; per-block and total digests
//   halvenor-host survive PLUGIN              the awkward call orders real hosts use
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "digest.h"
#include "msvcrt_rand.h"
#include "vst2_loader.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using namespace halvenor::support;
using namespace halvenor::support::vst2;

namespace {

// Writes the bytes in memory order, high half of each byte first: 0x3f becomes "3f".
std::string hexOf(const unsigned char* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// Takes the bytes by shifting, most significant first, so the text does not depend on the
// machine's byte order. The float 1.0 reads 3f800000 here, but 0000803f when its little-endian
// bytes go straight through hexOf, as a chunk's do.
std::string hex32(uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return hexOf(b, 4);
}

std::string hex64(uint64_t v) { return hex32(static_cast<uint32_t>(v >> 32)) + hex32(static_cast<uint32_t>(v)); }

// Reads two digits per byte. An empty text succeeds with no bytes; after a failure in the middle,
// out still holds the pairs read before it, so callers must look at the answer first.
bool parseHex(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        // strtol must have used both characters: "1g" stops after one, "g1" before the first.
        if (end != pair + 2) return false;
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

// Copies the representation instead of converting the value, so 0.0 and -0.0, or two different
// NaNs, print differently. memcpy does this without breaking the aliasing rules.
uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// entry is looked up in library, so the two stay together; main holds them until the chosen
// command has returned.
struct Loaded {
    std::unique_ptr<PluginLibrary> library;
    VstPluginMainProc entry = nullptr;
};

// Reports failures on stderr, which keeps stdout for the dump alone. When the entry is not found,
// out still owns the opened library.
bool load(const std::string& path, const std::string& entryName, Loaded& out) {
    out.library = std::make_unique<PluginLibrary>(path);
    if (!out.library->ok()) {
        std::cerr << out.library->error() << "\n";
        return false;
    }
    out.entry = out.library->entry(entryName.c_str());
    if (out.entry == nullptr) {
        std::cerr << "no entry " << entryName << " in " << path << "\n";
        return false;
    }
    return true;
}

// Instances are made on a fresh thread: the Windows C runtime keeps one rand state per thread,
// starting from 1, so the noise seeds are the same on every run and in every build.
template <typename F>
void onFreshThread(F&& f) {
    std::thread worker(std::forward<F>(f));
    // Joining before the return is what lets the callers' lambdas capture their locals by
    // reference and lets them read the results afterwards without a lock.
    worker.join();
}

// Prints the record's fields first, then what the dispatcher answers. It works on the calling
// thread and sends no effOpen itself. A null instance gives exit code 1.
int runInfo(VstPluginMainProc entry) {
    auto fx = EffectInstance::create(entry);
    if (!fx) {
        std::cout << "entry answered null\n";
        return 1;
    }
    AEffect* e = fx->effect();
    std::cout << "magic " << hex32(static_cast<uint32_t>(e->magic)) << "\n"
              << "uniqueID " << hex32(static_cast<uint32_t>(e->uniqueID)) << "\n"
              << "version " << e->version << "\n"
              << "numPrograms " << e->numPrograms << "\nnumParams " << e->numParams << "\n"
              << "numInputs " << e->numInputs << "\nnumOutputs " << e->numOutputs << "\n"
              << "flags " << e->flags << "\ninitialDelay " << e->initialDelay << "\n"
              << "effectName " << fx->text(effGetEffectName, 0, kVstMaxEffectNameLen) << "\n"
              << "vendor " << fx->text(effGetVendorString, 0, kVstMaxVendorStrLen) << "\n"
              << "product " << fx->text(effGetProductString, 0, kVstMaxProductStrLen) << "\n"
              << "vendorVersion " << fx->dispatch(effGetVendorVersion) << "\n"
              << "category " << fx->dispatch(effGetPlugCategory) << "\n"
              << "vstVersion " << fx->dispatch(effGetVstVersion) << "\n"
              << "programName " << fx->text(effGetProgramName, 0, kVstMaxProgNameLen) << "\n";
    // The count comes from the plug-in's own record, so a build with a different number of
    // parameters shows up as added or missing lines.
    for (VstInt32 i = 0; i < e->numParams; ++i)
        std::cout << "param " << i << " " << fx->text(effGetParamName, i, kVstMaxParamStrLen) << " ["
                  << fx->text(effGetParamLabel, i, kVstMaxParamStrLen) << "] "
                  << fx->text(effGetParamDisplay, i, kVstMaxParamStrLen) << "\n";
    for (const char* cap : {"plugAsChannelInsert", "plugAsSend", "x2in2out", "receiveVstMidiEvent"})
        std::cout << "canDo " << cap << " " << fx->canDo(cap) << "\n";
    // Closing comes last, because the lines above still read from the instance and its record.
    std::cout << "close " << fx->close() << "\n";
    return 0;
}

// Exit code 0 needs both an instance and a chunk of 12 bytes, the size of three 4-byte floats. A
// chunk of another size is still printed, so the difference can be seen.
int runChunkSave(VstPluginMainProc entry, const std::vector<std::string>& values) {
    int rc = 1;
    onFreshThread([&] {
        auto fx = EffectInstance::create(entry);
        if (!fx) return;
        for (std::size_t i = 0; i < values.size() && i < 3; ++i)
            fx->setParameter(static_cast<VstInt32>(i), std::strtof(values[i].c_str(), nullptr));
        const std::vector<unsigned char> chunk = fx->getChunk();
        std::cout << hexOf(chunk.data(), chunk.size()) << "\n";
        rc = chunk.size() == 12 ? 0 : 1;
    });
    return rc;
}

int runChunkRestore(VstPluginMainProc entry, const std::string& hex) {
    std::vector<unsigned char> bytes;
    // Checked before any instance is made; exit code 2 tells bad input from the 1 given when the
    // plug-in yields no instance.
    if (!parseHex(hex, bytes)) {
        std::cerr << "not a hex string: " << hex << "\n";
        return 2;
    }
    int rc = 1;
    onFreshThread([&] {
        auto fx = EffectInstance::create(entry);
        if (!fx) return;
        // The plug-in's answer is only printed, not judged: a refused chunk still ends with exit
        // code 0, and the lines that follow show the state it left behind.
        std::cout << "answer " << fx->setChunk(bytes.data(), static_cast<VstIntPtr>(bytes.size())) << "\n";
        std::cout << "values";
        // Bit patterns rather than decimals, so that a difference in the last bit is visible in a
        // text comparison.
        for (VstInt32 i = 0; i < 3; ++i) std::cout << " " << hex32(bitsOf(fx->getParameter(i)));
        const std::vector<unsigned char> chunk = fx->getChunk(true);
        std::cout << "\nchunk " << hexOf(chunk.data(), chunk.size()) << "\ndisplay";
        for (VstInt32 i = 0; i < 3; ++i) std::cout << " [" << fx->text(effGetParamDisplay, i, 8) << "]";
        std::cout << "\n";
        rc = 0;
    });
    return rc;
}

// The fixed input: a 32-bit linear congruential sequence scaled to floats that are exact in
// both sample types, with stretches of digital silence (which the engine fills with noise) and
// an impulse.
struct Signal {
    uint32_t state = 12345u;
    long long frame = 0;
    double next() {
        // Unsigned arithmetic wraps modulo 2^32. The state advances in the silent frames and at
        // the impulse too, so those stretches do not shift the sequence that follows them.
        state = state * 1664525u + 1013904223u;
        const long long f = frame++;
        if (f >= 1500 && f < 1700) return 0.0;
        if (f == 2000) return 1.0;
        // The shift leaves a signed 24-bit number, which a float's significand holds exactly; the
        // scaling then gives values from -0.5 up to just below 0.5. From state 12345 the first
        // step gives 87628868, shifted 342300, and a sample of about 0.0204.
        return static_cast<double>(static_cast<int32_t>(state) >> 8) / 8388608.0 * 0.5;
    }
};

// One step of the audio run: before is called first, then frames samples per channel are
// processed.
struct BlockPlan {
    VstInt32 frames;
    void (*before)(EffectInstance&);
};

void noChange(EffectInstance&) {}
// Changes all three parameters between two blocks with the mains left on, unlike changeRate.
void changeVoice(EffectInstance& fx) {
    fx.setParameter(0, 0.1f);
    fx.setParameter(1, 0.9f);
    fx.setParameter(2, 0.75f);
}
// Switches the mains off around the change of rate and block size, then on again. The 96000 Hz
// stay in force for the rest of the run.
void changeRate(EffectInstance& fx) {
    fx.dispatch(effMainsChanged, 0, 0);
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    fx.dispatch(effSetBlockSize, 0, 333);
    fx.dispatch(effMainsChanged, 0, 1);
}
void restoreChunk(EffectInstance& fx) {
    // 0.95, 0.2, 1.0 as little-endian floats
    const unsigned char chunk[12] = {0x33, 0x33, 0x73, 0x3f, 0xcd, 0xcc, 0x4c, 0x3e, 0x00, 0x00, 0x80, 0x3f};
    // Spelling the floats out as bytes fixes their order whatever machine compiles this: 33 33 73
    // 3f is 0x3f733333, the float nearest 0.95.
    fx.setChunk(chunk, 12);
}
void extremes(EffectInstance& fx) {
    fx.setParameter(0, 1.0f);
    fx.setParameter(1, 1.0f);
    fx.setParameter(2, 0.0f);
}

// 4128 frames in twelve blocks, and the order matters because state carries over from one to the
// next. The silence (frames 1500 to 1699) and the impulse (frame 2000) both fall in the 1024-frame
// block, which covers frames 1125 to 2148. Two blocks are longer than the size last announced:
// 1024 after 512, and 777 after 333. Editing an entry changes the digests from that block on and
// the total.
const BlockPlan kPlan[] = {
    {512, noChange}, {512, noChange}, {100, changeVoice}, {1, noChange},     {0, noChange},
    {1024, noChange}, {333, changeRate}, {777, noChange}, {64, restoreChunk}, {512, noChange},
    {256, extremes}, {37, noChange},
};

// Declared without a general body: only the float and double versions below exist, so another
// sample type would not link.
template <typename Sample>
void processWith(EffectInstance& fx, Sample** in, Sample** out, VstInt32 frames);
template <>
void processWith<float>(EffectInstance& fx, float** in, float** out, VstInt32 frames) {
    fx.processReplacing(in, out, frames);
}
template <>
void processWith<double>(EffectInstance& fx, double** in, double** out, VstInt32 frames) {
    fx.processDoubleReplacing(in, out, frames);
}

// Plays kPlan through one instance and gathers the report and the raw samples in memory; they are
// written out once the worker thread has ended. Without an instance the report stays empty and the
// result is 1.
template <typename Sample>
int runAudio(VstPluginMainProc entry, bool inPlace, const std::string& rawPath) {
    int rc = 1;
    std::ostringstream report;
    std::vector<unsigned char> raw;
    onFreshThread([&] {
        auto fx = EffectInstance::create(entry);
        if (!fx) return;
        fx->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        fx->dispatch(effSetBlockSize, 0, 512);
        fx->dispatch(effOpen);
        fx->dispatch(effMainsChanged, 0, 1);
        Signal signalL, signalR;
        // A different start for the right channel, so that swapped or duplicated channels change
        // the digests.
        signalR.state = 777u;
        Fnv1a64 total;
        int index = 0;
        for (const BlockPlan& block : kPlan) {
            block.before(*fx);
            const std::size_t n = static_cast<std::size_t>(block.frames);
            // The extra element keeps the pointers valid for the block of 0 frames. The outputs
            // start at -7, far outside the input's range, so a sample the plug-in fails to write
            // enters the digest as a fixed, recognisable value instead of leftover memory.
            std::vector<Sample> inL(n + 1), inR(n + 1), outL(n + 1, Sample(-7)), outR(n + 1, Sample(-7));
            for (std::size_t i = 0; i < n; ++i) {
                inL[i] = static_cast<Sample>(signalL.next());
                inR[i] = static_cast<Sample>(signalR.next());
            }
            Sample* ins[2] = {inL.data(), inR.data()};
            Sample* outs[2] = {outL.data(), outR.data()};
            if (inPlace) {
                processWith<Sample>(*fx, ins, ins, block.frames);
                // After an in-place run the results lie in the input vectors; swapping lets the
                // code below read outL and outR in both modes. The pointers in ins and outs are
                // not used after this.
                outL.swap(inL);
                outR.swap(inR);
            } else {
                processWith<Sample>(*fx, ins, outs, block.frames);
            }
            // d covers this block alone and total the whole run, so the first differing block line
            // shows where two builds part. Both take the samples interleaved, left then right, the
            // same order as the raw file.
            Fnv1a64 d;
            for (std::size_t i = 0; i < n; ++i) {
                d.add(&outL[i], sizeof(Sample));
                d.add(&outR[i], sizeof(Sample));
                total.add(&outL[i], sizeof(Sample));
                total.add(&outR[i], sizeof(Sample));
                const auto* l = reinterpret_cast<const unsigned char*>(&outL[i]);
                const auto* r = reinterpret_cast<const unsigned char*>(&outR[i]);
                raw.insert(raw.end(), l, l + sizeof(Sample));
                raw.insert(raw.end(), r, r + sizeof(Sample));
            }
            report << "block " << index++ << " frames " << block.frames << " " << hex64(d.value()) << "\n";
        }
        report << "total " << hex64(total.value()) << "\n";
        fx->dispatch(effMainsChanged, 0, 0);
        report << "close " << fx->close() << "\n";
        rc = 0;
    });
    std::cout << report.str();
    if (!rawPath.empty()) {
        std::ofstream file(rawPath, std::ios::binary);
        file.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
        // Also catches a file that could not be opened, since the stream is then already in a
        // failed state. The digests have been printed by this point either way.
        if (!file) return 1;
    }
    return rc;
}

// Call orders seen in real hosts. Prints one line per check; fails on the first wrong answer.
int runSurvive(VstPluginMainProc entry) {
    int failed = 0, passed = 0;
    // Counts the result and carries on, so one run lists all the failing checks; only a missing
    // instance ends the function early.
    auto check = [&](bool ok, const char* what) {
        std::cout << (ok ? "ok   " : "FAIL ") << what << "\n";
        (ok ? passed : failed)++;
    };
    const VstIntPtr savedVersion = hostVersionAnswer();
    setHostVersionAnswer(2);
    auto fx = EffectInstance::create(entry);
    // Put back straight after creation and before the null check, so the answer of 2 applies to
    // the creation alone and is undone on the early return too.
    setHostVersionAnswer(savedVersion);
    check(fx != nullptr, "version answer 2 gives an instance");
    if (!fx) return 1;

    // Before effOpen.
    check(fx->dispatch(effGetPlugCategory) == kPlugCategEffect, "category before open");
    fx->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    fx->dispatch(effSetBlockSize, 0, 256);
    check(fx->dispatch(effIdentify) == 0x4E764566, "identify before open");
    check(fx->getChunk().size() == 12, "chunk before open");
    check(fx->dispatch(effOpen) == 0, "open");

    // Taken before the mains go on, so that the comparison below catches any byte of the chunk
    // that switching on alters.
    const std::vector<unsigned char> chunkBefore = fx->getChunk();
    // The second call is sent only if the first answered 0.
    const bool onAnswers = fx->dispatch(effMainsChanged, 0, 1) == 0 && fx->dispatch(effMainsChanged, 0, 1) == 0;
    check(onAnswers && fx->getChunk() == chunkBefore, "mains on twice answers 0 and keeps the values");

    // 300 is the largest block in the list below; a longer one there needs larger arrays here.
    float inL[300], inR[300], outL[300], outR[300];
    for (int i = 0; i < 300; ++i) {
        inL[i] = static_cast<float>(std::sin(i * 0.05));
        inR[i] = static_cast<float>(std::cos(i * 0.03));
    }
    float* ins[2] = {inL, inR};
    float* outs[2] = {outL, outR};
    bool finite = true;
    // The size is announced anew before each block while the mains stay on. Growing, shrinking,
    // single-frame and empty blocks all occur, each reading the input from its start.
    for (VstInt32 frames : {256, 256, 64, 300, 17, 1, 0}) {
        fx->dispatch(effSetBlockSize, 0, frames);
        fx->processReplacing(ins, outs, frames);
        // Looks only at the frames just requested: the arrays start uninitialised, and the entries
        // from 256 on are first asked for by the 300-frame block.
        for (VstInt32 i = 0; i < frames; ++i) finite = finite && std::isfinite(outL[i]) && std::isfinite(outR[i]);
    }
    check(finite, "block size changes and a short last block");

    // The same instance moves from 48000 to 192000 Hz with the mains off, and then processes
    // doubles after having processed floats.
    fx->dispatch(effMainsChanged, 0, 0);
    fx->dispatch(effSetSampleRate, 0, 0, nullptr, 192000.0f);
    fx->dispatch(effMainsChanged, 0, 1);
    double dL[64], dR[64], oL[64], oR[64];
    for (int i = 0; i < 64; ++i) dL[i] = dR[i] = 0.25;
    double* dins[2] = {dL, dR};
    double* douts[2] = {oL, oR};
    fx->processDoubleReplacing(dins, douts, 64);
    bool dfinite = true;
    for (int i = 0; i < 64; ++i) dfinite = dfinite && std::isfinite(oL[i]) && std::isfinite(oR[i]);
    check(dfinite, "rate change after creation");

    check(fx->close() == 1, "close answers 1");
    std::cout << passed << " passed, " << failed << " failed\n";
    // The exit code reflects the checks, so a script need not read the printed lines.
    return failed == 0 ? 0 : 1;
}

}  // namespace

// Parses the command line, loads the plug-in, then hands its entry to the function for the chosen
// subcommand, whose result becomes the exit code. A plug-in that cannot be loaded gives 2.
int main(int argc, char** argv) {
#ifdef _WIN32
    // In text mode Windows would write each \n as \r\n, and the dumps would no longer match those
    // from Linux.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    CLI::App app{"Loads a Halvenor plug-in file like a host and prints deterministic dumps"};
    app.require_subcommand(1);
    app.allow_windows_style_options(false);  // plug-in paths may start with /
    std::string plugin;
    std::string entryName = "VSTPluginMain";
    bool msvcrtRand = false;
    app.add_option("--entry", entryName, "exported entry to call (VSTPluginMain or main)");
    app.add_flag("--msvcrt-rand", msvcrtRand,
                 "give a Linux plug-in the Windows C runtime's rand sequence (no effect on Windows)");

    auto* info = app.add_subcommand("info", "identity, record fields, capability answers");
    // Each subcommand stores its path in the same variable, which works because exactly one
    // subcommand is accepted per run.
    info->add_option("plugin", plugin)->required();

    std::vector<std::string> values;
    auto* save = app.add_subcommand("chunk-save", "set the parameters, print the chunk in hex");
    save->add_option("plugin", plugin)->required();
    save->add_option("values", values, "Select Reso Depth")->expected(3)->required();

    std::string hex;
    auto* restore = app.add_subcommand("chunk-restore", "restore a hex chunk, print the result");
    restore->add_option("plugin", plugin)->required();
    restore->add_option("hex", hex)->required();

    bool useDouble = false, inPlace = false;
    std::string rawPath;
    auto* audio = app.add_subcommand("audio", "fixed multi-block run; digests of the output");
    audio->add_option("plugin", plugin)->required();
    audio->add_flag("--double", useDouble, "processDoubleReplacing instead of processReplacing");
    audio->add_flag("--in-place", inPlace, "pass the input buffers as outputs");
    audio->add_option("--raw", rawPath, "also write the raw interleaved output samples here");

    auto* survive = app.add_subcommand("survive", "call orders real hosts use");
    survive->add_option("plugin", plugin)->required();

    // The macro returns from main by itself on --help or a usage error, so nothing is loaded in
    // those cases.
    CLI11_PARSE(app, argc, argv);
    // Chosen before the library is loaded, so that loading it and creating the instance already
    // run in this mode.
    setMsvcrtRandMode(msvcrtRand);

    Loaded loaded;
    if (!load(plugin, entryName, loaded)) return 2;
    // A subcommand converts to true when it was given on the command line.
    if (*info) return runInfo(loaded.entry);
    if (*save) return runChunkSave(loaded.entry, values);
    if (*restore) return runChunkRestore(loaded.entry, hex);
    // The flag is a run-time choice but the sample type is a template argument, so both versions
    // are compiled and one is picked here.
    if (*audio) return useDouble ? runAudio<double>(loaded.entry, inPlace, rawPath)
                                 : runAudio<float>(loaded.entry, inPlace, rawPath);
    if (*survive) return runSurvive(loaded.entry);
    return 2;
}

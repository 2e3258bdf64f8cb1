// halvenor-vst2-host: loads a built VST 2.4 plug-in file like a host and prints deterministic dumps,
// so that the outputs of different builds (Windows x86-64, Windows i386 under wine, Linux) can
// be compared text for text.
//
//   halvenor-vst2-host info PLUGIN               identity, record fields, capability answers
//   halvenor-vst2-host chunk-save PLUGIN S R D   sets the three parameters, prints the chunk in hex
//   halvenor-vst2-host chunk-restore PLUGIN HEX  restores a chunk, prints values (bits), chunk, texts
//   halvenor-vst2-host audio PLUGIN [--double]   a fixed multi-block run; per-block and total digests
//   halvenor-vst2-host lv2-audio BUNDLE          the same run through an LV2 bundle (Linux), its rate
//                                                fixed as LV2's is; `audio --fixed-rate` is its match
//   halvenor-vst2-host survive PLUGIN            the awkward call orders real hosts use
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include "check_input.h"
#include "check_list.h"
#include "chunk.h"
#include "fixed_run.h"
#include "fresh_thread.h"
#include "host_cli.h"
#include "host_dump.h"
#include "msvcrt_rand.h"
#include "vst2_loader.h"
#ifdef HALVENOR_HOST_LV2
#include "description.h"
#include "lv2_loader.h"
#endif

using namespace halvenor::support;
using namespace halvenor::support::vst2;

namespace {

struct Loaded {
    std::unique_ptr<PluginLibrary> library;
    VstPluginMainProc entry = nullptr;
};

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
    for (VstInt32 i = 0; i < e->numParams; ++i)
        std::cout << "param " << i << " " << fx->text(effGetParamName, i, kVstMaxParamStrLen) << " ["
                  << fx->text(effGetParamLabel, i, kVstMaxParamStrLen) << "] "
                  << fx->text(effGetParamDisplay, i, kVstMaxParamStrLen) << "\n";
    for (const char* cap : {"plugAsChannelInsert", "plugAsSend", "x2in2out", "receiveVstMidiEvent"})
        std::cout << "canDo " << cap << " " << fx->canDo(cap) << "\n";
    std::cout << "close " << fx->close() << "\n";
    return 0;
}

int runChunkSave(VstPluginMainProc entry, const std::vector<double>& values) {
    int rc = 1;
    onFreshThread([&] {
        auto fx = EffectInstance::create(entry);
        if (!fx) return;
        for (std::size_t i = 0; i < values.size() && i < 3; ++i)
            fx->setParameter(static_cast<VstInt32>(i), static_cast<float>(values[i]));
        const std::vector<unsigned char> chunk = fx->getChunk();
        rc = printState(chunk);
    });
    return rc;
}

int runChunkRestore(VstPluginMainProc entry, const std::string& hex) {
    std::vector<unsigned char> bytes;
    if (!readHexArgument(hex, bytes)) return 2;
    int rc = 1;
    onFreshThread([&] {
        auto fx = EffectInstance::create(entry);
        if (!fx) return;
        std::cout << "answer " << fx->setChunk(bytes.data(), static_cast<VstIntPtr>(bytes.size())) << "\n";
        std::cout << "values";
        for (VstInt32 i = 0; i < 3; ++i) std::cout << " " << hex32(bitsOf(fx->getParameter(i)));
        const std::vector<unsigned char> chunk = fx->getChunk(true);
        std::cout << "\nchunk " << hexOf(chunk.data(), chunk.size()) << "\ndisplay";
        for (VstInt32 i = 0; i < 3; ++i) std::cout << " [" << fx->text(effGetParamDisplay, i, 8) << "]";
        std::cout << "\n";
        rc = 0;
    });
    return rc;
}

// The fixed run (support's host plan, no changes inside blocks). fixedRate leaves out the plan's
// change of rate (a block of the same length without it), for comparison with a format whose
// instances keep their rate.
int runAudio(VstPluginMainProc entry, bool useDouble, bool inPlace, bool fixedRate, const std::string& rawPath) {
    RunOptions options;
    options.useDouble = useDouble;
    options.inPlace = inPlace;
    options.fixedRate = fixedRate;
    RunResult result = runVst2Plan(entry, hostPlan(), options);
    if (result.ok) result.report += "close " + std::to_string(result.closeAnswer) + "\n";
    if (!writeRun(result, rawPath)) return 1;
    return result.ok ? 0 : 1;
}

#ifdef HALVENOR_HOST_LV2
// The host plan through the LV2 bundle at 44.1 kHz, which keeps its rate: the values before a
// block go to the control ports, the restored state's too (an LV2 host restores state as port
// values). Output digests as runAudio's, to compare with `audio --fixed-rate`.
int runLv2Audio(const std::string& folder, bool inPlace, const std::string& rawPath) {
    halvenor::support::lv2::Lv2Bundle bundle(folder, halvenor::kLv2Uri);
    if (!bundle.ok()) {
        std::cerr << bundle.error() << "\n";
        return 2;
    }
    std::unique_ptr<halvenor::support::lv2::Lv2Instance> fx;
    onFreshThread([&] { fx = halvenor::support::lv2::Lv2Instance::create(bundle, 44100.0); });
    if (!fx) return 1;
    auto setAll = [&](const std::vector<PlanChange>& values) {
        for (const PlanChange& c : values) fx->setControl(c.index, static_cast<float>(c.value));
    };
    auto render = [&](const PlanBlock& block, float** ins, float** outs) {
        if (block.before == PlanStep::kVoice) setAll(voiceValues());
        if (block.before == PlanStep::kExtremes) setAll(extremeValues());
        if (block.before == PlanStep::kState) {
            const std::vector<unsigned char>& chunk = planState();
            setAll({{0, 0, chunkValue(chunk, 0)}, {0, 1, chunkValue(chunk, 1)}, {0, 2, chunkValue(chunk, 2)}});
        }
        fx->run(ins[0], ins[1], outs[0], outs[1], static_cast<uint32_t>(block.frames));
        return true;
    };
    RunOptions options;
    options.inPlace = inPlace;
    const RunResult result = runPlan<float>(hostPlan(), options, render);
    fx.reset();
    return writeRun(result, rawPath) ? 0 : 1;
}
#endif

// Call orders seen in real hosts. Runs every check, printing one line for each and a count at
// the end; answers 1 when any failed (or when no instance could be made).
int runSurvive(VstPluginMainProc entry) {
    CheckList check;
    const VstIntPtr savedVersion = hostVersionAnswer();
    setHostVersionAnswer(2);
    auto fx = EffectInstance::create(entry);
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

    const std::vector<unsigned char> chunkBefore = fx->getChunk();
    const bool onAnswers = fx->dispatch(effMainsChanged, 0, 1) == 0 && fx->dispatch(effMainsChanged, 0, 1) == 0;
    check(onAnswers && fx->getChunk() == chunkBefore, "mains on twice answers 0 and keeps the values");

    float inL[300], inR[300], outL[300], outR[300];
    fillCheckInput(inL, inR, 300);
    float* ins[2] = {inL, inR};
    float* outs[2] = {outL, outR};
    bool finite = true;
    for (VstInt32 frames : {256, 256, 64, 300, 17, 1, 0}) {
        fx->dispatch(effSetBlockSize, 0, frames);
        fx->processReplacing(ins, outs, frames);
        for (VstInt32 i = 0; i < frames; ++i) finite = finite && std::isfinite(outL[i]) && std::isfinite(outR[i]);
    }
    check(finite, "block size changes and a short last block");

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
    return check.finish();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Loads a Halvenor plug-in file like a host and prints deterministic dumps"};
    prepareHostApp(app);
    std::string entryName = "VSTPluginMain";
    app.add_option("--entry", entryName, "exported entry to call (VSTPluginMain or main)");
    HostCommands commands;
    addHostCommands(app, commands,
                    {"plugin", "identity, record fields, capability answers", "chunk-save",
                     "set the parameters, print the chunk in hex", "chunk-restore", "restore a hex chunk, print the result"});
    std::string& plugin = commands.file;

    bool useDouble = false, inPlace = false, fixedRate = false;
    std::string rawPath;
    auto* audio = app.add_subcommand("audio", "fixed multi-block run; digests of the output");
    audio->add_option("plugin", plugin)->required();
    audio->add_flag("--double", useDouble, "processDoubleReplacing instead of processReplacing");
    audio->add_flag("--in-place", inPlace, "pass the input buffers as outputs");
    audio->add_option("--raw", rawPath, "also write the raw interleaved output samples here");
    audio->add_flag("--fixed-rate", fixedRate, "leave out the change of rate (to compare with lv2-audio)");

#ifdef HALVENOR_HOST_LV2
    auto* lv2Audio = app.add_subcommand("lv2-audio", "the audio run through an LV2 bundle, its rate fixed");
    lv2Audio->add_option("bundle", plugin, "the bundle folder")->required();
    lv2Audio->add_flag("--in-place", inPlace, "connect the input buffers as outputs");
    lv2Audio->add_option("--raw", rawPath, "also write the raw interleaved output samples here");
#endif

    auto* survive = app.add_subcommand("survive", "call orders real hosts use");
    survive->add_option("plugin", plugin)->required();

    CLI11_PARSE(app, argc, argv);
    setMsvcrtRandMode(commands.msvcrtRand);
#ifdef HALVENOR_HOST_LV2
    if (*lv2Audio) return runLv2Audio(plugin, inPlace, rawPath);
#endif

    Loaded loaded;
    if (!load(plugin, entryName, loaded)) return 2;
    if (*commands.info) return runInfo(loaded.entry);
    if (*commands.save) return runChunkSave(loaded.entry, commands.values);
    if (*commands.restore) return runChunkRestore(loaded.entry, commands.hex);
    if (*audio) return runAudio(loaded.entry, useDouble, inPlace, fixedRate, rawPath);
    if (*survive) return runSurvive(loaded.entry);
    return 2;
}

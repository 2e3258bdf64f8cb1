// halvenor-validate: loads a built Halvenor plug-in file like a host and checks it.
//
//   halvenor-validate PLUGIN_FILE                   every check; exit 1 on any failure (.dll, .so or .clap)
//   halvenor-validate BUNDLE.lv2                    the checks that apply to an LV2 bundle (Linux)
//   halvenor-validate --soak SECONDS PLUGIN_FILE    long run with random automation
//   halvenor-validate Halvenor.vst3                 the checks that apply to a VST 3 bundle
//
// Each check prints PASS, FAIL (with reasons) or SKIP; INFO lines carry figures only.
#include <CLI/CLI.hpp>

#include <iostream>

#include "clap_checks.h"
#include "as_vst2.h"
#include "validate.h"
#ifdef HALVENOR_VALIDATE_LV2
#include "lv2_validate.h"
#endif

using namespace halvenor::validate;

int main(int argc, char** argv) {
    CLI::App app{"Checks a built Halvenor plug-in file through its host interface"};
    app.allow_windows_style_options(false);  // plug-in paths may start with /
    std::string plugin;
    std::string entryName = "VSTPluginMain";
    double soakSeconds = 0.0;
    bool soakDouble = false;
    uint64_t soakSeed = 1;
    app.add_option("plugin", plugin, "the plug-in file (.dll, .so or .clap), a VST 3 bundle (.vst3) or an LV2 bundle folder (.lv2)")->required();
    app.add_option("--entry", entryName, "exported entry to call (VSTPluginMain or main)");
    app.add_option("--soak", soakSeconds,
                   "instead of the checks, process this many seconds of audio at 44.1 kHz with random automation")
        ->check(CLI::PositiveNumber);
    app.add_flag("--double", soakDouble, "soak through processDoubleReplacing");
    app.add_option("--seed", soakSeed, "seed of the soak's input and automation");
    CLI11_PARSE(app, argc, argv);

#ifdef HALVENOR_VALIDATE_LV2
    std::string folder = plugin;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.size() > 4 && folder.compare(folder.size() - 4, 4, ".lv2") == 0) {
        if (soakSeconds > 0.0) {
            std::cerr << "halvenor-validate: --soak takes a VST 2.4 file\n";
            return 2;
        }
        return validateLv2(folder);
    }
#endif

    Report report;
    // A .clap file gets the CLAP checks, or the soak through its interface.
    if (plugin.size() > 5 && plugin.compare(plugin.size() - 5, 5, ".clap") == 0)
        return soakSeconds > 0.0 ? runClapSoak(plugin, soakSeconds, soakDouble, soakSeed) : validateClap(plugin, report);
    if (halvenor::vst3host::isVst3Bundle(plugin)) return validateVst3(plugin, soakSeconds, soakDouble, soakSeed);
    if (soakSeconds <= 0.0) {
        Context cold{plugin, entryName, nullptr, report};
        checkColdStarts(cold);
    }
    halvenor::support::vst2::PluginLibrary library(plugin);
    if (!library.ok()) {
        std::cout << "FAIL load: " << library.error() << std::endl;
        return 1;
    }
    VstPluginMainProc entry = library.entry(entryName.c_str());
    if (entry == nullptr) {
        std::cout << "FAIL load: no entry " << entryName << " in " << plugin << std::endl;
        return 1;
    }
    if (soakSeconds > 0.0) return runSoak(entry, soakSeconds, soakDouble, soakSeed);

    Context ctx{plugin, entryName, entry, report};
    checkOpenClose(ctx);
    checkIdentity(ctx);
    checkProcessing(ctx);
    checkState(ctx);
    checkAutomation(ctx);
    checkParameterFuzz(ctx);
    checkThreads(ctx);
    checkAudioPathHeap(ctx);
    checkHostCalls(ctx);
    report.summary();
    return report.failed() == 0 ? 0 : 1;
}

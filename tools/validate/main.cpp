// halvenor-validate: loads a built Halvenor plug-in file like a host and checks it.
//
//   halvenor-validate PLUGIN_FILE                   every check; exit 1 on any failure
//   halvenor-validate --soak SECONDS PLUGIN_FILE    long run with random automation
//
// Each check prints PASS, FAIL (with reasons) or SKIP; INFO lines carry figures only.
#include <CLI/CLI.hpp>

#include <iostream>

#include "validate.h"

using namespace halvenor::validate;

int main(int argc, char** argv) {
    CLI::App app{"Checks a built Halvenor plug-in file through its host interface"};
    app.allow_windows_style_options(false);  // plug-in paths may start with /
    std::string plugin;
    std::string entryName = "VSTPluginMain";
    double soakSeconds = 0.0;
    bool soakDouble = false;
    uint64_t soakSeed = 1;
    app.add_option("plugin", plugin, "the plug-in file (.dll or .so)")->required();
    app.add_option("--entry", entryName, "exported entry to call (VSTPluginMain or main)");
    app.add_option("--soak", soakSeconds,
                   "instead of the checks, process this many seconds of audio at 44.1 kHz with random automation")
        ->check(CLI::PositiveNumber);
    app.add_flag("--double", soakDouble, "soak through processDoubleReplacing");
    app.add_option("--seed", soakSeed, "seed of the soak's input and automation");
    CLI11_PARSE(app, argc, argv);

    Report report;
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

// halvenor-plugin-bench: times a built Halvenor plug-in file through its host interface.
//
//   halvenor-plugin-bench PLUGIN_FILE [--json FILE]     the full table (about a minute)
//   halvenor-plugin-bench --quick PLUGIN_FILE           a tiny workload: every path once
//   halvenor-plugin-bench PLUGIN_FILE --clap CLAP_FILE  also each case through the .clap file of
//                                                       the same build, right after the VST 2.4
//                                                       one, with the ratio of the two
//   halvenor-plugin-bench Halvenor.vst3                 the table through a VST 3 bundle
//   halvenor-plugin-bench SO --lv2 BUNDLE.lv2           the LV2 bundle against the VST 2.4 .so
//                                                       of the same build, side by side
//
// For each sample type, rate, block size and signal: the time per stereo frame through
// processReplacing / processDoubleReplacing, the median of several repetitions of a fixed
// amount of audio. Also the creation time of an instance (the entry call plus its first
// effGetChunk): the first one after loading the file, the median of many more kept open, and
// the median when each is closed before the next is made; natively,
// the live heap bytes one instance holds after creation. The figures are for reading and
// comparing; nothing here judges them.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <fstream>
#include <iostream>
#include <sstream>

#include "clap_measure.h"
#include "measure.h"
#include "as_vst2.h"
#ifdef HALVENOR_BENCH_LV2
#include "lv2_compare.h"
#endif
#include "plugin_driving.h"
#include "vst2_loader.h"

using namespace halvenor::pluginbench;
using halvenor::support::checks::fixed;

namespace {

#if defined(_WIN64)
// _WIN64 has to be tested first, since 64-bit Windows compilers define _WIN32 as well.
constexpr const char* kBuild = "win64";
#elif defined(_WIN32)
constexpr const char* kBuild = "win32";
#else
constexpr const char* kBuild = "native";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kArch = "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr const char* kArch = "i386";
#else
constexpr const char* kArch = "unknown";
#endif

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Six significant digits, with an exponent for large values: 1234567 becomes 1.23457e+06, which
// JSON accepts as a number.
std::string jsonNumber(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Declared ahead because writeJson calls it before its definition below.
void writeProcess(std::ostream& out, const char* key, const std::vector<ProcessResult>& results);

// Writes the whole report as one JSON object by hand, so each piece must leave the commas right
// for the next. writeProcess ends without a comma or newline, and the caller adds whichever fits.
void writeJson(std::ostream& out, const std::string& label, const std::string& plugin,
               const Workload& workload, const CreationResult& creation,
               const std::vector<ProcessResult>& results, const std::string& clapPlugin,
               const std::vector<ProcessResult>& clapResults) {
    out << "{\n";
    out << "  \"build\": " << jsonString(label) << ",\n";
    out << "  \"arch\": " << jsonString(kArch) << ",\n";
    out << "  \"plugin\": " << jsonString(plugin) << ",\n";
    out << "  \"seconds_per_repetition\": " << jsonNumber(workload.seconds) << ",\n";
    out << "  \"repetitions\": " << workload.repetitions << ",\n";
    // Times are in microseconds. heap_bytes is always present and is null where the build cannot
    // count the heap, so a reader can tell that apart from 0 bytes.
    out << "  \"creation\": {\"load_us\": " << jsonNumber(creation.loadMicros)
        << ", \"cold_us\": " << jsonNumber(creation.coldMicros)
        << ", \"warm_median_us\": " << jsonNumber(creation.warmMedian)
        << ", \"warm_min_us\": " << jsonNumber(creation.warmMin)
        << ", \"warm_max_us\": " << jsonNumber(creation.warmMax)
        << ", \"warm_instances\": " << creation.warmMicros.size()
        << ", \"reused_median_us\": " << jsonNumber(creation.reusedMedian) << ", \"heap_bytes\": "
        << (creation.heapBytes ? std::to_string(*creation.heapBytes) : std::string("null"))
        << "},\n";
    // Without a .clap file both of its keys are left out, rather than written empty. The comma
    // after the array is needed because "process" always follows.
    if (!clapPlugin.empty()) {
        out << "  \"clap_plugin\": " << jsonString(clapPlugin) << ",\n";
        writeProcess(out, "clap_process", clapResults);
        out << ",\n";
    }
    writeProcess(out, "process", results);
    out << "\n}\n";
}

void writeProcess(std::ostream& out, const char* key, const std::vector<ProcessResult>& results) {
    out << "  \"" << key << "\": [";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ProcessResult& r = results[i];
        // The separator goes before each element, so the last has no trailing comma; an empty list
        // still gives a valid empty array.
        out << (i == 0 ? "\n" : ",\n");
        out << "    {\"sample\": " << jsonString(nameOf(r.config.type))
            << ", \"rate\": " << static_cast<long>(r.config.rate)
            << ", \"block\": " << r.config.block
            << ", \"signal\": " << jsonString(nameOf(r.config.signal))
            << ", \"frames_per_repetition\": " << r.framesPerRepetition
            << ", \"ns_per_frame\": " << jsonNumber(r.median)
            << ", \"ns_per_frame_min\": " << jsonNumber(r.min)
            << ", \"ns_per_frame_max\": " << jsonNumber(r.max) << ", \"repetitions_ns\": [";
        // The single repetitions are kept in run order beside the median, so a drift during the
        // case stays visible in the file.
        for (std::size_t k = 0; k < r.nsPerFrame.size(); ++k)
            out << (k == 0 ? "" : ", ") << jsonNumber(r.nsPerFrame[k]);
        out << "]}";
    }
    out << "\n  ]";
}

// One table cell, such as "12.34 (12.10..13.02)": 20 characters, which fits the 24-wide columns
// with room between them.
std::string cell(const ProcessResult& r) {
    return fixed(r.median, 2) + " (" + fixed(r.min, 2) + ".." + fixed(r.max, 2) + ")";
}

// Fills with spaces up to width, in front of the text when right is true and behind it otherwise.
// Longer text is returned whole, so a wide cell shifts its row instead of losing digits.
std::string pad(const std::string& s, std::size_t width, bool right = true) {
    if (s.size() >= width) return s;
    return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

}  // namespace

// Parses the options, then either runs the LV2 comparison and returns, or times creation, prints
// the heading, loads the entry for processing and runs the table case by case. The JSON file comes
// last. Answers 1 for a failed load, a missing instance, non-finite output or an unwritable JSON
// file; option errors leave through CLI11_PARSE with its own code.
int main(int argc, char** argv) {
    CLI::App app{"Times a built Halvenor plug-in file through its host interface"};
    app.allow_windows_style_options(false);  // plug-in paths may start with /
    std::string plugin;
    std::string entryName = "VSTPluginMain";
    std::string jsonPath;
    std::string label = kBuild;
    bool quick = false;
    // Declared in every build, but the option that fills it and the branch that reads it exist
    // only with HALVENOR_BENCH_LV2.
    std::string lv2Bundle;
    Workload workload;
    app.add_option("plugin", plugin, "the plug-in file (.dll or .so) or a VST 3 bundle (.vst3)")->required();
    app.add_option("--entry", entryName, "exported entry to call (VSTPluginMain or main)");
    app.add_option("--json", jsonPath, "also write the results to this file as JSON");
    std::string clapPlugin;
    app.add_option("--clap", clapPlugin,
                   "also time every case through this .clap file (of the same build), right after the "
                   "VST 2.4 file, and print the ratio");
    app.add_option("--label", label,
                   "the name the results carry as their build (default: this build's, e.g. "
                   "native; bench/plugin-bench.sh names a peer plug-in's run \"peer\")");
    app.add_option("--seconds", workload.seconds, "seconds of audio per repetition")
        ->check(CLI::PositiveNumber);
    app.add_option("--repetitions", workload.repetitions, "timed repetitions per case")
        ->check(CLI::Range(1, 1000));
    app.add_option("--instances", workload.instances, "warm instances for the creation time")
        ->check(CLI::Range(1, 100000));
    app.add_option("--warm-up", workload.warmUpSeconds,
                   "seconds of untimed processing before the first case")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--quick", quick,
                 "a tiny workload (10 ms of audio, 2 repetitions, 5 instances, no warm-up): checks "
                 "that every "
                 "path runs; its figures mean nothing");
#ifdef HALVENOR_BENCH_LV2
    app.add_option("--lv2", lv2Bundle,
                   "instead of the table: time the LV2 bundle in this folder against PLUGIN_FILE "
                   "(the VST 2.4 .so of the same build), side by side, float cases");
#endif
    CLI11_PARSE(app, argc, argv);
    // Applied after parsing, so --quick overrides --seconds, --repetitions, --instances and
    // --warm-up wherever they stand on the command line.
    if (quick) {
        workload.seconds = 0.01;
        workload.repetitions = 2;
        workload.instances = 5;
        workload.warmUpSeconds = 0.0;
    }

#ifdef HALVENOR_BENCH_LV2
    // This mode returns from inside the block, before the creation timing, the table and the JSON
    // output.
    if (!lv2Bundle.empty()) {
        // The library object must live until compareLv2 has returned, since entry points into the
        // loaded file.
        halvenor::support::vst2::PluginLibrary library(plugin);
        VstPluginMainProc entry = library.entry(entryName.c_str());
        if (!library.ok() || entry == nullptr) {
            std::cerr << "halvenor-plugin-bench: cannot load " << plugin << "\n";
            return 1;
        }
        warmUp(entry, workload);
        return compareLv2(entry, lv2Bundle, workload, std::cout);
    }
#endif

    // Creation first: the file is loaded here for the first time in this process.
    std::string why;
    const std::optional<CreationResult> creation =
        measureCreation(plugin, entryName, workload.instances, why);
    // Nothing has been printed yet at this point, so a file that cannot be loaded or gives no
    // instance leaves only the error line.
    if (!creation) {
        std::cerr << "halvenor-plugin-bench: " << why << "\n";
        return 1;
    }

    std::cout << "halvenor-plugin-bench: " << label << " (" << kArch << "), " << plugin << "\n"
              << "creation (entry + first effGetChunk): load " << fixed(creation->loadMicros, 1)
              << " us, first instance " << fixed(creation->coldMicros, 1) << " us, then median "
              << fixed(creation->warmMedian, 2) << " us (min " << fixed(creation->warmMin, 2)
              << ", max " << fixed(creation->warmMax, 2) << ") over "
              << creation->warmMicros.size() << " instances kept open; "
              << fixed(creation->reusedMedian, 2) << " us when each is closed before the next\n"
              << "live heap per instance after creation: "
              << (creation->heapBytes ? std::to_string(*creation->heapBytes) + " bytes"
                                      : std::string("not counted in this build"))
              << "\n"
              << "processing: ns per stereo frame, median (min..max) of " << workload.repetitions
              << " repetitions of " << fixed(workload.seconds, 2) << " s of audio\n\n"
              << pad("rate", 6) << pad("block", 6) << "  " << pad("signal", 8, false)
              << pad("float", 24) << pad("double", 24) << "\n"
              << std::flush;

    // A VST 3 bundle is driven behind a VST 2.4 record in a VST 3 host's order (see
    // support/hosts/vst3/as_vst2.h), so the same cases time both formats.
    std::unique_ptr<halvenor::support::vst2::PluginLibrary> library;
    // Only the VST 3 branch hands this out to be filled; for a VST 2.4 file the message below ends
    // without a reason.
    std::string why3;
    VstPluginMainProc entry = nullptr;
    if (halvenor::vst3host::isVst3Bundle(plugin)) {
        entry = halvenor::vst3host::vst3AsVst2Entry(plugin, why3);
    } else {
        library = std::make_unique<halvenor::support::vst2::PluginLibrary>(plugin);
        entry = library->entry(entryName.c_str());
    }
    if (entry == nullptr) {
        std::cerr << "halvenor-plugin-bench: cannot load " << plugin << " again " << why3 << "\n";
        return 1;
    }

    // Null without --clap, and the loop below tests this pointer to decide whether each case also
    // runs through the .clap file. Loading it before the warm-up reports a bad path before any
    // processing is timed.
    std::unique_ptr<halvenor::claphost::ClapLibrary> clap;
    if (!clapPlugin.empty()) {
        clap = std::make_unique<halvenor::claphost::ClapLibrary>(clapPlugin);
        if (!clap->ok()) {
            std::cerr << "halvenor-plugin-bench: " << clap->error() << "\n";
            return 1;
        }
        std::cout << "CLAP: " << clapPlugin << ", each case right after the VST 2.4 one; "
                  << "ratio = CLAP / VST 2.4 median\n\n";
    }

    warmUp(entry, workload);
    // A plug-in that does not process doubles gets only its float cases.
    const bool doubles = processesDoubles(entry);
    // Each case that runs appends one entry to results and, with a .clap file, one to clapResults
    // and one to ratios. The three therefore share their indices, and the lookups from the end
    // below rely on that.
    std::vector<ProcessResult> results, clapResults;
    std::vector<double> ratios;
    int status = 0;
    for (const ProcessCase& c : allCases()) {
        if (c.type == SampleType::kDouble && !doubles) {
            // allCases puts the float case of a row directly before its double case, so the last
            // result is this row's float figure. The row is printed here, with "-" for double,
            // because the code that normally prints it runs only after a double case.
            const ProcessResult& f = results.back();
            std::cout << pad(std::to_string(static_cast<long>(c.rate)), 6)
                      << pad(std::to_string(c.block), 6) << "  "
                      << pad(nameOf(c.signal), 8, false) << pad(cell(f), 24) << pad("-", 24)
                      << "\n"
                      << std::flush;
            continue;
        }
        std::optional<ProcessResult> r = measureProcessing(entry, c, workload);
        // No instance ends the whole run: the rows printed so far remain, but no JSON file is
        // written.
        if (!r) {
            std::cerr << "halvenor-plugin-bench: the entry answered null\n";
            return 1;
        }
        // Reported and remembered in the exit status, yet the figures are kept and the table goes
        // on, so one bad case does not hide the others.
        if (!r->finite) {
            std::cerr << "halvenor-plugin-bench: non-finite output: " << nameOf(c.type) << " "
                      << c.rate << " Hz, block " << c.block << ", " << nameOf(c.signal) << "\n";
            status = 1;
        }
        results.push_back(*r);
        if (clap) {
            // Run directly after the VST 2.4 measurement of the same case, so both see the machine
            // in much the same state.
            std::optional<ProcessResult> rc = measureClapProcessing(*clap, c, workload);
            if (!rc) {
                std::cerr << "halvenor-plugin-bench: the .clap file gave no instance\n";
                return 1;
            }
            // The CLAP result also goes into the table and the JSON file when its output was not
            // finite.
            if (!rc->finite) status = 1;
            clapResults.push_back(*rc);
            // Below 1 means CLAP is faster: medians of 45 and 50 ns give 0.900.
            ratios.push_back(rc->median / r->median);
        }
        // A row is complete once its double case has run.
        if (c.type == SampleType::kDouble && results.size() >= 2) {
            // This row's double result was pushed just above, so its float partner is second from
            // the end: after the first row the size is 2, float at 0 and double at 1.
            const ProcessResult& f = results[results.size() - 2];
            std::cout << pad(std::to_string(static_cast<long>(c.rate)), 6)
                      << pad(std::to_string(c.block), 6) << "  "
                      << pad(nameOf(c.signal), 8, false) << pad(cell(f), 24)
                      << pad(cell(*r), 24);
            // The same two places from the end hold this row's float and double CLAP figures; the
            // ratios are printed float first, then double.
            if (clap)
                std::cout << "   clap " << pad(cell(clapResults[clapResults.size() - 2]), 24)
                          << pad(cell(clapResults.back()), 24) << "  ratio "
                          << fixed(ratios[ratios.size() - 2], 3) << " " << fixed(ratios.back(), 3);
            std::cout << "\n" << std::flush;
        }
    }

    // Empty without --clap, which skips the summary and keeps front() and back() off an empty
    // vector.
    if (!ratios.empty()) {
        // Sorted in a copy for the lowest and highest; ratios itself stays in case order.
        std::vector<double> sorted = ratios;
        std::sort(sorted.begin(), sorted.end());
        std::cout << "\nCLAP / VST 2.4 block cost over " << ratios.size() << " cases: median "
                  << fixed(median(ratios), 3) << ", lowest " << fixed(sorted.front(), 3) << ", highest "
                  << fixed(sorted.back(), 3) << "\n";
    }

    // Written only once every case has run, so an early return leaves no partial report.
    // Non-finite output does not prevent it.
    if (!jsonPath.empty()) {
#ifdef _WIN32
        // As for the plug-in file: a path starting with '/' is one of wine's Z: drive.
        if (jsonPath[0] == '/') jsonPath = "Z:" + jsonPath;
#endif
        std::ofstream out(jsonPath);
        writeJson(out, label, plugin, workload, *creation, results, clapPlugin, clapResults);
        // A stream stays failed once an operation fails, so this one test after the writing also
        // covers a file that could not be opened.
        if (!out) {
            std::cerr << "halvenor-plugin-bench: cannot write " << jsonPath << "\n";
            return 1;
        }
    }
    // Still 0 unless some output was not finite; the other failures have already returned.
    return status;
}

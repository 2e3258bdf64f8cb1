// halvenor-validate: the report and the checks, one file an area. What the checks drive the
// plug-in with (matched-seed instances, signals, guarded text probes) and the checks shared with
// the plug-in tests are in support/checks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chunk.h"
#include "plugin_driving.h"
#include "vst2_loader.h"

namespace halvenor::validate {

using support::chunkOf;
using support::chunkValue;
using namespace support::checks;

// One line per check: PASS, FAIL (with the reasons), SKIP (with why) or INFO (a figure, never
// a verdict). The closing line counts them.
class Report {
public:
    void pass(const std::string& name, const std::string& detail = "");
    void fail(const std::string& name, const std::vector<std::string>& reasons);
    void skip(const std::string& name, const std::string& why);
    void info(const std::string& name, const std::string& text);
    // Passes when reasons is empty, fails with them otherwise.
    void verdict(const std::string& name, const std::vector<std::string>& reasons,
                 const std::string& detail = "");
    int passed() const { return passed_; }
    int failed() const { return failed_; }
    int skipped() const { return skipped_; }
    void summary() const;

private:
    int passed_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
};

// The rates and block sizes the checks run at.
constexpr float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 8000.0f};
constexpr std::size_t kBlockSizes[] = {1, 32, 64, 512, 1024, 4096};

// The value of step `step` of a parameter fuzz: each of the count special values three times
// first (once for each parameter), then random bits, a random special value, or a uniform value
// scaled by a random power of ten, a third of the time each.
float fuzzValue(Noise& noise, int step, const float* specials, std::size_t count);

// Checks, each reporting one or more lines.
struct Context {
    std::string pluginPath;
    std::string entryName;
    VstPluginMainProc entry = nullptr;
    Report& report;
};
// A matched-seed instance (createMatched), started at rate and block size; null, with check
// reported as failed, when the entry answers null.
std::unique_ptr<EffectInstance> startedOrFail(Context& ctx, const std::string& check, float rate,
                                              VstInt32 blockSize);

void checkColdStarts(Context& ctx);  // before anything else holds the file
void checkOpenClose(Context& ctx);
void checkIdentity(Context& ctx);
void checkProcessing(Context& ctx);
void checkState(Context& ctx);
void checkAutomation(Context& ctx);
void checkParameterFuzz(Context& ctx);
void checkThreads(Context& ctx);
void checkAudioPathHeap(Context& ctx);
void checkHostCalls(Context& ctx);

// A VST 3 bundle: its own checks of the interface (vst3.cpp), then the record-based checks that
// apply, run behind a VST 2.4 record in a VST 3 host's order (support/hosts/vst3/as_vst2.h), and
// the soak. Returns the exit code.
int validateVst3(const std::string& bundle, double soakSeconds, bool soakDouble, uint64_t soakSeed);

// Soak: seconds of audio at 44.1 kHz with random in-range automation; returns the exit code.
int runSoak(VstPluginMainProc entry, double seconds, bool useDouble, uint64_t seed);

}  // namespace halvenor::validate

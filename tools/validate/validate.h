// halvenor-validate: shared pieces of the checks (report, matched-seed instances, signals,
// guarded text probes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin_loader.h"

namespace halvenor::validate {

using testhost::EffectInstance;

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

// Collects failure reasons, keeping the first few in full and counting the rest.
class Reasons {
public:
    explicit Reasons(std::size_t keep = 6) : keep_(keep) {}
    void add(const std::string& reason);
    bool empty() const { return total_ == 0; }
    std::vector<std::string> list() const;

private:
    std::size_t keep_;
    std::size_t total_ = 0;
    std::vector<std::string> kept_;
};

// Creates an instance whose noise seeds are the same as every other instance created this way.
// The plug-in seeds its noise from the C runtime's rand and never seeds that generator: the
// Windows runtime keeps one sequence per thread, starting from seed 1, so the instance is made
// on a fresh thread; on Linux the one process-wide sequence is reset with srand(1) first.
std::unique_ptr<EffectInstance> createMatched(VstPluginMainProc entry);

// Deterministic uniform noise in [-1, 1), exact in the sample type asked for.
class Noise {
public:
    explicit Noise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next64();
    double uniform01();  // [0, 1), 53 bits
    template <typename Sample>
    Sample sample();  // [-1, 1)

private:
    uint64_t state_;
};

template <>
float Noise::sample<float>();
template <>
double Noise::sample<double>();

// A stereo signal of one sample type.
template <typename Sample>
struct Stereo {
    std::vector<Sample> left, right;
    explicit Stereo(std::size_t frames = 0, Sample fill = Sample(0))
        : left(frames, fill), right(frames, fill) {}
    std::size_t frames() const { return left.size(); }
};

template <typename Sample>
Stereo<Sample> noiseSignal(std::size_t frames, uint64_t seed);

// Processes frames [start, start + frames) of in into the same range of out, through the
// entry of the sample type; inPlace copies the input into out and passes out as both.
template <typename Sample>
void processRange(EffectInstance& fx, const Stereo<Sample>& in, Stereo<Sample>& out,
                  std::size_t start, std::size_t frames, bool inPlace = false);

// First frame where two signals differ bit for bit, or -1.
template <typename Sample>
long long firstDifference(const Stereo<Sample>& a, const Stereo<Sample>& b, std::size_t frames);

// Problems with the samples of frames [start, start + frames): NaN, infinity, subnormal.
template <typename Sample>
std::string sampleProblem(const Stereo<Sample>& s, std::size_t start, std::size_t frames,
                          bool subnormalsToo);

const char* typeName(float);
const char* typeName(double);

// A text request into a guarded buffer, run twice with different marker bytes so that every
// written byte shows. ok when exactly width + 1 bytes (indices 0..width) were written, the
// last one zero and everything after the text zero; with expectWrite false, ok when nothing
// was written.
struct TextProbe {
    bool ok = false;
    std::string text;
    std::string why;
};
TextProbe probeText(EffectInstance& fx, VstInt32 opcode, VstInt32 index, std::size_t width,
                    bool expectWrite = true);

// The little-endian chunk of three floats, and back.
std::vector<unsigned char> chunkOf(float select, float reso, float depth);
float chunkValue(const std::vector<unsigned char>& chunk, int index);

std::string formatFloat(double v);

// Checks, each reporting one or more lines.
struct Context {
    std::string pluginPath;
    std::string entryName;
    VstPluginMainProc entry = nullptr;
    Report& report;
};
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
// apply, run behind a VST 2.4 record in a VST 3 host's order (tools/vst3-host/as_vst2.h), and
// the soak. Returns the exit code.
int validateVst3(const std::string& bundle, double soakSeconds, bool soakDouble, uint64_t soakSeed);

// Soak: seconds of audio at 44.1 kHz with random in-range automation; returns the exit code.
int runSoak(VstPluginMainProc entry, double seconds, bool useDouble, uint64_t seed);

}  // namespace halvenor::validate

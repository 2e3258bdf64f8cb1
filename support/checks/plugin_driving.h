// Driving a loaded VST 2.4 plug-in for checks, shared by the validator and the plug-in tests:
// collected failure reasons, instances with matched noise seeds, test signals, block runs
// through the record, bitwise comparison, and guarded text requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "splitmix64.h"
#include "vst2_loader.h"

namespace halvenor::support::checks {

using vst2::EffectInstance;

// Collects failure reasons, keeping the first few in full and counting the rest.
class Reasons {
public:
    explicit Reasons(std::size_t keep = 6) : keep_(keep) {}
    void add(const std::string& reason);
    bool empty() const { return total_ == 0; }
    std::vector<std::string> list() const;
    // The list, one reason a line.
    std::string text() const;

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

// effOpen, the rate and block size, then switched on.
void startInstance(EffectInstance& fx, float rate, VstInt32 blockSize);
void setAll(EffectInstance& fx, float select, float reso, float depth);

// Deterministic uniform noise in [-1, 1), exact in the sample type asked for.
class Noise {
public:
    explicit Noise(uint64_t seed) : random_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next64() { return random_.next(); }
    double uniform01() { return random_.uniform(); }  // [0, 1), 53 bits
    template <typename Sample>
    Sample sample();  // [-1, 1)

private:
    SplitMix64 random_;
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

std::string formatFloat(double v);
// v with that many decimals.
std::string fixed(double v, int decimals = 1);

// A text request into a guarded buffer, run twice with different marker bytes so that every
// written byte shows. ok when exactly width + 1 bytes (indices 0..width) were written, the
// last one zero and everything after the text zero; with expectWrite false, ok when nothing
// was written. answer is the dispatcher's answer to the first run.
struct TextProbe {
    bool ok = false;
    std::string text;
    std::string why;
    VstIntPtr answer = 0;
};
TextProbe probeText(EffectInstance& fx, VstInt32 opcode, VstInt32 index, std::size_t width,
                    bool expectWrite = true);

}  // namespace halvenor::support::checks

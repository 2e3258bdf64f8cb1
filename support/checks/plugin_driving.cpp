/*
 * Drives a plug-in as a host would and judges what comes back. Instances are created from a
 * repeatable rand() state and started in a fixed order, then fed seeded noise in whole or partial
 * blocks. The outputs are compared bit for bit or scanned for bad values, and text requests are
 * run against guarded buffers. Findings are returned as strings or collected in Reasons, which
 * limits how many it keeps.
 */
#include "plugin_driving.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

namespace halvenor::support::checks {

// total_ counts past the limit, so list() can say how many were dropped: with a limit of 2 and
// five reasons it returns the first two and "... and 3 more".
void Reasons::add(const std::string& reason) {
    ++total_;
    if (kept_.size() < keep_) kept_.push_back(reason);
}

std::vector<std::string> Reasons::list() const {
    std::vector<std::string> out = kept_;
    if (total_ > kept_.size())
        out.push_back("... and " + std::to_string(total_ - kept_.size()) + " more");
    return out;
}

std::string Reasons::text() const {
    std::string out;
    for (const std::string& reason : list()) out += reason + "\n";
    return out;
}

// Any rand() draws made during creation start from the same state each time. On Windows the C
// runtime keeps that state per thread, so a new thread begins at the default seed; elsewhere it is
// shared, hence srand(1) under a lock held until creation ends.
std::unique_ptr<EffectInstance> createMatched(VstPluginMainProc entry) {
#ifdef _WIN32
    std::unique_ptr<EffectInstance> fx;
    std::thread worker([&] { fx = EffectInstance::create(entry); });
    worker.join();
    return fx;
#else
    static std::mutex randMutex;
    std::lock_guard<std::mutex> lock(randMutex);
    std::srand(1);
    return EffectInstance::create(entry);
#endif
}

// Rate and block size go in before effMainsChanged, so they are already set when resume runs.
void startInstance(EffectInstance& fx, float rate, VstInt32 blockSize) {
    fx.dispatch(effOpen);
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    fx.dispatch(effSetBlockSize, 0, blockSize);
    fx.dispatch(effMainsChanged, 0, 1);
}

void setAll(EffectInstance& fx, float select, float reso, float depth) {
    fx.setParameter(0, select);
    fx.setParameter(1, reso);
    fx.setParameter(2, depth);
}

// The shift keeps 24 bits, 0..2^24-1. Scaled by 2^-23 and lowered by 1 they cover -1 up to 1 -
// 2^-23, and each result fits a float exactly, so the cast does not round up to 1.
template <>
float Noise::sample<float>() {
    return static_cast<float>(static_cast<double>(next64() >> 40) * 0x1.0p-23 - 1.0);
}

// Same mapping with 53 bits, the precision of a double: -1 up to 1 - 2^-52, again without
// rounding.
template <>
double Noise::sample<double>() {
    return static_cast<double>(next64() >> 11) * 0x1.0p-52 - 1.0;
}

// Left and right draw alternately, one 64-bit number each, so the length does not affect earlier
// frames, and float and double signals of one seed come from the same draws.
template <typename Sample>
Stereo<Sample> noiseSignal(std::size_t frames, uint64_t seed) {
    Noise noise(seed);
    Stereo<Sample> s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = noise.sample<Sample>();
        s.right[i] = noise.sample<Sample>();
    }
    return s;
}

namespace {
// Overloads pick the entry by sample type, which lets processRange stay a single template.
void processEntry(EffectInstance& fx, float** in, float** out, VstInt32 frames) {
    fx.processReplacing(in, out, frames);
}
void processEntry(EffectInstance& fx, double** in, double** out, VstInt32 frames) {
    fx.processDoubleReplacing(in, out, frames);
}
}  // namespace

// Works on frames start..start + frames - 1 of both signals, which must be long enough. In place,
// the input is first copied into the output, which then serves as both; in and out must be
// separate signals because memcpy forbids overlap.
template <typename Sample>
void processRange(EffectInstance& fx, const Stereo<Sample>& in, Stereo<Sample>& out,
                  std::size_t start, std::size_t frames, bool inPlace) {
    Sample* outs[2] = {out.left.data() + start, out.right.data() + start};
    if (inPlace) {
        std::memcpy(outs[0], in.left.data() + start, frames * sizeof(Sample));
        std::memcpy(outs[1], in.right.data() + start, frames * sizeof(Sample));
        processEntry(fx, outs, outs, static_cast<VstInt32>(frames));
        return;
    }
    // The host's input buffers are its own; the plug-in only reads them.
    Sample* ins[2] = {const_cast<Sample*>(in.left.data() + start),
                      const_cast<Sample*>(in.right.data() + start)};
    processEntry(fx, ins, outs, static_cast<VstInt32>(frames));
}

// Compares bits, not values: 0.0 and -0.0 differ, while two NaNs with the same bits match. -1
// means no difference.
template <typename Sample>
long long firstDifference(const Stereo<Sample>& a, const Stereo<Sample>& b, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        if (std::memcmp(&a.left[i], &b.left[i], sizeof(Sample)) != 0 ||
            std::memcmp(&a.right[i], &b.right[i], sizeof(Sample)) != 0)
            return static_cast<long long>(i);
    }
    return -1;
}

// Classifies v in its own type, so a float subnormal is not hidden by widening to double. The
// reported frame counts from the start of the signal, not from start.
template <typename Sample>
std::string sampleProblem(const Stereo<Sample>& s, std::size_t start, std::size_t frames,
                          bool subnormalsToo) {
    for (std::size_t i = start; i < start + frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            const Sample v = c == 0 ? s.left[i] : s.right[i];
            const char* what = nullptr;
            if (std::isnan(v))
                what = "NaN";
            else if (std::isinf(v))
                what = "infinity";
            else if (subnormalsToo && std::fpclassify(v) == FP_SUBNORMAL)
                what = "subnormal";
            if (what != nullptr)
                return std::string(what) + " at frame " + std::to_string(i) +
                       (c == 0 ? " (left)" : " (right)") + " = " + formatFloat(v);
        }
    }
    return "";
}

const char* typeName(float) { return "float"; }
const char* typeName(double) { return "double"; }

// The template bodies live here, so other source files can link only to the sample types
// instantiated below.
template Stereo<float> noiseSignal<float>(std::size_t, uint64_t);
template Stereo<double> noiseSignal<double>(std::size_t, uint64_t);
template void processRange<float>(EffectInstance&, const Stereo<float>&, Stereo<float>&,
                                  std::size_t, std::size_t, bool);
template void processRange<double>(EffectInstance&, const Stereo<double>&, Stereo<double>&,
                                   std::size_t, std::size_t, bool);
template long long firstDifference<float>(const Stereo<float>&, const Stereo<float>&,
                                          std::size_t);
template long long firstDifference<double>(const Stereo<double>&, const Stereo<double>&,
                                           std::size_t);
template std::string sampleProblem<float>(const Stereo<float>&, std::size_t, std::size_t, bool);
template std::string sampleProblem<double>(const Stereo<double>&, std::size_t, std::size_t,
                                           bool);

// The request runs twice, on buffers filled with different markers and with 64 guard bytes on each
// side. For width 8 that is 137 bytes, the text occupying indices 64 to 72. Because the request is
// repeated, it must give the same result twice. Later tests build on earlier ones, and the first
// failure sets why and returns with ok unset.
TextProbe probeText(EffectInstance& fx, VstInt32 opcode, VstInt32 index, std::size_t width,
                    bool expectWrite) {
    constexpr std::size_t kGuard = 64;
    constexpr unsigned char kMarkers[2] = {0xA5, 0x5A};
    const std::size_t size = kGuard + width + 1 + kGuard;
    std::vector<unsigned char> after[2];
    VstIntPtr answers[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        after[run].assign(size, kMarkers[run]);
        answers[run] = fx.dispatch(opcode, index, 0, after[run].data() + kGuard);
    }
    // Byte i was written when it differs from its marker in either run (a byte written with
    // one marker's value cannot equal the other's).
    auto written = [&](std::size_t i) {
        return after[0][i] != kMarkers[0] || after[1][i] != kMarkers[1];
    };
    TextProbe probe;
    probe.answer = answers[0];
    std::size_t writtenCount = 0, firstOutside = size, lastWritten = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (!written(i)) continue;
        ++writtenCount;
        lastWritten = i;
        const bool inside = i >= kGuard && i <= kGuard + width;
        if (!inside && firstOutside == size) firstOutside = i;
    }
    if (after[0] != after[1] && writtenCount > 0) {
        // Same bytes must come out of both runs wherever something was written.
        for (std::size_t i = 0; i < size; ++i) {
            if (written(i) && (after[0][i] != after[1][i])) {
                // Offsets count from the start of the text buffer, so index 63 is reported as -1;
                // the signed cast comes before the subtraction to allow that.
                probe.why = "byte " + std::to_string(static_cast<long>(i) - long(kGuard)) +
                            " depends on the buffer's old contents";
                return probe;
            }
        }
    }
    if (!expectWrite) {
        probe.ok = writtenCount == 0;
        if (!probe.ok)
            probe.why = std::to_string(writtenCount) + " bytes written where none should be";
        return probe;
    }
    const unsigned char* text = after[0].data() + kGuard;
    // strnlen stops after width + 1 bytes, so an unterminated text cannot run on into the guard.
    probe.text.assign(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), width + 1));
    if (firstOutside != size) {
        probe.why = "byte at offset " + std::to_string(static_cast<long>(firstOutside) - long(kGuard)) +
                    " written, outside the " + std::to_string(width + 1) + "-byte buffer";
        return probe;
    }
    // Nothing outside was written by now, so a count of width + 1 means each byte of the buffer
    // was.
    if (writtenCount != width + 1) {
        probe.why = std::to_string(writtenCount) + " of " + std::to_string(width + 1) +
                    " bytes written (last at offset " + std::to_string(long(lastWritten) - long(kGuard)) + ")";
        return probe;
    }
    if (text[width] != 0) {
        probe.why = "no zero byte at offset " + std::to_string(width);
        return probe;
    }
    // The rest must be zero as well: "8" at width 8 needs zeros at offsets 1 to 8.
    for (std::size_t i = probe.text.size(); i <= width; ++i) {
        if (text[i] != 0) {
            probe.why = "byte " + std::to_string(i) + " after the text is not zero";
            return probe;
        }
    }
    probe.ok = true;
    return probe;
}

// Nine significant digits tell any two floats apart: 0.1f prints as 0.100000001. Doubles may lose
// digits.
std::string formatFloat(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.9g", v);
    return buffer;
}

std::string fixed(double v, int decimals) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << v;
    return out.str();
}

}  // namespace halvenor::support::checks

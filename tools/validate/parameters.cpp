// Parameters: automation over every body, and random, NaN and infinite values, random chunks
// and null-pointer requests.
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "validate.h"

namespace halvenor::validate {
namespace {

// The body number the Select display shows ("" is body 0).
int shownBody(EffectInstance& fx) {
    const std::string text = fx.text(effGetParamDisplay, 0, kVstMaxParamStrLen);
    return text.empty() ? 0 : std::atoi(text.c_str());
}

}  // namespace

namespace {
template <typename Sample>
void automate(Context& ctx, uint64_t seed, Reasons& why, std::set<int>& bodies, std::size_t& blocks) {
    auto fx = createMatched(ctx.entry);
    if (!fx) {
        why.add("the entry answered null");
        return;
    }
    startInstance(*fx, 44100.0f, 32);
    Noise noise(seed);
    constexpr std::size_t kBlocks = 3000;
    constexpr std::size_t kFrames = 32;
    const Stereo<Sample> input = noiseSignal<Sample>(kBlocks * kFrames, seed + 1);
    Stereo<Sample> out(kBlocks * kFrames);
    for (std::size_t b = 0; b < kBlocks; ++b) {
        // Every body in turn on the first 17 x 4 blocks, then random values; each block
        // changes one to three values, at times to the ends 0 and 1 exactly.
        float select = static_cast<float>(noise.uniform01());
        if (b < 17 * 4) select = (static_cast<float>(b / 4) + 0.5f) / 16.999f;
        const int what = static_cast<int>(noise.next64() % 8);
        if (what == 0) select = (noise.next64() & 1) ? 1.0f : 0.0f;
        fx->setParameter(0, select);
        if (noise.next64() % 2 == 0) fx->setParameter(1, what == 1 ? 1.0f : static_cast<float>(noise.uniform01()));
        if (noise.next64() % 2 == 0) fx->setParameter(2, what == 2 ? 0.0f : static_cast<float>(noise.uniform01()));
        bodies.insert(shownBody(*fx));
        processRange(*fx, input, out, b * kFrames, kFrames, (b & 1) != 0);
        ++blocks;
    }
    const std::string bad = sampleProblem(out, 0, out.frames(), false);
    if (!bad.empty()) why.add(std::string(typeName(Sample())) + ": " + bad);
}
}  // namespace

void checkAutomation(Context& ctx) {
    Reasons why;
    std::set<int> bodies;
    std::size_t blocks = 0;
    automate<float>(ctx, 11, why, bodies, blocks);
    automate<double>(ctx, 12, why, bodies, blocks);
    for (int body = 0; body <= 16; ++body)
        if (bodies.count(body) == 0) why.add("body " + std::to_string(body) + " never shown by the Select display");
    if (bodies.size() != 17) why.add(std::to_string(bodies.size()) + " distinct bodies shown, expected 17");
    ctx.report.verdict("automation", why.list(),
                       std::to_string(blocks) + " blocks of 32 with changes between them, " +
                           std::to_string(bodies.size()) + " bodies visited, output finite");
}

float fuzzValue(Noise& noise, int step, const float* specials, std::size_t count) {
    if (step < 3 * static_cast<int>(count)) return specials[step / 3];
    const uint64_t pick = noise.next64();
    if (pick % 3 == 0) {
        const uint32_t bits = static_cast<uint32_t>(noise.next64());
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    if (pick % 3 == 1) return specials[noise.next64() % count];
    return static_cast<float>((noise.uniform01() - 0.5) * std::pow(10.0, static_cast<double>(noise.next64() % 20)));
}

void checkParameterFuzz(Context& ctx) {
    Reasons why;
    auto fx = startedOrFail(ctx, "parameter fuzz", 44100.0f, 64);
    if (!fx) return;
    Noise noise(21);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::signaling_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest(),
                              std::numeric_limits<float>::denorm_min(),
                              -0.0f, 1e8f, -1e7f, 99999999.0f, -9999999.0f, 12345678.0f, -1234567.0f,
                              2147483648.0f, -2147483904.0f, 1.0f, 0.0f, 1.0000001f, -1e-30f};
    const VstInt32 indices[] = {0, 1, 2, 0, 1, 2, 3, -1, std::numeric_limits<VstInt32>::min()};
    Stereo<float> inF = noiseSignal<float>(64, 5), outF(64);
    Stereo<double> inD = noiseSignal<double>(64, 6), outD(64);
    std::size_t steps = 0;
    for (int step = 0; step < 4000; ++step) {
        const float value = fuzzValue(noise, step, specials, std::size(specials));
        const VstInt32 index = step < 3 * static_cast<int>(std::size(specials))
                                   ? step % 3
                                   : indices[noise.next64() % std::size(indices)];
        fx->setParameter(index, value);
        if (index >= 0 && index <= 2) {
            const float got = fx->getParameter(index);
            if (std::memcmp(&got, &value, 4) != 0 && !(std::isnan(got) && std::isnan(value)))
                why.add("parameter " + std::to_string(index) + " set to " + formatFloat(value) + " reads back as " + formatFloat(got));
        }
        for (VstInt32 i = 0; i < 3; ++i) {
            const TextProbe probe = probeText(*fx, effGetParamDisplay, i, kVstMaxParamStrLen);
            if (!probe.ok)
                why.add("display " + std::to_string(i) + " of " + formatFloat(fx->getParameter(i)) + ": " + probe.why);
        }
        // The next block must not crash; its output is not judged for values outside 0..1.
        if (step % 2 == 0)
            processRange(*fx, inF, outF, 0, 1 + noise.next64() % 64);
        else
            processRange(*fx, inD, outD, 0, 1 + noise.next64() % 64);
        ++steps;
    }

    // Random chunks of every length up to 16; restoring limits every value to 0..1.
    std::size_t chunks = 0;
    for (int step = 0; step < 500; ++step) {
        std::vector<unsigned char> bytes(noise.next64() % 17);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(noise.next64());
        fx->setChunk(bytes.data(), static_cast<VstIntPtr>(bytes.size()), (step & 1) != 0);
        ++chunks;
        for (int i = 0; i < 3; ++i) {
            // Twelve bytes or more restore limited values; fewer are the plug-in's to ignore
            // (that it reads no byte past them only the fuzzer can see).
            const float v = fx->getParameter(i);
            if (bytes.size() >= 12 && (v < 0.0f || v > 1.0f))
                why.add("a restored value is " + formatFloat(v) + ", outside 0..1");
            const TextProbe probe = probeText(*fx, effGetParamDisplay, i, kVstMaxParamStrLen);
            if (!probe.ok) why.add("display after a random chunk: " + probe.why);
        }
        // A restored NaN stays NaN and may make non-finite output: the block must only not crash.
        processRange(*fx, inF, outF, 0, 64);
    }

    // Every opcode with null pointers and odd values must answer without crashing.
    std::size_t opcodes = 0;
    for (VstInt32 opcode = 0; opcode <= 80; ++opcode) {
        if (opcode == effClose) continue;
        for (VstIntPtr value : {VstIntPtr(0), VstIntPtr(-1), VstIntPtr(std::numeric_limits<VstInt32>::max())}) {
            fx->dispatch(opcode, static_cast<VstInt32>(value), value, nullptr, static_cast<float>(value));
            ++opcodes;
        }
    }
    fx->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    setAll(*fx, 0.5f, 0.5f, 0.5f);
    // Recovery: in-range values must bring finite output back, and keep it for a second. A NaN
    // or infinity in the network is cleared after the block that met it; huge finite values left
    // by an out-of-range Reso decay at the in-range feedback (some 30 s at most), showing as
    // infinities on the float path meanwhile. 60 s of audio is the bound.
    const std::size_t second = 44100, bound = 60 * second;
    std::size_t finiteFrames = 0, frames = 0;
    std::string bad;
    for (; frames < bound && finiteFrames < second; frames += 64) {
        processRange(*fx, inF, outF, 0, 64);
        const std::string problem = sampleProblem(outF, 0, 64, false);
        finiteFrames = problem.empty() ? finiteFrames + 64 : 0;
        if (!problem.empty()) bad = problem;
    }
    if (finiteFrames < second)
        why.add("in-range values afterwards still give non-finite output after 60 s of audio (" + bad + ")");

    ctx.report.verdict("parameter fuzz", why.list(),
                       std::to_string(steps) + " values (random bits, NaN, infinities) with displays and a block after each, " +
                           std::to_string(chunks) + " random chunks, " + std::to_string(opcodes) +
                           " null-pointer requests; finite output " + std::to_string(frames - finiteFrames) +
                           " frames after in-range values");
}

}  // namespace halvenor::validate

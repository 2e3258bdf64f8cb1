#include "scenario.h"

#include <algorithm>
#include <sstream>

#include "vst2_loader.h"

namespace halvenor::claphost {

uint64_t digestOf(const unsigned char* bytes, std::size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

std::string hexOf(const unsigned char* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string hex32(uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return hexOf(b, 4);
}

std::string hex64(uint64_t v) { return hex32(static_cast<uint32_t>(v >> 32)) + hex32(static_cast<uint32_t>(v)); }

bool parseHex(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

namespace {

// The fixed input of halvenor-host audio: a 32-bit linear congruential sequence scaled to
// values exact in both sample types, with a stretch of digital silence and an impulse.
struct Signal {
    uint32_t state = 12345u;
    long long frame = 0;
    double next() {
        state = state * 1664525u + 1013904223u;
        const long long f = frame++;
        if (f >= 1500 && f < 1700) return 0.0;
        if (f == 2000) return 1.0;
        return static_cast<double>(static_cast<int32_t>(state) >> 8) / 8388608.0 * 0.5;
    }
};

enum class Before { kNothing, kVoice, kRate, kState, kExtremes };

struct Block {
    int32_t frames;
    Before before;
    std::vector<ParamEvent> events;  // used with RunOptions::events
};

// halvenor-host's block plan, with changes inside some blocks: several at one frame, one at
// the last frame, one past the end (it applies from the next block), a body change mid-block,
// body 0.
const std::vector<Block>& plan() {
    static const std::vector<Block> kPlan = {
        {512, Before::kNothing, {{100, 1, 0.8}, {100, 2, 0.3}, {300, 0, 0.05}, {511, 1, 0.2}}},
        {512, Before::kNothing, {{0, 0, 0.7}, {0, 0, 0.72}, {256, 2, 0.9}}},
        {100, Before::kVoice, {{50, 2, 0.4}}},
        {1, Before::kNothing, {{0, 1, 0.6}}},
        {0, Before::kNothing, {}},
        {1024, Before::kNothing, {{1, 1, 0.95}, {1023, 2, 0.6}, {5000, 0, 0.33}}},
        {333, Before::kRate, {{200, 0, 0.6}}},
        {777, Before::kNothing, {{400, 0, 0.999}, {401, 1, 0.0}}},
        {64, Before::kState, {}},
        {512, Before::kNothing, {{128, 0, 0.0}, {384, 2, 1.0}}},
        {256, Before::kExtremes, {}},
        {37, Before::kNothing, {{36, 0, 0.5}}},
    };
    return kPlan;
}

// 0.95, 0.2, 1.0 as little-endian floats.
const std::vector<unsigned char> kRestoredState = {0x33, 0x33, 0x73, 0x3f, 0xcd, 0xcc,
                                                   0x4c, 0x3e, 0x00, 0x00, 0x80, 0x3f};
const std::vector<ParamEvent> kVoice = {{0, 0, 0.1f}, {0, 1, 0.9f}, {0, 2, 0.75f}};
const std::vector<ParamEvent> kExtremes = {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 0.0}};

// Runs the plan; `render(block, ins, outs)` processes one block (with its changes when they
// are on), `before(block)` does what comes before it.
template <class Sample, class Before, class Render>
RunResult runPlan(const RunOptions& options, Before&& before, Render&& render) {
    RunResult result;
    std::ostringstream report;
    Signal signalL, signalR;
    signalR.state = 777u;
    uint64_t total = 1469598103934665603ull;
    int index = 0;
    for (const Block& block : plan()) {
        if (!before(block)) return result;
        const std::size_t n = static_cast<std::size_t>(block.frames);
        std::vector<Sample> inL(n + 1), inR(n + 1), outL(n + 1, Sample(-7)), outR(n + 1, Sample(-7));
        for (std::size_t i = 0; i < n; ++i) {
            inL[i] = static_cast<Sample>(signalL.next());
            inR[i] = static_cast<Sample>(signalR.next());
        }
        Sample* ins[2] = {inL.data(), inR.data()};
        Sample* outs[2] = {outL.data(), outR.data()};
        if (options.inPlace) {
            if (!render(block, ins, ins)) return result;
            outL.swap(inL);
            outR.swap(inR);
        } else if (!render(block, ins, outs)) {
            return result;
        }
        std::vector<unsigned char> bytes;
        for (std::size_t i = 0; i < n; ++i) {
            const auto* l = reinterpret_cast<const unsigned char*>(&outL[i]);
            const auto* r = reinterpret_cast<const unsigned char*>(&outR[i]);
            bytes.insert(bytes.end(), l, l + sizeof(Sample));
            bytes.insert(bytes.end(), r, r + sizeof(Sample));
        }
        for (unsigned char b : bytes) total = (total ^ b) * 1099511628211ull;
        report << "block " << index++ << " frames " << block.frames << " "
               << hex64(digestOf(bytes.data(), bytes.size())) << "\n";
        result.raw.insert(result.raw.end(), bytes.begin(), bytes.end());
    }
    report << "total " << hex64(total) << "\n";
    result.report = report.str();
    result.ok = true;
    return result;
}

template <class Sample>
RunResult runClapWith(const ClapLibrary& library, const RunOptions& options) {
    RunResult result;
    onFreshThread([&] {
        Host host;
        auto fx = Instance::create(library, host);
        if (!fx || !fx->init() || !fx->activate(44100.0, 1, 4096) || !fx->start()) return;
        auto before = [&](const Block& block) {
            switch (block.before) {
                case Before::kNothing:
                case Before::kVoice:
                case Before::kExtremes:
                    return true;
                case Before::kRate:
                    fx->stop();
                    fx->deactivate();
                    return fx->activate(96000.0, 1, 4096) && fx->start();
                case Before::kState:
                    return fx->loadState(kRestoredState);
            }
            return false;
        };
        auto render = [&](const Block& block, Sample** ins, Sample** outs) {
            std::vector<ParamEvent> events;
            if (block.before == Before::kVoice) events = kVoice;
            if (block.before == Before::kExtremes) events = kExtremes;
            if (options.events) events.insert(events.end(), block.events.begin(), block.events.end());
            return fx->process(static_cast<uint32_t>(block.frames), ins, outs, events) == CLAP_PROCESS_CONTINUE;
        };
        result = runPlan<Sample>(options, before, render);
        fx->destroy();
    });
    return result;
}

using support::vst2::EffectInstance;

void vst2Process(EffectInstance& fx, float** in, float** out, VstInt32 frames) { fx.processReplacing(in, out, frames); }
void vst2Process(EffectInstance& fx, double** in, double** out, VstInt32 frames) {
    fx.processDoubleReplacing(in, out, frames);
}

template <class Sample>
RunResult runVst2With(VstPluginMainProc entry, const RunOptions& options) {
    RunResult result;
    onFreshThread([&] {
        auto fx = EffectInstance::create(entry);
        if (!fx) return;
        fx->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        fx->dispatch(effSetBlockSize, 0, 512);
        fx->dispatch(effOpen);
        fx->dispatch(effMainsChanged, 0, 1);
        auto before = [&](const Block& block) {
            const std::vector<ParamEvent>* values = nullptr;
            switch (block.before) {
                case Before::kNothing:
                    break;
                case Before::kVoice:
                    values = &kVoice;
                    break;
                case Before::kExtremes:
                    values = &kExtremes;
                    break;
                case Before::kRate:
                    fx->dispatch(effMainsChanged, 0, 0);
                    fx->dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
                    fx->dispatch(effSetBlockSize, 0, 333);
                    fx->dispatch(effMainsChanged, 0, 1);
                    break;
                case Before::kState:
                    fx->setChunk(kRestoredState.data(), static_cast<VstIntPtr>(kRestoredState.size()));
                    break;
            }
            if (values != nullptr)
                for (const ParamEvent& e : *values) fx->setParameter(static_cast<VstInt32>(e.id), static_cast<float>(e.value));
            return true;
        };
        // The block cut at each change's frame; changes at or past the end apply after it.
        auto render = [&](const Block& block, Sample** ins, Sample** outs) {
            std::vector<ParamEvent> events;
            if (options.events) events = block.events;
            std::stable_sort(events.begin(), events.end(),
                             [](const ParamEvent& a, const ParamEvent& b) { return a.frame < b.frame; });
            uint32_t done = 0;
            std::size_t next = 0;
            const uint32_t frames = static_cast<uint32_t>(block.frames);
            while (true) {
                while (next < events.size() && events[next].frame <= done) {
                    fx->setParameter(static_cast<VstInt32>(events[next].id), static_cast<float>(events[next].value));
                    ++next;
                }
                const uint32_t end = next < events.size() && events[next].frame < frames ? events[next].frame : frames;
                if (end > done || frames == 0) {
                    Sample* in[2] = {ins[0] + done, ins[1] + done};
                    Sample* out[2] = {outs[0] + done, outs[1] + done};
                    vst2Process(*fx, in, out, static_cast<VstInt32>(end - done));
                }
                done = end;
                if (done >= frames) break;
            }
            for (; next < events.size(); ++next)
                fx->setParameter(static_cast<VstInt32>(events[next].id), static_cast<float>(events[next].value));
            return true;
        };
        result = runPlan<Sample>(options, before, render);
        fx->dispatch(effMainsChanged, 0, 0);
        fx->close();
    });
    return result;
}

}  // namespace

RunResult runClap(const ClapLibrary& library, const RunOptions& options) {
    return options.useDouble ? runClapWith<double>(library, options) : runClapWith<float>(library, options);
}

RunResult runVst2(const std::string& path, const RunOptions& options) {
    support::vst2::PluginLibrary library(path);
    if (!library.ok()) return {};
    VstPluginMainProc entry = library.entry();
    if (entry == nullptr) return {};
    return options.useDouble ? runVst2With<double>(entry, options) : runVst2With<float>(entry, options);
}

}  // namespace halvenor::claphost

#include "effect.h"

#include <cstdlib>
#include <cstring>

#include "float_environment.h"
#include "rules.h"

namespace halvenor {

Effect::Effect() noexcept : Effect(std::rand) {}

Effect::Effect(RandomDraw draw) noexcept : Effect(0u, 0u) {
    // Drawn as initStateSeeded draws them: left first.
    seedNoise(engine.ditherStateL, draw);
    seedNoise(engine.ditherStateR, draw);
    initialNoise[0] = engine.ditherStateL;
    initialNoise[1] = engine.ditherStateR;
}

Effect::Effect(uint32_t noiseLeft, uint32_t noiseRight) noexcept
    : parameterValue{kParameters[kParamSelect].defaultValue, kParameters[kParamReso].defaultValue,
                     kParameters[kParamDepth].defaultValue},
      rate(44100.0f),
      busy(false),
      resetPending(false),
      active(false),
      engineRan{kParameters[kParamSelect].defaultValue, kParameters[kParamReso].defaultValue,
                kParameters[kParamDepth].defaultValue},
      initialNoise{noiseLeft, noiseRight} {
    // The engine's initial state holds the rate set-up of 44100, computed here: under the
    // default floating-point mode, whatever mode the host creates instances in.
    const DefaultFloatEnvironment environment;
    initState(engine);
    engine.ditherStateL = noiseLeft;
    engine.ditherStateR = noiseRight;
}

void Effect::clearEngine() noexcept {
    resetPending.store(false, std::memory_order_relaxed);
    const DefaultFloatEnvironment environment;  // the rate set-up again, as at construction
    initState(engine);
    engine.ditherStateL = initialNoise[0];
    engine.ditherStateR = initialNoise[1];
}

void Effect::reset() noexcept {
    if (busy.exchange(true, std::memory_order_acquire)) {
        resetPending.store(true, std::memory_order_release);
        return;
    }
    clearEngine();
    busy.store(false, std::memory_order_release);
}

void Effect::activate() noexcept {
    if (!active.exchange(true, std::memory_order_acq_rel)) reset();
}

void Effect::deactivate() noexcept { active.store(false, std::memory_order_release); }

void Effect::setParameter(int32_t index, float value) noexcept {
    if (parameterInfo(index) != nullptr) parameterValue[index].store(value, std::memory_order_relaxed);
}

float Effect::parameter(int32_t index) const noexcept {
    if (parameterInfo(index) == nullptr) return 0.0f;
    return parameterValue[index].load(std::memory_order_relaxed);
}

ParameterValues Effect::values() const noexcept {
    ParameterValues values{};
    for (int32_t i = 0; i < kNumParameters; ++i) values.value[i] = parameter(i);
    return values;
}

void Effect::saveState(unsigned char out[kStateSize]) const noexcept { encodeState(values(), out); }

bool Effect::restoreState(const void* data, std::size_t size) noexcept {
    ParameterValues restored{};
    // Decodes into a local first, so a refused block leaves all three values as they were.
    if (!decodeState(data, size, &restored)) return false;
    for (int32_t i = 0; i < kNumParameters; ++i) setParameter(i, restored.value[i]);
    return true;
}

void Effect::setSampleRate(float sampleRate) noexcept { rate.store(sampleRate, std::memory_order_relaxed); }

float Effect::sampleRate() const noexcept { return rate.load(std::memory_order_relaxed); }

template <class Sample>
void Effect::runSegment(const Sample* const* inputs, Sample* const* outputs, uint32_t offset,
                        uint32_t frames) noexcept {
    // The indices are known here: the values are read straight, without the index check of
    // parameter() (a call per value on every block).
    float value[kNumParameters];
    for (int32_t i = 0; i < kNumParameters; ++i) {
        value[i] = engineValue(parameterValue[i].load(std::memory_order_relaxed), engineRan[i]);
        engineRan[i] = value[i];
    }
    const float rateNow = sampleRate();
    // A block of no frames reads none of the host's arrays (they may be null).
    if (frames == 0) {
        processBlock(engine, rateNow, value[kParamSelect], value[kParamReso], value[kParamDepth], inputs, outputs, 0);
        return;
    }
    inParts(frames, kLongestPart, [&](uint32_t at, uint32_t part) {
        const uint32_t from = offset + at;
        const Sample* const in[2] = {inputs[0] + from, inputs[1] + from};
        Sample* const out[2] = {outputs[0] + from, outputs[1] + from};
        processBlock(engine, rateNow, value[kParamSelect], value[kParamReso], value[kParamDepth], in, out,
                     static_cast<int32_t>(part));
    });
}

namespace {

template <class Sample>
bool channelsPresent(const Sample* const* inputs, Sample* const* outputs) {
    return inputs != nullptr && outputs != nullptr && inputs[0] != nullptr && inputs[1] != nullptr &&
           outputs[0] != nullptr && outputs[1] != nullptr;
}

// What a block that cannot reach the engine writes: its input, unchanged.
template <class Sample>
void passThrough(const Sample* const* inputs, Sample* const* outputs, uint32_t frames) {
    for (int c = 0; c < 2; ++c) {
        if (inputs[c] != outputs[c])
            std::memmove(outputs[c], inputs[c], static_cast<std::size_t>(frames) * sizeof(Sample));
    }
}

}  // namespace

template <class Sample>
void Effect::run(const Sample* const* inputs, Sample* const* outputs, uint32_t frames,
                 ParameterChanges* changes) noexcept {
    if (!channelsPresent(inputs, outputs)) frames = 0;

    if (busy.exchange(true, std::memory_order_acquire)) {
        // Another call is inside the engine: keep the parameter changes, touch nothing else.
        ParameterChange change{};
        while (changes != nullptr && changes->next(change)) setParameter(change.index, change.value);
        if (frames > 0) passThrough(inputs, outputs, frames);
        return;
    }
    // The host's floating-point mode comes back when this returns (it is the thread's own).
    const DefaultFloatEnvironment environment;
    // A plain load first: the exchange (a locked instruction) only after a deferred reset.
    if (resetPending.load(std::memory_order_relaxed) && resetPending.exchange(false, std::memory_order_acquire))
        clearEngine();
    if (changes == nullptr) {
        runSegment(inputs, outputs, 0, frames);  // the whole block in one segment
    } else {
        uint32_t done = 0;
        ParameterChange change{};
        bool pending = changes->next(change);
        while (true) {
            while (pending && change.frame <= done) {
                setParameter(change.index, change.value);
                pending = changes->next(change);
            }
            const uint32_t end = pending && change.frame < frames ? change.frame : frames;
            if (end > done || frames == 0) runSegment(inputs, outputs, done, end - done);
            done = end;
            if (done >= frames) break;
        }
        // Changes that fall at or after the block's end take effect from the next block.
        while (pending) {
            setParameter(change.index, change.value);
            pending = changes->next(change);
        }
    }
    busy.store(false, std::memory_order_release);
}

namespace {

// A negative count runs a block of 0 frames.
uint32_t countOf(int32_t frames) { return frames < 0 ? 0u : static_cast<uint32_t>(frames); }

}  // namespace

void Effect::process(const float* const* inputs, float* const* outputs, int32_t frames) noexcept {
    run(inputs, outputs, countOf(frames), nullptr);
}

void Effect::process(const double* const* inputs, double* const* outputs, int32_t frames) noexcept {
    run(inputs, outputs, countOf(frames), nullptr);
}

void Effect::process(const float* const* inputs, float* const* outputs, int32_t frames,
                     ParameterChanges& changes) noexcept {
    run(inputs, outputs, countOf(frames), &changes);
}

void Effect::process(const double* const* inputs, double* const* outputs, int32_t frames,
                     ParameterChanges& changes) noexcept {
    run(inputs, outputs, countOf(frames), &changes);
}

void Effect::process(const float* const* inputs, float* const* outputs, uint32_t frames) noexcept {
    run(inputs, outputs, frames, nullptr);
}

void Effect::process(const double* const* inputs, double* const* outputs, uint32_t frames) noexcept {
    run(inputs, outputs, frames, nullptr);
}

void Effect::process(const float* const* inputs, float* const* outputs, uint32_t frames,
                     ParameterChanges& changes) noexcept {
    run(inputs, outputs, frames, &changes);
}

void Effect::process(const double* const* inputs, double* const* outputs, uint32_t frames,
                     ParameterChanges& changes) noexcept {
    run(inputs, outputs, frames, &changes);
}

}  // namespace halvenor

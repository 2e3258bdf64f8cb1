/*
 * Measures what an effect costs its host, in creation and in processing, through the VST 2.4
 * record. For processing, switchedOn brings a new instance to the running state and run hands its
 * process call to runCase, after which the caller switches the instance off. For creation,
 * measureCreation times the load by the kind of file and passes the entry to measureInstances,
 * which times instances through the raw AEffect pointer. Instances have to be gone before their
 * file is unloaded, so they are kept in scopes that end before the library's.
 */
#include "measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "as_vst2.h"
#include "block_walk.h"
#include "vst2_loader.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
// Clang tells of its sanitizers through __has_feature. The nested #if is needed because a
// preprocessor without it could not parse the call.
#define HALVENOR_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines these macros instead. Should both blocks apply, repeating an identical definition is
// allowed.
#define HALVENOR_SANITIZED_ALLOCATOR 1
#endif
// glibc counts the bytes in use of every arena (mallinfo2, glibc 2.33 on); a sanitizer's own
// allocator bypasses those arenas.
#if defined(__GLIBC__) && !defined(HALVENOR_SANITIZED_ALLOCATOR)
#if __GLIBC_PREREQ(2, 33)
#include <malloc.h>
// __GLIBC_PREREQ exists only in glibc, hence the outer test. Both names come from the C library's
// own headers, so this block must stay below the standard includes.
#define HALVENOR_HEAP_COUNT 1
#endif
#endif

namespace halvenor::pluginbench {
namespace {

using support::vst2::EffectInstance;
using support::vst2::PluginLibrary;

// Converts to a floating-point count, so fractions survive: 1500 ns gives 1.5.
double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// The two overloads let the run template pick the process call by the type of its buffers.
void processThrough(EffectInstance& fx, float** in, float** out, int32_t frames) {
    fx.processReplacing(in, out, frames);
}
// Needs an effect that has the double entry; processesDoubles is the test to make before.
void processThrough(EffectInstance& fx, double** in, double** out, int32_t frames) {
    fx.processDoubleReplacing(in, out, frames);
}

template <class Sample>
ProcessResult run(EffectInstance& fx, const ProcessCase& c, const Workload& workload) {
    // Each call passes c.block frames, the size switchedOn announced to the effect.
    return runCase<Sample>(c, workload, [&](Sample** in, Sample** out) { processThrough(fx, in, out, c.block); });
}

// An instance through the entry with the quiet callback, opened, set to the rate and block
// size and switched on; null when the entry gives none.
std::unique_ptr<EffectInstance> switchedOn(VstPluginMainProc entry, float rate, int32_t block) {
    std::unique_ptr<EffectInstance> fx = EffectInstance::create(entry, quietHostCallback);
    if (!fx) return nullptr;
    fx->dispatch(effOpen);
    // Rate and block size are set while the effect is still off, as VST 2.4 expects. The rate
    // travels in the float argument, the block size in the integer value.
    fx->dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    fx->dispatch(effSetBlockSize, 0, block);
    fx->dispatch(effMainsChanged, 0, 1);
    return fx;
}

// Live heap bytes of the whole process.
std::optional<uint64_t> liveHeapBytes() {
#ifdef HALVENOR_HEAP_COUNT
    // uordblks covers the arenas; large blocks that malloc maps on their own are counted in
    // hblkhd, and without it a big buffer inside an instance would be missed.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
#else
    return std::nullopt;
#endif
}

// An instance made through the entry with the quiet callback, then its first effGetChunk:
// what is timed and counted, so the host side allocates nothing in between.
AEffect* createAndSave(VstPluginMainProc entry) {
    AEffect* effect = entry(quietHostCallback);
    if (effect == nullptr) return nullptr;
    void* chunk = nullptr;
    // No effOpen comes before this. The effect keeps ownership of the chunk, so nothing is freed
    // here.
    effect->dispatcher(effect, effGetChunk, 0, 0, &chunk, 0.0f);
    return effect;
}

// createAndSave, timed: micros is set to the microseconds it took.
AEffect* timedCreateAndSave(VstPluginMainProc entry, double& micros) {
    // Nothing but the call lies between the two clock readings; wrapping the result in an
    // EffectInstance is left to the caller, outside the timed span.
    const Clock::time_point t0 = Clock::now();
    AEffect* effect = createAndSave(entry);
    const Clock::time_point t1 = Clock::now();
    micros = microseconds(t1 - t0);
    return effect;
}

}  // namespace

const char* nameOf(SampleType type) { return type == SampleType::kFloat ? "float" : "double"; }
const char* nameOf(Signal signal) { return signal == Signal::kNoise ? "noise" : "silence"; }

// Takes a copy, so the caller's run order survives the sort. An even count gives the mean of the
// middle two, so 1, 2, 4, 10 gives 3; an empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

VstIntPtr VSTCALLBACK quietHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                        float) {
    // The usual SDK entry asks for the version first and makes no instance on a 0. The effect
    // pointer can still be null at that time and is not used here.
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Three rates, four block sizes, two signals and two types make 48 cases. The type must stay the
// innermost loop, since the table in main pairs neighbours.
std::vector<ProcessCase> allCases() {
    std::vector<ProcessCase> cases;
    for (float rate : {44100.0f, 96000.0f, 192000.0f})
        for (int32_t block : {1, 64, 512, 4096})
            for (Signal signal : {Signal::kSilence, Signal::kNoise})
                for (SampleType type : {SampleType::kFloat, SampleType::kDouble})
                    cases.push_back({type, rate, block, signal});
    return cases;
}

std::optional<ProcessResult> measureProcessing(VstPluginMainProc entry, const ProcessCase& c,
                                               const Workload& workload) {
    std::unique_ptr<EffectInstance> fx = switchedOn(entry, c.rate, c.block);
    if (!fx) return std::nullopt;
    ProcessResult result = c.type == SampleType::kFloat ? run<float>(*fx, c, workload)
                                                        : run<double>(*fx, c, workload);
    // Switched off before fx leaves its scope, the reverse of the order in switchedOn.
    fx->dispatch(effMainsChanged, 0, 0);
    return result;
}

bool processesDoubles(VstPluginMainProc entry) {
    std::unique_ptr<EffectInstance> fx = EffectInstance::create(entry, quietHostCallback);
    // Asks for both the flag and the function pointer, and answers false when there is no
    // instance. The record is only read, so the effect is neither opened nor switched on here.
    return fx && (fx->effect()->flags & effFlagsCanDoubleReplacing) != 0 &&
           fx->effect()->processDoubleReplacing != nullptr;
}

void warmUp(VstPluginMainProc entry, const Workload& workload) {
    std::unique_ptr<EffectInstance> fx = switchedOn(entry, 44100.0f, 512);
    // Not reported here: the first measureProcessing meets the same null and its caller reports
    // it.
    if (!fx) return;
    Workload slice;
    slice.seconds = 0.05;
    slice.repetitions = 1;
    const ProcessCase c{SampleType::kFloat, 44100.0f, 512, Signal::kNoise};
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(workload.warmUpSeconds));
    // The clock is read between slices, so at least one runs even for a time of 0, and the last
    // may go past the end.
    do {
        run<float>(*fx, c, slice);
    } while (Clock::now() < end);
    fx->dispatch(effMainsChanged, 0, 0);
}

std::optional<CreationResult> measureCreation(const std::string& pluginPath,
                                              const std::string& entryName, int instances,
                                              std::string& why) {
    CreationResult result;
    if (vst3host::isVst3Bundle(pluginPath)) {
        // A VST 3 bundle: loading it includes its module entry and the factory; an instance is
        // made and set up in a VST 3 host's order, and its first save is the component state.
        const Clock::time_point t0 = Clock::now();
        VstPluginMainProc entry = vst3host::vst3AsVst2Entry(pluginPath, why);
        const Clock::time_point t1 = Clock::now();
        if (entry == nullptr) return std::nullopt;
        result.loadMicros = microseconds(t1 - t0);
        // Kept in a variable so that the bundle is unloaded on failure too. The instances are
        // already closed by then, as they live inside measureInstances.
        const bool ok = measureInstances(entry, instances, why, result);
        vst3host::unloadVst3AsVst2();
        if (!ok) return std::nullopt;
        return result;
    }
    const Clock::time_point t0 = Clock::now();
    // The constructor does the loading, so it sits alone between the clock readings. Declared in
    // this scope, the library outlives the instances measured below.
    PluginLibrary library(pluginPath);
    const Clock::time_point t1 = Clock::now();
    if (!library.ok()) {
        why = library.error();
        return std::nullopt;
    }
    result.loadMicros = microseconds(t1 - t0);
    VstPluginMainProc entry = library.entry(entryName.c_str());
    if (entry == nullptr) {
        why = "no entry " + entryName + " in " + pluginPath;
        return std::nullopt;
    }
    if (!measureInstances(entry, instances, why, result)) return std::nullopt;
    return result;
}

bool measureInstances(VstPluginMainProc entry, int instances, std::string& why, CreationResult& result) {

    // Everything stays open until the end, as in a host that loads a project of many
    // instances; the instances are closed before the file is unloaded.
    std::vector<std::unique_ptr<EffectInstance>> alive;
    // The extra two are the cold instance and the one for the heap count: 200 warm ones need 202
    // places. No push_back then reallocates in between the timed creations.
    alive.reserve(static_cast<std::size_t>(instances) + 2);
    // Must be the first call of the entry after the load, or one-time set-up work would already be
    // done and the figure would not be cold.
    AEffect* cold = timedCreateAndSave(entry, result.coldMicros);
    if (cold == nullptr) {
        why = "the entry answered null";
        return false;
    }
    alive.push_back(std::make_unique<EffectInstance>(cold));

    for (int i = 0; i < instances; ++i) {
        double micros = 0.0;
        AEffect* warm = timedCreateAndSave(entry, micros);
        if (warm == nullptr) {
            why = "instance " + std::to_string(i + 1) + ": the entry answered null";
            return false;
        }
        alive.push_back(std::make_unique<EffectInstance>(warm));
        result.warmMicros.push_back(micros);
    }
    // An empty list has no smallest or largest element to dereference.
    if (!result.warmMicros.empty()) {
        result.warmMedian = median(result.warmMicros);
        result.warmMin = *std::min_element(result.warmMicros.begin(), result.warmMicros.end());
        result.warmMax = *std::max_element(result.warmMicros.begin(), result.warmMicros.end());
    }

    // One more instance between two counts of the live heap.
    const std::optional<uint64_t> before = liveHeapBytes();
    // Made after the warm ones, so memory the file allocates once, with its first instance, is not
    // counted. The pointer is wrapped after the second count for the same reason.
    AEffect* counted = createAndSave(entry);
    const std::optional<uint64_t> after = liveHeapBytes();
    if (counted != nullptr) {
        // The numbers are unsigned: if the heap shrank in between, the difference would wrap to a
        // huge value, so heapBytes stays empty instead.
        if (before && after && *after >= *before) result.heapBytes = *after - *before;
        alive.push_back(std::make_unique<EffectInstance>(counted));
    }

    // Closes the instances now and not at the end of the function, so that their memory is free
    // again for the reuse round.
    alive.clear();

    std::vector<double> reused;
    for (int i = 0; i < instances; ++i) {
        double micros = 0.0;
        AEffect* effect = timedCreateAndSave(entry, micros);
        if (effect == nullptr) {
            why = "reused instance " + std::to_string(i + 1) + ": the entry answered null";
            return false;
        }
        // Closed after the time was taken, so the figure covers creation alone. The effect frees
        // itself on effClose, and the pointer must not be used afterwards.
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        reused.push_back(micros);
    }
    result.reusedMedian = median(reused);
    return true;
}

}  // namespace halvenor::pluginbench

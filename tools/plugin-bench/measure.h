// halvenor-plugin-bench: timing of a built plug-in file through its host interface, as a host
// sees it: the processReplacing and processDoubleReplacing entries of the AEffect record, and
// the creation of instances through the exported entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aeffect.h"

namespace halvenor::pluginbench {

enum class SampleType { kFloat, kDouble };
enum class Signal { kSilence, kNoise };

const char* nameOf(SampleType type);
const char* nameOf(Signal signal);

// How much audio each measurement pushes.
struct Workload {
    double seconds = 2.0;   // audio per repetition
    int repetitions = 7;    // timed repetitions; one untimed repetition runs first
    int instances = 200;    // warm instances for the creation time
    double warmUpSeconds = 1.0;  // wall-clock time of processing before the first case
};

// One processing case: a fresh instance, switched on at the rate with the block size, fed the
// signal in blocks of that size.
struct ProcessCase {
    SampleType type;
    float rate;
    int32_t block;
    Signal signal;
};

struct ProcessResult {
    ProcessCase config;
    int64_t framesPerRepetition = 0;
    std::vector<double> nsPerFrame;  // one per timed repetition, in run order
    double median = 0.0;
    double min = 0.0;
    double max = 0.0;
    bool finite = true;  // every output sample of every repetition was finite
};

// The cases of the full table: 44.1, 96 and 192 kHz, blocks of 1, 64, 512 and 4096 frames,
// silence and noise, each in float and then double (the two of a row run one after the other,
// so a slow spell of a shared machine hits both alike).
std::vector<ProcessCase> allCases();

// Creates an instance, runs one untimed repetition and then the timed ones. Null result when
// the entry gives no instance.
std::optional<ProcessResult> measureProcessing(VstPluginMainProc entry, const ProcessCase& c,
                                               const Workload& workload);

// Whether the plug-in's record says it processes doubles (a plug-in without it has no double
// cases to time).
bool processesDoubles(VstPluginMainProc entry);

// Processes noise through one instance for the workload's warm-up time, untimed: a freshly
// started process (under wine especially, while the rest of its start-up settles) runs its
// first tens of milliseconds slower, which would otherwise land on the first cases.
void warmUp(VstPluginMainProc entry, const Workload& workload);

struct CreationResult {
    double loadMicros = 0.0;        // loading the file (LoadLibrary / dlopen)
    double coldMicros = 0.0;        // the first instance after the load
    std::vector<double> warmMicros; // each later instance, all kept open until the end
    double warmMedian = 0.0;
    double warmMin = 0.0;
    double warmMax = 0.0;
    // Median when each instance is closed before the next is made, so the allocator hands the
    // same, already touched memory back: the cost of the code alone, without first touching a
    // fresh object's pages.
    double reusedMedian = 0.0;
    // Live heap bytes that creating one (warm) instance leaves allocated, chunk overhead
    // included; only where the C library can tell (glibc, no sanitizer allocator).
    std::optional<uint64_t> heapBytes;
};

// Creation time = the entry call plus the first effGetChunk of the instance. Loads the file
// itself, so call it before anything else holds the file. Null result with why set on failure.
// A VST 3 bundle (a path ending in .vst3) is loaded as such; its instances are timed behind
// the same record (see support/hosts/vst3/as_vst2.h).
std::optional<CreationResult> measureCreation(const std::string& pluginPath,
                                              const std::string& entryName, int instances,
                                              std::string& why);

// The host callback the benchmark hands out: answers the version query with 2400 and 0 to
// everything else, logging nothing (so it allocates nothing).
VstIntPtr VSTCALLBACK quietHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                        VstIntPtr value, void* ptr, float opt);

// The instance timings of measureCreation through an entry already loaded; false with why set
// on failure.
bool measureInstances(VstPluginMainProc entry, int instances, std::string& why, CreationResult& result);

double median(std::vector<double> values);

}  // namespace halvenor::pluginbench

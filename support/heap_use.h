// Heap figures for scan tests: a host that scans plug-ins loads and unloads each file many
// times in its own process, and the heap must not grow with every cycle.
#pragma once

#include <functional>
#include <string>

namespace halvenor::support {

// Bytes in use on the heaps a loaded plug-in allocates from: glibc's natively (the sanitizer's
// count under AddressSanitizer), every heap of the process, walked block by block, on Windows
// (the C runtime's among them).
double heapInUse();

// True when the file is no longer mapped into the process. Under AddressSanitizer the loader
// keeps modules mapped (see module_file.cpp), so this answers true there.
bool moduleUnloaded(const std::string& path);

struct CycleGrowth {
    double bytesPerCycle;  // heap growth over the measured cycles, per cycle
    bool unloaded;         // the file was unmapped after the warm-up cycles
};

// Runs cycle (one load, use and unload of the file at path) warmUp times, then cycles times,
// measuring the heap before and after the second run.
CycleGrowth measureCycles(const std::string& path, int warmUp, int cycles, const std::function<void()>& cycle);

}  // namespace halvenor::support

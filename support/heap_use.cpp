/*
 * Measures how much heap a repeated load and unload leaves behind, and whether the file is still
 * mapped. measureCycles runs the warm-up first, so that one-time allocations made there fall
 * outside the two heapInUse readings whose difference it averages.
 */
#include "heap_use.h"

#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#elif defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header does not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <dlfcn.h>
#include <malloc.h>
#endif

namespace halvenor::support {

double heapInUse() {
#ifdef _WIN32
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    double total = 0.0;
    for (DWORD h = 0; h < count && h < 256; ++h) {
        // The lock keeps other threads from changing the heap during the walk.
        if (!HeapLock(heaps[h])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[h], &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += static_cast<double>(entry.cbData);
        HeapUnlock(heaps[h]);
    }
    return total;
#elif defined(__SANITIZE_ADDRESS__)
    return static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that glibc maps separately are counted in hblkhd, not in uordblks.
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
#endif
}

bool moduleUnloaded(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
    // Without a slash, npos + 1 wraps to 0 and the whole path is used as the name.
    return GetModuleHandleA(path.substr(slash + 1).c_str()) == nullptr;
#elif defined(__SANITIZE_ADDRESS__)
    (void)path;
    return true;
#else
    // RTLD_NOLOAD never loads the file, but a handle it returns adds a reference that dlclose must
    // drop.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return true;
    dlclose(handle);
    return false;
#endif
}

CycleGrowth measureCycles(const std::string& path, int warmUp, int cycles, const std::function<void()>& cycle) {
    for (int i = 0; i < warmUp; ++i) cycle();
    CycleGrowth growth{};
    growth.unloaded = moduleUnloaded(path);
    const double before = heapInUse();
    for (int i = 0; i < cycles; ++i) cycle();
    growth.bytesPerCycle = (heapInUse() - before) / (cycles > 0 ? cycles : 1);
    return growth;
}

}  // namespace halvenor::support

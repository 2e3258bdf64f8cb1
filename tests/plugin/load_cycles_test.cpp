// A host that scans plug-ins loads and unloads each file many times in its own process: the
// heap must not grow with every cycle. Measured on the heap the plug-in's C runtime allocates
// from: glibc's (natively) or, for the DLLs, every heap of the process, walked block by block
// (the runtime's heap among them).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "vst2_loader.h"

#ifdef _WIN32
#include <windows.h>
#elif defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header does not come with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <dlfcn.h>
#include <malloc.h>
#endif

using namespace halvenor::support::vst2;

namespace {

constexpr int kWarmUpCycles = 20;
constexpr int kCycles = 1000;
constexpr double kLimitPerCycle = 1024.0;

// Bytes in use on the heaps the plug-in allocates from.
double heapInUse() {
#ifdef _WIN32
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    double total = 0.0;
    for (DWORD h = 0; h < count && h < 256; ++h) {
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
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
#endif
}

// True when the file is no longer mapped into the process.
bool unloaded(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
    return GetModuleHandleA(path.substr(slash + 1).c_str()) == nullptr;
#elif defined(__SANITIZE_ADDRESS__)
    (void)path;
    return true;  // the loader keeps modules mapped under AddressSanitizer
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return true;
    dlclose(handle);
    return false;
#endif
}

// One scan of the file: load, look the entry up, optionally make an instance, run a block and
// close it, unload.
void cycle(bool withInstance) {
    PluginLibrary library(HALVENOR_PLUGIN_PATH);
    ASSERT_TRUE(library.ok()) << library.error();
    ASSERT_NE(library.entry(), nullptr);
    if (!withInstance) return;
    auto fx = EffectInstance::create(library.entry());
    ASSERT_NE(fx, nullptr);
    fx->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    fx->dispatch(effMainsChanged, 0, 1);
    float l[64] = {0.5f}, r[64] = {-0.5f};
    float* channels[2] = {l, r};
    fx->processReplacing(channels, channels, 64);
    void* chunk = nullptr;
    EXPECT_EQ(fx->dispatch(effGetChunk, 0, 0, &chunk), 12);
    EXPECT_EQ(fx->close(), 1);
    takeHostCalls();  // the test host's own log of the version question
}

class LoadCycles : public ::testing::TestWithParam<bool> {};

TEST_P(LoadCycles, HeapStaysFlat) {
    const bool withInstance = GetParam();
    for (int i = 0; i < kWarmUpCycles; ++i) ASSERT_NO_FATAL_FAILURE(cycle(withInstance));
    EXPECT_TRUE(unloaded(HALVENOR_PLUGIN_PATH)) << "the file stays loaded; the cycles would prove nothing";
    const double before = heapInUse();
    for (int i = 0; i < kCycles; ++i) ASSERT_NO_FATAL_FAILURE(cycle(withInstance));
    const double perCycle = (heapInUse() - before) / kCycles;
    std::printf("heap growth per load/unload cycle%s: %.1f bytes\n", withInstance ? " with an instance" : "",
                perCycle);
    EXPECT_LT(perCycle, kLimitPerCycle);
}

INSTANTIATE_TEST_SUITE_P(Scan, LoadCycles, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithInstance" : "LoadOnly");
                         });

}  // namespace

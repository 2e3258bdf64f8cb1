// A host that scans plug-ins loads and unloads each file many times in its own process: the
// heap must not grow with every cycle. The VST 2.4 file with and without an instance, and every
// other format's file loaded with its entry looked up (a library's load-time work, such as a
// runtime's pool allocated on load, happens whatever the format).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "heap_use.h"
#include "vst2_loader.h"

using namespace halvenor::support::vst2;
using halvenor::support::ModuleFile;
using halvenor::support::measureCycles;

namespace {

constexpr int kWarmUpCycles = 20;
constexpr int kCycles = 1000;
constexpr double kLimitPerCycle = 1024.0;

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
    const auto growth = measureCycles(HALVENOR_PLUGIN_PATH, kWarmUpCycles, kCycles, [&] { cycle(withInstance); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(growth.unloaded) << "the file stays loaded; the cycles would prove nothing";
    std::printf("heap growth per load/unload cycle%s: %.1f bytes\n", withInstance ? " with an instance" : "",
                growth.bytesPerCycle);
    EXPECT_LT(growth.bytesPerCycle, kLimitPerCycle);
}

INSTANTIATE_TEST_SUITE_P(Scan, LoadCycles, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithInstance" : "LoadOnly");
                         });

// The other formats' files of this build, as "path|entry symbol" separated by ';'.
std::vector<std::pair<std::string, std::string>> otherFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    std::stringstream list(HALVENOR_OTHER_PLUGIN_FILES);
    for (std::string item; std::getline(list, item, ';');) {
        const std::size_t bar = item.find('|');
        if (bar != std::string::npos) files.emplace_back(item.substr(0, bar), item.substr(bar + 1));
    }
    return files;
}

TEST(LoadCycles, EveryFormatsFileLoadsWithoutGrowingTheHeap) {
    const auto files = otherFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& [path, entry] : files) {
        SCOPED_TRACE(path);
        const auto growth = measureCycles(path, kWarmUpCycles, kCycles, [&] {
            ModuleFile file(path);
            ASSERT_TRUE(file.ok()) << file.error();
            ASSERT_NE(file.function<void (*)()>(entry.c_str()), nullptr) << "no " << entry;
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(growth.unloaded) << "the file stays loaded; the cycles would prove nothing";
        std::printf("heap growth per load/unload cycle of %s: %.1f bytes\n", path.c_str(), growth.bytesPerCycle);
        EXPECT_LT(growth.bytesPerCycle, kLimitPerCycle);
    }
}

}  // namespace

// A host that scans plug-ins loads and unloads each file many times in its own process: the
// heap must not grow with every cycle. The VST 2.4 file with and without an instance, and every
// other format's file loaded with its entry looked up (a library's load-time work, such as a
// runtime's pool allocated on load, happens whatever the format).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../load_cycles.h"
#include "vst2_loader.h"

using namespace halvenor::support::vst2;
using halvenor::loadcycles::expectFlatHeap;
using halvenor::loadcycles::scanName;
using halvenor::support::ModuleFile;

namespace {

// One scan of the file: load, look the entry up, optionally make an instance, run a block and
// close it, unload.
void cycle(bool withInstance) {
    PluginLibrary library(HALVENOR_VST2_PATH);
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
    expectFlatHeap(HALVENOR_VST2_PATH, withInstance ? " with an instance" : "", [&] { cycle(withInstance); });
}

INSTANTIATE_TEST_SUITE_P(Scan, LoadCycles, ::testing::Values(false, true), scanName);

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
        expectFlatHeap(path, " of " + path, [&] {
            ModuleFile file(path);
            ASSERT_TRUE(file.ok()) << file.error();
            ASSERT_NE(file.function<void (*)()>(entry.c_str()), nullptr) << "no " << entry;
        });
        ASSERT_FALSE(HasFatalFailure());
    }
}

}  // namespace

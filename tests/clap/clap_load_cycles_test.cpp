// The CLAP file scanned the way a host scans it, many times in one process (load, entry, init,
// factory, optionally an instance with a block and a state save, deinit, unload): the heap must
// not grow with every cycle. Measured on the heap the plug-in's C runtime allocates
// from: glibc's (natively) or, for the DLLs, every heap of the process, walked block by block
// (the runtime's heap among them).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "clap_host.h"
#include "heap_use.h"

using namespace halvenor::claphost;
using halvenor::support::measureCycles;

namespace {

constexpr int kWarmUpCycles = 20;
constexpr int kCycles = 1000;
constexpr double kLimitPerCycle = 1024.0;

// One scan of the file: load, init, the factory's descriptor, optionally an instance with a
// block and a state save, then destroy, deinit and unload.
void cycle(bool withInstance) {
    ClapLibrary library(HALVENOR_CLAP_PATH);
    ASSERT_TRUE(library.ok()) << library.error();
    const clap_plugin_factory_t* factory = library.factory();
    ASSERT_NE(factory, nullptr);
    ASSERT_NE(factory->get_plugin_descriptor(factory, 0), nullptr);
    if (!withInstance) return;
    Host host;
    auto fx = Instance::create(library, host);
    ASSERT_TRUE(fx && fx->init() && fx->activate(48000.0, 1, 64) && fx->start());
    float l[64] = {0.5f}, r[64] = {-0.5f};
    float* channels[2] = {l, r};
    EXPECT_EQ(fx->process(64, channels, channels), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(fx->saveState().size(), 12u);
    fx->destroy();
}

class ClapLoadCycles : public ::testing::TestWithParam<bool> {};

TEST_P(ClapLoadCycles, HeapStaysFlat) {
    const bool withInstance = GetParam();
    const auto growth = measureCycles(HALVENOR_CLAP_PATH, kWarmUpCycles, kCycles, [&] { cycle(withInstance); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(growth.unloaded) << "the file stays loaded; the cycles would prove nothing";
    std::printf("heap growth per load/unload cycle%s: %.1f bytes\n", withInstance ? " with an instance" : "",
                growth.bytesPerCycle);
    EXPECT_LT(growth.bytesPerCycle, kLimitPerCycle);
}

INSTANTIATE_TEST_SUITE_P(Scan, ClapLoadCycles, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithInstance" : "LoadOnly");
                         });

}  // namespace

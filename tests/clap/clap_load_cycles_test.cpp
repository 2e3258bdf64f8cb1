// The CLAP file scanned the way a host scans it, many times in one process (load, entry, init,
// factory, optionally an instance with a block and a state save, deinit, unload): the heap must
// not grow with every cycle. Measured on the heap the plug-in's C runtime allocates
// from: glibc's (natively) or, for the DLLs, every heap of the process, walked block by block
// (the runtime's heap among them).
#include <gtest/gtest.h>

#include "../load_cycles.h"
#include "clap_host.h"

using namespace halvenor::claphost;
using halvenor::loadcycles::expectFlatHeap;
using halvenor::loadcycles::scanName;

namespace {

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
    expectFlatHeap(HALVENOR_CLAP_PATH, withInstance ? " with an instance" : "", [&] { cycle(withInstance); });
}

INSTANTIATE_TEST_SUITE_P(Scan, ClapLoadCycles, ::testing::Values(false, true), scanName);

}  // namespace

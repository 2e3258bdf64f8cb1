// The scan tests' measure, for every format's file: a host that scans plug-ins loads and
// unloads each file many times in its own process, and the heap must not grow with every
// cycle. Shared by the load-cycle tests of the formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "heap_use.h"

namespace halvenor::loadcycles {

constexpr int kWarmUpCycles = 20;
constexpr int kCycles = 1000;
constexpr double kLimitPerCycle = 1024.0;

// Runs cycle (one load, use and unload of the file at path) the warm-up and the measured
// times; expects the file unmapped afterwards and the heap to grow by less than the limit per
// cycle, and prints the figure as "heap growth per load/unload cycle<what>: N bytes".
template <class Cycle>
void expectFlatHeap(const std::string& path, const std::string& what, Cycle&& cycle) {
    const support::CycleGrowth growth = support::measureCycles(path, kWarmUpCycles, kCycles, cycle);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_TRUE(growth.unloaded) << "the file stays loaded; the cycles would prove nothing";
    std::printf("heap growth per load/unload cycle%s: %.1f bytes\n", what.c_str(), growth.bytesPerCycle);
    EXPECT_LT(growth.bytesPerCycle, kLimitPerCycle);
}

// The parameter names of a test run with and without an instance.
inline std::string scanName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "WithInstance" : "LoadOnly";
}

}  // namespace halvenor::loadcycles

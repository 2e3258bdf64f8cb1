// run allocates nothing: this executable defines malloc, calloc and realloc over the C
// library's own and exports them, so the loaded LV2 library's allocations (its C++ runtime's
// operator new included) come through here and are counted while a run is on. Under the
// sanitizers, which replace the allocator themselves, the case is left out.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "lv2_test_support.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define HALVENOR_COUNT_ALLOCATIONS 1
#endif

#ifdef HALVENOR_COUNT_ALLOCATIONS
namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
void count() {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    count();
    return __libc_realloc(p, size);
}
}
#endif

namespace {

using halvenor::lv2test::world;

TEST(Lv2Run, AllocatesNothing) {
#ifndef HALVENOR_COUNT_ALLOCATIONS
    GTEST_SKIP() << "the sanitizer owns the allocator";
#else
    ASSERT_NE(world().plugin, nullptr);
    // The count sees the library's allocations: instantiating makes one.
    gAllocations = 0;
    gCounting = true;
    std::unique_ptr<halvenor::lv2test::Lv2Instance> fx =
        halvenor::lv2test::Lv2Instance::create(world().bundle, 48000.0);
    gCounting = false;
    ASSERT_TRUE(fx);
    EXPECT_GT(gAllocations.load(), 0);
    // The first block installs a body, later ones change it; blocks of 0 and 1 frames too;
    // in place, as most hosts connect.
    std::vector<float> left(4096, 0.25f), right(4096, -0.25f);
    gAllocations = 0;
    gCounting = true;
    for (float select : {0.5f, 0.1f, 0.99f, 0.0f}) {
        fx->setControl(0, select);
        for (uint32_t frames : {4096u, 0u, 1u}) fx->run(left.data(), right.data(), left.data(), right.data(), frames);
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
#endif
}

}  // namespace

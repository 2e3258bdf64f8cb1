// Instance creation when memory runs out, and the requests that must not allocate at all.
//
// The test is linked with the C allocator wrapped (-Wl,--wrap=malloc,calloc,realloc,free), so
// every allocation that the test and the plug-in code linked into it make passes the counters
// below; the global operator new and delete are replaced to go there too. failAt counts down:
// the allocation that brings it to 0 fails; a negative value never fails.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "factory.h"

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);
void __real_free(void* p);
}

namespace {

long gLive = 0;
long gCount = 0;
long gFailAt = -1;

bool failNow() { return gFailAt >= 0 && --gFailAt == 0; }

void* counted(void* p) {
    if (p != nullptr) {
        ++gLive;
        ++gCount;
    }
    return p;
}

// Kept out of line: inlined into the replaced operator delete, the compiler would pair this
// free with the operator new at the call site and warn about a mismatched release, although
// every block here comes from the C allocator.
__attribute__((noinline)) void release(void* p) {
    if (p == nullptr) return;
    --gLive;
    __real_free(p);
}

}  // namespace

extern "C" {
void* __wrap_malloc(std::size_t size) { return failNow() ? nullptr : counted(__real_malloc(size)); }
void* __wrap_calloc(std::size_t count, std::size_t size) {
    return failNow() ? nullptr : counted(__real_calloc(count, size));
}
void* __wrap_realloc(void* p, std::size_t size) {
    if (p == nullptr) return __wrap_malloc(size);
    if (failNow()) return nullptr;
    return __real_realloc(p, size);
}
void __wrap_free(void* p) { release(p); }
}

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

VstIntPtr closeInstance(AudioEffect* instance) {
    AEffect* e = instance->getAeffect();
    return e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

TEST(CreationOutOfMemory, EveryFailedAllocationGivesNullAndLeavesNothing) {
    // How many allocations a successful construction makes.
    const long before = gLive;
    const long countBefore = gCount;
    AudioEffect* probe = createEffectInstance();
    ASSERT_NE(probe, nullptr);
    const long allocations = gCount - countBefore;
    ASSERT_GE(allocations, 1) << "at least the instance's storage";
    EXPECT_EQ(closeInstance(probe), 1);
    EXPECT_EQ(gLive, before) << "closing releases everything";

    for (long n = 1; n <= allocations; ++n) {
        gFailAt = n;
        AudioEffect* made = createEffectInstance();
        gFailAt = -1;
        EXPECT_EQ(made, nullptr) << "allocation " << n << " of " << allocations << " failed";
        EXPECT_EQ(gLive, before) << "after failing allocation " << n;
        if (made != nullptr) closeInstance(made);
    }
}

// A fresh instance is zero wherever its constructors write nothing: the storage comes zeroed.
TEST(CreationOutOfMemory, StorageStartsZeroed) {
    // Dirty a block of the instance's size, free it, and let the next creation reuse it.
    const std::size_t size = 64 * 1024;
    auto* dirty = static_cast<unsigned char*>(std::malloc(size));
    ASSERT_NE(dirty, nullptr);
    for (std::size_t i = 0; i < size; ++i) dirty[i] = 0xA5;
    std::free(dirty);
    AudioEffect* instance = createEffectInstance();
    ASSERT_NE(instance, nullptr);
    const AEffect* e = instance->getAeffect();
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->resvd2, 0);
    for (char c : e->future) EXPECT_EQ(c, 0);
    EXPECT_EQ(closeInstance(instance), 1);
}

// Requests a host makes from the audio thread or in large numbers allocate nothing.
TEST(CreationOutOfMemory, RequestsAllocateNothing) {
    const long before = gLive;
    AudioEffect* instance = createEffectInstance();
    ASSERT_NE(instance, nullptr);
    AEffect* e = instance->getAeffect();
    const long count = gCount;
    gFailAt = 1;
    void* chunk = nullptr;
    EXPECT_EQ(e->dispatcher(e, effGetChunk, 0, 0, &chunk, 0.0f), 12);
    EXPECT_EQ(e->dispatcher(e, effSetChunk, 0, 12, chunk, 0.0f), 0);
    char capability[] = "plugAsSend";
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, capability, 0.0f), 1);
    char text[kVstMaxParamStrLen + 1];
    EXPECT_EQ(e->dispatcher(e, effGetParamDisplay, 1, 0, text, 0.0f), 0);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    float l[64] = {}, r[64] = {};
    float* channels[2] = {l, r};
    e->processReplacing(e, channels, channels, 64);
    gFailAt = -1;
    EXPECT_EQ(gCount, count);
    EXPECT_EQ(closeInstance(instance), 1);
    EXPECT_EQ(gLive, before);
}

}  // namespace

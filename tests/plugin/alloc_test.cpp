// Instance creation when memory runs out: every allocation that construction makes is failed in
// turn; each time the factory must answer null with nothing left allocated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "factory.h"

namespace {

// Allocation counters for the replaced global operators below. failAt counts down: the
// allocation that brings it to 0 fails; a negative value never fails.
long gLive = 0;
long gCount = 0;
long gFailAt = -1;

void* allocate(std::size_t size) {
    if (gFailAt >= 0 && --gFailAt == 0) return nullptr;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        ++gLive;
        ++gCount;
    }
    return p;
}

// Kept out of line: inlined into the replaced operator delete, the compiler would pair this
// free with the operator new at the call site and warn about a mismatched release, although
// every block here comes from allocate's malloc.
__attribute__((noinline)) void release(void* p) {
    if (p == nullptr) return;
    --gLive;
    std::free(p);
}

VstIntPtr VSTCALLBACK host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

TEST(CreationOutOfMemory, EveryFailedAllocationGivesNullAndLeavesNothing) {
    // How many allocations a successful construction makes.
    const long before = gLive;
    const long countBefore = gCount;
    AudioEffect* probe = createEffectInstance(host);
    ASSERT_NE(probe, nullptr);
    const long allocations = gCount - countBefore;
    ASSERT_GE(allocations, 1) << "at least the instance's storage";
    AEffect* record = probe->getAeffect();
    EXPECT_EQ(record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(gLive, before) << "closing releases everything";

    for (long n = 1; n <= allocations; ++n) {
        gFailAt = n;
        AudioEffect* made = createEffectInstance(host);
        gFailAt = -1;
        EXPECT_EQ(made, nullptr) << "allocation " << n << " of " << allocations << " failed";
        EXPECT_EQ(gLive, before) << "after failing allocation " << n;
        if (made != nullptr) {
            AEffect* e = made->getAeffect();
            e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
        }
    }

    // Saving a chunk allocates nothing, so it cannot fail either.
    AudioEffect* instance = createEffectInstance(host);
    ASSERT_NE(instance, nullptr);
    AEffect* e = instance->getAeffect();
    const long live = gLive;
    gFailAt = 1;
    void* chunk = nullptr;
    EXPECT_EQ(e->dispatcher(e, effGetChunk, 0, 0, &chunk, 0.0f), 12);
    char capability[] = "plugAsSend";
    EXPECT_EQ(e->dispatcher(e, effCanDo, 0, 0, capability, 0.0f), 1);
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    gFailAt = -1;
    EXPECT_EQ(gLive, live);
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_EQ(gLive, before);
}

}  // namespace

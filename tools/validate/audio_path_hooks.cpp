/*
 * Puts counting versions of the C library's allocation functions and of two mutex functions in
 * place of the real ones, and forwards each call to the real one. A caller brackets the code under
 * test with beginCounting and endCounting on one thread. The thread-local flag they switch makes
 * the replacements ignore calls from other threads, while the counters themselves are shared by
 * the whole process. The allocators forward to glibc's internal names, the mutex functions to
 * addresses looked up on first use.
 */
#include "audio_path_hooks.h"

#include <atomic>

#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define HALVENOR_HOOKS 1
#endif

#ifdef HALVENOR_HOOKS
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#endif

namespace halvenor::validate {
namespace {

std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gFrees{0};
std::atomic<uint64_t> gLocks{0};
// Set by the thread under test only; a plain thread-local in the executable (static TLS), so
// reading it from inside malloc allocates nothing.
thread_local bool tCounting = false;

}  // namespace

#ifdef HALVENOR_HOOKS
bool hooksAvailable() { return true; }
#else
// Counting still links in this case but yields zeros, so callers must ask this first.
bool hooksAvailable() { return false; }
#endif

// Zeroes the shared counters, so a second call, nested or on another thread, discards what the
// first had counted.
void beginCounting() {
    gAllocations.store(0);
    gFrees.store(0);
    gLocks.store(0);
    tCounting = true;
}

AudioPathCounts endCounting() {
    // Lowered before the loads, so nothing this thread does from here on is counted.
    tCounting = false;
    AudioPathCounts counts;
    counts.allocations = gAllocations.load();
    counts.frees = gFrees.load();
    counts.locks = gLocks.load();
    return counts;
}

#ifdef HALVENOR_HOOKS
namespace {
inline void noteAllocation() {
    if (tCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
}
inline void noteFree(void* p) {
    if (tCounting && p != nullptr) gFrees.fetch_add(1, std::memory_order_relaxed);
}
inline void noteLock() {
    if (tCounting) gLocks.fetch_add(1, std::memory_order_relaxed);
}

using MutexFunction = int (*)(pthread_mutex_t*);

// The C library's own function of that name, looked up once. dlsym allocates through the
// hooks below, which need nothing from here.
MutexFunction nextMutexFunction(const char* name) {
    // RTLD_NEXT skips the executable's own definition; finding that one would recurse without end.
    void* symbol = dlsym(RTLD_NEXT, name);
    MutexFunction f = nullptr;
    static_assert(sizeof(symbol) == sizeof(f), "function pointer size");
    // The bytes are copied because C++ does not promise a cast from an object pointer to a
    // function pointer.
    __builtin_memcpy(&f, &symbol, sizeof(f));
    return f;
}

std::atomic<MutexFunction> gLock{nullptr};
std::atomic<MutexFunction> gTryLock{nullptr};

MutexFunction resolved(std::atomic<MutexFunction>& slot, const char* name) {
    MutexFunction f = slot.load(std::memory_order_acquire);
    if (f == nullptr) {
        // Threads racing here each look the name up and store the same address.
        f = nextMutexFunction(name);
        slot.store(f, std::memory_order_release);
    }
    return f;
}
}  // namespace
#endif

}  // namespace halvenor::validate

#ifdef HALVENOR_HOOKS
// glibc's allocator under its internal names.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);

using halvenor::validate::noteAllocation;
using halvenor::validate::noteFree;
using halvenor::validate::noteLock;

__attribute__((visibility("default"))) void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
// Counts one allocation and no free, even when the old block is released.
__attribute__((visibility("default"))) void* realloc(void* p, size_t size) {
    noteAllocation();
    return __libc_realloc(p, size);
}
__attribute__((visibility("default"))) void free(void* p) {
    noteFree(p);
    __libc_free(p);
}
__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment,
                                                          size_t size) {
    noteAllocation();
    // The alignment must be a power of two: 24 & 23 is 16 and is refused, 32 & 31 is 0 and passes.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
__attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* mutex) {
    noteLock();
    return halvenor::validate::resolved(halvenor::validate::gLock, "pthread_mutex_lock")(mutex);
}
__attribute__((visibility("default"))) int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    // Counted before the attempt, so a failed try counts too.
    noteLock();
    return halvenor::validate::resolved(halvenor::validate::gTryLock,
                                        "pthread_mutex_trylock")(mutex);
}
}
#endif

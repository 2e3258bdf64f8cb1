/*
 * Keeps one process-wide switch and, outside Windows, defines a rand() that reads it on each call
 * to choose between a per-thread generator and the C library's own.
 */
#include "msvcrt_rand.h"

#include <atomic>
#include <cstdint>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace halvenor::testhost {
namespace {
std::atomic<bool> gMsvcrtMode{false};
}

void setMsvcrtRandMode(bool on) { gMsvcrtMode.store(on); }
bool msvcrtRandMode() { return gMsvcrtMode.load(); }

}  // namespace halvenor::testhost

#ifndef _WIN32
namespace {
thread_local uint32_t tMsvcrtState = 1;

using RandFunction = int (*)();

RandFunction libcRand() {
    // Looked up once, on first use. RTLD_NEXT skips this module's own rand, which would otherwise
    // call itself without end.
    static const RandFunction next = [] {
        void* symbol = dlsym(RTLD_NEXT, "rand");
        RandFunction f = nullptr;
        static_assert(sizeof(symbol) == sizeof(f), "function pointer size");
        __builtin_memcpy(&f, &symbol, sizeof(f));
        return f;
    }();
    return next;
}
}  // namespace

extern "C" int rand() noexcept {
    if (halvenor::testhost::msvcrtRandMode()) {
        // From state 1 this gives 2745024, whose upper bits yield the draw 41. Unsigned arithmetic
        // wraps modulo 2^32.
        tMsvcrtState = tMsvcrtState * 214013u + 2531011u;
        return static_cast<int>((tMsvcrtState >> 16) & 0x7fffu);
    }
    const RandFunction next = libcRand();
    return next != nullptr ? next() : 0;
}
#endif

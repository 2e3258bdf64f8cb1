/*
 * Replaces the process's rand with one that switches, by an atomic flag read at each call, between
 * the emulated Windows generator and the C library's own.
 */
#include "msvcrt_rand.h"

#include <atomic>

#include "windows_rand.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace halvenor::support {
namespace {
std::atomic<bool> gMsvcrtMode{false};
}

void setMsvcrtRandMode(bool on) { gMsvcrtMode.store(on); }
bool msvcrtRandMode() { return gMsvcrtMode.load(); }

}  // namespace halvenor::support

#ifndef _WIN32
namespace {
using RandFunction = int (*)();

RandFunction libcRand() {
    static const RandFunction next = [] {
        // RTLD_NEXT skips this executable's own rand; an ordinary lookup could find that one again
        // and recurse without end.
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
    if (halvenor::support::msvcrtRandMode()) return halvenor::support::windowsRandDraw();
    const RandFunction next = libcRand();
    return next != nullptr ? next() : 0;
}
#endif

#include "windows_rand.h"

namespace halvenor::support {

namespace {
// Per thread, like the runtime it imitates; a fresh thread starts from seed 1.
thread_local uint32_t tWindowsRandState = 1;
}  // namespace

int windowsRandDraw() {
    tWindowsRandState = tWindowsRandState * 214013u + 2531011u;  // unsigned: wraps modulo 2^32
    return static_cast<int>((tWindowsRandState >> 16) & 0x7fffu);
}

void resetWindowsRand() { tWindowsRandState = 1; }

}  // namespace halvenor::support

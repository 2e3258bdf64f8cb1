// The Windows C runtime's rand, which the DLLs draw their noise seeds from, and the seeds that
// follow from it.
//
// The runtime keeps one state per thread, starting from seed 1, and the plug-in never reseeds
// it: state = state * 214013 + 2531011 (modulo 2^32), draw = bits 16..30 of the state. A fresh
// thread's first two draws are 41 and 18467. An instance draws once for the left channel, then
// once for the right, and its noise state is the draw's negation modulo 2^32; so the first
// instance created on a fresh thread starts with 2^32 - 41 and 2^32 - 18467.
#pragma once

#include <cstdint>

namespace halvenor::support {

constexpr uint32_t kDefaultSeedLeft = 4294967255u;   // 2^32 - 41
constexpr uint32_t kDefaultSeedRight = 4294948829u;  // 2^32 - 18467

// One draw from the calling thread's emulated state, and a reset of that state to seed 1 (the
// state a new thread starts with).
int windowsRandDraw();
void resetWindowsRand();

}  // namespace halvenor::support

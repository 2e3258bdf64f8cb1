// Gives a Linux plug-in module the noise seeds the DLLs draw under Windows.
//
// The executable that links msvcrt_rand.cpp defines rand() itself and exports it, so the
// module's reference to rand binds to it. With the mode off it forwards to the C library's
// rand; with the mode on it runs the Windows C runtime's generator
// (state = state * 214013 + 2531011, draw = (state >> 16) & 0x7fff), one state per thread
// starting from 1, as there. A fresh thread's first two draws are then 41 and 18467.
// On Windows the real runtime is used and the mode has no effect.
#pragma once

namespace halvenor::testhost {

void setMsvcrtRandMode(bool on);
bool msvcrtRandMode();

}  // namespace halvenor::testhost

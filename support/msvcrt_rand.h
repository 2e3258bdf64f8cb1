// Gives a Linux plug-in module the noise seeds the DLLs draw under Windows.
//
// The executable that links msvcrt_rand.cpp defines rand() itself and exports it, so the
// module's reference to rand binds to it. With the mode off it forwards to the C library's
// rand; with the mode on it draws from the emulated Windows generator of windows_rand.h (one
// state per thread, starting from 1). On Windows the real runtime is used and the mode has no
// effect.
#pragma once

namespace halvenor::support {

void setMsvcrtRandMode(bool on);
bool msvcrtRandMode();

}  // namespace halvenor::support

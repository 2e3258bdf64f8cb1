// The library's only way in: VSTPluginMain, exported a second time as main.
#include "aeffect.h"
#include "factory.h"

#ifdef _WIN32
#include <windows.h>
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#define HALVENOR_EXPORT __attribute__((visibility("default")))
#else
// The DLLs export through the module-definition file alone.
#define HALVENOR_EXPORT
#endif

extern "C" HALVENOR_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) noexcept;

// Asks the host for its version (any non-zero answer will do), then builds one instance.
extern "C" AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster) noexcept {
    if (audioMaster == nullptr) return nullptr;
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    AudioEffect* instance = createEffectInstance();
    if (instance == nullptr) return nullptr;
    return instance->getAeffect();
}

#ifdef _WIN32
// The .def file exports VSTPluginMain a second time as main.

// Load-time entry: nothing to set up or tear down.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#else
// Older hosts look for main: the same function under a second symbol name. A C++ function
// cannot be called main, so the declaration names its symbol directly.
extern "C" HALVENOR_EXPORT AEffect* VSTCALLBACK vstPluginMainAlias(audioMasterCallback audioMaster) noexcept
    __asm__("main") __attribute__((alias("VSTPluginMain")));
#endif

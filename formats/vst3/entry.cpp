// The module's entry points: GetPluginFactory everywhere, InitDll/ExitDll on Windows,
// ModuleEntry/ModuleExit on Linux. Nothing needs setting up or tearing down.
#include "factory.h"

#ifdef _WIN32
#include <windows.h>
#define HALVENOR_EXPORT
#else
#define HALVENOR_EXPORT __attribute__((visibility("default")))
#endif

using namespace halvenor::vst3;

extern "C" {

HALVENOR_EXPORT IPluginFactory* HALVENOR_VST3_API GetPluginFactory() { return acquireFactory(); }

#ifdef _WIN32
bool HALVENOR_VST3_API InitDll() { return true; }
bool HALVENOR_VST3_API ExitDll() { return true; }
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#else
HALVENOR_EXPORT bool ModuleEntry(void*) { return true; }
HALVENOR_EXPORT bool ModuleExit() { return true; }
#endif

}  // extern "C"

// The file's only way in: the data object clap_entry, and the plug-in factory it hands out.
#include <cstring>

#include "clap_abi.h"
#include "description.h"
#include "clap_effect.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using halvenor::clap::kDescriptor;

// Nothing to set up: init only says yes (any number of times, as wrappers may call it again
// before deinit), and deinit has nothing to release.
bool CLAP_ABI entryInit(const char*) { return true; }
void CLAP_ABI entryDeinit(void) {}

uint32_t CLAP_ABI factoryCount(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* CLAP_ABI factoryDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* CLAP_ABI factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host,
                                            const char* pluginId) {
    if (pluginId == nullptr || std::strcmp(pluginId, halvenor::kClapId) != 0) return nullptr;
    return halvenor::clap::createPlugin(host);
}

const clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

const void* CLAP_ABI entryGetFactory(const char* factoryId) {
    if (factoryId != nullptr && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0) return &kFactory;
    return nullptr;
}

}  // namespace

#if defined(__GNUC__) && !defined(_WIN32)
#define HALVENOR_EXPORT __attribute__((visibility("default")))
#else
// The DLLs export through the module-definition file alone.
#define HALVENOR_EXPORT
#endif

extern "C" HALVENOR_EXPORT const clap_plugin_entry_t clap_entry;
extern "C" const clap_plugin_entry_t clap_entry = {
    {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION},
    entryInit,
    entryDeinit,
    entryGetFactory,
};

#ifdef _WIN32
// Load-time entry: nothing to set up or tear down.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

#include "module_file.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace halvenor::support {

ModuleFile::ModuleFile(const std::string& path) : path_(path) {
#ifdef _WIN32
    std::string& native = path_;
    if (!native.empty() && native[0] == '/') native = "Z:" + native;
    for (char& c : native)
        if (c == '/') c = '\\';
    HMODULE module = LoadLibraryA(native.c_str());
    if (module == nullptr) {
        error_ = "LoadLibrary failed for " + native + " (error " +
                 std::to_string(static_cast<unsigned long>(GetLastError())) + ")";
        return;
    }
    handle_ = reinterpret_cast<void*>(module);
#else
    int flags = RTLD_NOW | RTLD_LOCAL;
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer the module stays mapped after dlclose: its reports can then name
    // the module's frames after the file is unloaded, and anything a module allocates per load
    // and never frees stays reachable instead of being reported as a leak. (The plug-in files
    // link no exception machinery, so the statically linked C++ runtime's emergency pool, such
    // a block, is not in them.)
    flags |= RTLD_NODELETE;
#endif
    handle_ = dlopen(path.c_str(), flags);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : ("dlopen failed for " + path);
    }
#endif
}

ModuleFile::~ModuleFile() {
    if (handle_ == nullptr) return;
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

void* ModuleFile::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
#ifdef _WIN32
    FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle_), name);
    void* result = nullptr;
    static_assert(sizeof(proc) == sizeof(result), "pointer sizes");
    std::memcpy(&result, &proc, sizeof(result));
    return result;
#else
    return dlsym(handle_, name);
#endif
}

const void* ModuleFile::data(const char* name) const { return symbol(name); }

ModuleFile::Address ModuleFile::address(const char* name) const {
    void* proc = symbol(name);
    Address result = nullptr;
    static_assert(sizeof(proc) == sizeof(result), "function pointer sizes");
    std::memcpy(&result, &proc, sizeof(result));
    return result;
}

}  // namespace halvenor::support

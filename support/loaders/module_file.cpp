#include "module_file.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace halvenor::support {

ModuleFile::ModuleFile(const std::string& path) {
#ifdef _WIN32
    std::string native = path;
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
    // Under AddressSanitizer the module stays mapped after dlclose, so that its reports can
    // still name the module's frames after the file is unloaded.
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

ModuleFile::Address ModuleFile::address(const char* name) const {
    if (handle_ == nullptr) return nullptr;
#ifdef _WIN32
    FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(handle_), name);
#else
    void* proc = dlsym(handle_, name);
#endif
    Address result = nullptr;
    static_assert(sizeof(proc) == sizeof(result), "function pointer sizes");
    std::memcpy(&result, &proc, sizeof(result));
    return result;
}

}  // namespace halvenor::support

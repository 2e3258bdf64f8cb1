// A plug-in file loaded as a host loads it: LoadLibrary/GetProcAddress on Windows, dlopen/dlsym
// elsewhere. Format-neutral: the VST 2.4 loader beside this one (vst2_loader.h) and the CLAP
// and VST 3 hosts (support/hosts/clap, support/hosts/vst3) look up their own entries through
// function() or data().
#pragma once

#include <string>

namespace halvenor::support {

class ModuleFile {
public:
    // Loads the file; on failure ok() is false and error() tells why. On Windows a path that
    // starts with '/' is taken as a path of wine's Z: drive, so tests can pass build paths.
    explicit ModuleFile(const std::string& path);
    ~ModuleFile();  // unloads the file; close every instance made from it first
    ModuleFile(const ModuleFile&) = delete;
    ModuleFile& operator=(const ModuleFile&) = delete;

    bool ok() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    // The system's handle of the loaded file (HMODULE on Windows, dlopen's handle elsewhere).
    void* handle() const { return handle_; }
    // The path as it was loaded (on Windows with the Z: drive and backslashes).
    const std::string& path() const { return path_; }

    // The exported function of that name as a pointer of type Function, or null when it is
    // not exported.
    template <class Function>
    Function function(const char* name) const {
        return reinterpret_cast<Function>(address(name));
    }

    // The exported object of that name (a table, for example), or null when it is not exported.
    const void* data(const char* name) const;

private:
    using Address = void (*)();
    Address address(const char* name) const;

    void* symbol(const char* name) const;

    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace halvenor::support

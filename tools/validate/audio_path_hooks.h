// Counts heap calls and mutex locks made by the current thread between beginCounting and
// endCounting. Natively the validator executable defines malloc, calloc, realloc, free, the
// aligned allocators and pthread_mutex_lock/trylock itself and exports them, so a loaded
// plug-in module binds to these (its C++ runtime is linked into it statically, so hooking
// operator new would miss it; every allocation ends in the C library's functions). Elsewhere,
// and under sanitizers that own the allocator, hooksAvailable() is false.
#pragma once

#include <cstdint>
#include <string>

namespace halvenor::validate {

struct AudioPathCounts {
    uint64_t allocations = 0;  // malloc, calloc, realloc, aligned allocators
    uint64_t frees = 0;        // free of a non-null pointer
    uint64_t locks = 0;        // pthread_mutex_lock, pthread_mutex_trylock

    bool any() const { return allocations != 0 || frees != 0 || locks != 0; }
    AudioPathCounts& operator+=(const AudioPathCounts& other) {
        allocations += other.allocations;
        frees += other.frees;
        locks += other.locks;
        return *this;
    }
};

// The fault text of counts: "<what> made 2 allocations, 1 frees, 0 mutex locks".
inline std::string madeText(const std::string& what, const AudioPathCounts& c) {
    return what + " made " + std::to_string(c.allocations) + " allocations, " + std::to_string(c.frees) +
           " frees, " + std::to_string(c.locks) + " mutex locks";
}

bool hooksAvailable();
void beginCounting();
AudioPathCounts endCounting();

}  // namespace halvenor::validate

// Where every format's instances live: storage from the C allocator, zero-filled, never from
// the runtime's global operator new. That one throws on failure, and using it (or its nothrow
// form, which catches internally) links the runtime's exception machinery and its emergency
// pool into the plug-in file: a block allocated on every load and never freed, which a host
// that scans plug-ins in its own process would lose on every scan.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace halvenor {

// A new T in zeroed storage, or null when the storage cannot be had. T's constructor must not
// throw (plug-in code is built without exceptions).
template <class T, class... Args>
T* createInstance(Args&&... args) noexcept {
    static_assert(alignof(T) <= alignof(std::max_align_t), "the C allocator's alignment is enough");
    void* storage = std::calloc(1, sizeof(T));
    if (storage == nullptr) return nullptr;
    return new (storage) T(std::forward<Args>(args)...);
}

// Destroys an instance made by createInstance and releases its storage; null does nothing.
template <class T>
void destroyInstance(T* instance) noexcept {
    if (instance == nullptr) return;
    instance->~T();
    std::free(instance);
}

}  // namespace halvenor

#include "factory.h"

#include <cstring>
#include <new>

#include "halvenor.h"

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) noexcept {
    void* storage = ::operator new(sizeof(halvenor::Halvenor), std::nothrow);
    if (storage == nullptr) return nullptr;
    // Every byte starts at zero, so anything the constructor leaves alone is zero too.
    std::memset(storage, 0, sizeof(halvenor::Halvenor));
    try {
        return new (storage) halvenor::Halvenor(audioMaster);
    } catch (...) {
        // The constructor has already torn down whatever it had built.
        ::operator delete(storage);
        return nullptr;
    }
}

// FNV-1a, 64 bits, over bytes as they lie in memory. Every target is little-endian, so the same
// samples give the same digest in every build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvenor::support {

class Fnv1a64 {
public:
    void add(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= p[i];
            hash_ *= 0x100000001B3ull;
        }
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

}  // namespace halvenor::support

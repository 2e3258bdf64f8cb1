// splitmix64: a small generator with the same sequence on every target and standard library,
// for random test cases and test signals.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvenor::support {

class SplitMix64 {
public:
    explicit SplitMix64(uint64_t state) : state_(state) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t next32() { return static_cast<uint32_t>(next() >> 32); }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1), 53 bits
    double symmetric() { return 2.0 * uniform() - 1.0; }                       // [-1, 1)
    template <class T, std::size_t N>
    T pick(const T (&items)[N]) { return items[below(static_cast<int>(N))]; }

private:
    uint64_t state_;
};

}  // namespace halvenor::support

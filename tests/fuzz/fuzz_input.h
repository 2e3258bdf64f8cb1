// What the fuzz targets share: the input bytes read as numbers, and the test signals they
// feed to the plug-in.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace halvenor::fuzz {

// The fuzz input as a stream of little-endian numbers; once the bytes run out, every further
// read is 0.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    uint64_t u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }
    float f32() {
        const uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    double f64() {
        const uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    // A double: one of the awkward ones (a selector byte below 160) or any bit pattern.
    double anyDouble() {
        static const double kSpecial[] = {0.0,  -0.0,     0.5,       1.0,      -1.0,     1e-310,  1e300,
                                          -1e300, INFINITY, -INFINITY, NAN,      44100.0,  8000.0,  192000.0,
                                          1e-50, 1.0000001, -1e-9,    16.999,   3.4e38,   4e38};
        const uint8_t kind = u8();
        if (kind < 160) return kSpecial[kind % (sizeof(kSpecial) / sizeof(kSpecial[0]))];
        return f64();
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Fills frames samples of a test signal; kind % 4 picks silence, tiny values, noise in -1..1 or
// raw float bits (NaN, infinities and huge values too). state is the generator's, never 0.
// Answers whether the signal stays within -1..1.
template <typename Sample>
bool fillSignal(Sample* out, std::size_t frames, uint8_t kind, uint32_t& state) {
    for (std::size_t i = 0; i < frames; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        Sample v = 0;
        switch (kind % 4) {
            case 0: v = 0; break;
            case 1: v = static_cast<Sample>(static_cast<double>(state) * 1e-33); break;
            case 2: v = static_cast<Sample>(static_cast<double>(state) / 2147483648.0 - 1.0); break;
            default: {
                float f;
                std::memcpy(&f, &state, 4);
                v = static_cast<Sample>(f);
            }
        }
        out[i] = v;
    }
    return kind % 4 != 3;
}

// Whether the first 12 of bytes (repeated when there are fewer) are three little-endian floats
// within 0..1: state that every format must load. What a format does with other values (NaN,
// out of range) is its rule to choose, so the fuzzers do not require those to load.
template <typename Bytes>
bool plainState(const Bytes& bytes) {
    if (bytes.empty()) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        uint32_t bits = 0;
        for (std::size_t b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(bytes[(4 * i + b) % bytes.size()]) << (8 * b);
        float v;
        std::memcpy(&v, &bits, 4);
        if (!(v >= 0.0f && v <= 1.0f)) return false;
    }
    return true;
}

// The bytes a state stream holds: up to 39, mostly whole floats of the kinds the parameters
// meet, sometimes any bytes. Answers true for a stream that never ends (its few bytes repeat).
inline bool readStreamBytes(Input& in, std::vector<unsigned char>& bytes) {
    const uint8_t length = in.u8();
    const bool endless = length >= 250;
    const std::size_t count = endless ? 1 + length % 4 : length % 40;
    for (std::size_t i = 0; i < count; ++i) {
        if ((length & 1) != 0 && i % 4 == 0 && i + 4 <= count) {
            const float v = static_cast<float>(in.anyDouble());
            unsigned char b[4];
            std::memcpy(b, &v, 4);
            bytes.insert(bytes.end(), b, b + 4);
            i += 3;
        } else {
            bytes.push_back(in.u8());
        }
    }
    return endless;
}

// Stops the run: a finding, named by the line of the check that made it.
[[noreturn]] inline void finding(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    std::fprintf(stderr, "finding: the check at %s:%d failed\n", file, line);
    __builtin_trap();
}

}  // namespace halvenor::fuzz

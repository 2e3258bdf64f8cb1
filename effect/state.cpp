/*
 * Turns the parameter values into saved bytes and back; saving copies the bits as they are, and
 * only loading filters them through restoredValue.
 */
#include "state.h"

#include <cstring>

#include "rules.h"

namespace halvenor {

namespace {

void writeFloatLE(unsigned char* out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    // Shifts give the same order on any machine: 0.5f is 0x3F000000 and becomes 00 00 00 3F.
    out[0] = static_cast<unsigned char>(bits & 0xFFu);
    out[1] = static_cast<unsigned char>((bits >> 8) & 0xFFu);
    out[2] = static_cast<unsigned char>((bits >> 16) & 0xFFu);
    out[3] = static_cast<unsigned char>((bits >> 24) & 0xFFu);
}

float readFloatLE(const unsigned char* in) {
    // Widening before the shift keeps a top byte of 0x80 or more out of int's sign bit.
    const uint32_t bits = static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
                          (static_cast<uint32_t>(in[2]) << 16) |
                          (static_cast<uint32_t>(in[3]) << 24);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

void encodeState(const ParameterValues& values, unsigned char out[kStateSize]) {
    for (int32_t i = 0; i < kNumParameters; ++i) writeFloatLE(out + 4 * i, values.value[i]);
}

bool decodeState(const void* data, std::size_t size, ParameterValues* values) {
    if (data == nullptr || values == nullptr || size < static_cast<std::size_t>(kStateSize))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The size check covers kStateSize bytes but this loop reads 4 * kNumParameters, so both
    // constants must change together.
    for (int32_t i = 0; i < kNumParameters; ++i)
        values->value[i] = restoredValue(i, readFloatLE(bytes + 4 * i));
    return true;
}

}  // namespace halvenor

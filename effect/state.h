// The effect's whole persistent state: the three parameter values as 12 bytes, little-endian
// 32-bit floats in parameter order, with no header. Every format saves and loads these bytes,
// so state moves between formats and builds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parameters.h"

namespace halvenor {

constexpr int32_t kStateSize = 12;

struct ParameterValues {
    float value[kNumParameters];
};

// Writes the values unchanged (values outside 0..1 and NaNs too).
void encodeState(const ParameterValues& values, unsigned char out[kStateSize]);

// Reads the first 12 bytes and takes each value by restoredValue (rules.h): limited to 0..1, a
// NaN as the default, -0.0 unchanged; bytes after the 12th are ignored. False, with values
// untouched and nothing read, for a null pointer or fewer than 12 bytes.
bool decodeState(const void* data, std::size_t size, ParameterValues* values);

}  // namespace halvenor

/*
 * Converts three floats to a fixed byte layout and back, using shifts so that the result does not
 * depend on the machine's byte order.
 */
#include "chunk.h"

#include <cstdint>
#include <cstring>

namespace halvenor::support {

std::vector<unsigned char> chunkOf(float select, float reso, float depth) {
    std::vector<unsigned char> out;
    for (float v : {select, reso, depth}) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // Lowest byte first: 1.0f has the bits 0x3F800000 and becomes 00 00 80 3f.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    }
    return out;
}

float chunkValue(const std::vector<unsigned char>& chunk, int index) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(chunk[4 * index + i]) << (8 * i);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

}  // namespace halvenor::support

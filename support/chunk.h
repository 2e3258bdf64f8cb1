// The plug-in's state bytes as a host sees them: Select, Reso and Depth as little-endian
// floats, twelve bytes. Written here from the host's side, apart from the effect's own code.
#pragma once

#include <vector>

namespace halvenor::support {

std::vector<unsigned char> chunkOf(float select, float reso, float depth);
// Value index (0..2) of a chunk of at least twelve bytes.
float chunkValue(const std::vector<unsigned char>& chunk, int index);

}  // namespace halvenor::support

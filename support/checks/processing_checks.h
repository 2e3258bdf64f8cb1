// The output must not depend on how a host cuts the signal into blocks, nor on whether it
// passes the inputs as the outputs. The validator runs this at many rates and block sizes; the
// plug-in tests at a few.
#pragma once

#include <cstddef>
#include <vector>

#include "plugin_driving.h"

namespace halvenor::support::checks {

struct ProcessingRun {
    float rate;
    float select, reso, depth;
    uint64_t seed;                        // of the input noise and of the irregular cuts
    std::vector<std::size_t> blockSizes;  // each announced with effSetBlockSize
    std::size_t blocksPerSize;
};

// Instances made with matched seeds (createMatched) render the same noise: one whole block
// (the reference, which must be finite without subnormals), then for each block size
// blocksPerSize blocks in separate buffers and in place, then irregular cuts with empty and
// one-frame blocks among them, in place or not at random. Everything must equal the
// reference bit for bit. compared counts the runs compared.
template <typename Sample>
void checkBlockInvariance(VstPluginMainProc entry, const ProcessingRun& run, Reasons& why,
                          std::size_t& compared);

}  // namespace halvenor::support::checks

// The output pass for two frames per register, compiled for AVX2 (and nothing more: no FMA, so
// every product is rounded on its own as in the one-frame pass). The block loop calls it only
// where the CPU has AVX2.
#include "output_pass.h"
#include "wide_lanes.h"

namespace halvenor {

void wideOutputFrames(const ChunkBuffers& c, int32_t end, const BlockSetup& setup, float* left,
                      float* right) {
    outputFrames(c, 0, end, outputValuesOf<lanes::StereoFrames>(setup), left, right);
}

void wideOutputFrames(const ChunkBuffers& c, int32_t end, const BlockSetup& setup, double* left,
                      double* right) {
    outputFrames(c, 0, end, outputValuesOf<lanes::StereoFrames>(setup), left, right);
}

}  // namespace halvenor

// The main of the engine and model tests. CTest runs each of them twice, once per output pass:
//
//   --output-pass=one-frame   the one-frame (SSE2) pass on every CPU
//   --output-pass=wide        the two-frame (AVX2) pass; exits with kSkipped where the CPU
//                             has no AVX2 or the engine was built with HALVENOR_WIDE_OUTPUT=OFF
//
// Without the option the engine keeps the pass it chose for this CPU.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "resonator.h"

namespace {
constexpr int kSkipped = 77;  // CTest's SKIP_RETURN_CODE for these tests
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--output-pass=one-frame") == 0) {
            halvenor::useWideOutput(false);
        } else if (std::strcmp(argv[i], "--output-pass=wide") == 0) {
            if (!halvenor::wideOutputAvailable()) {
                std::printf("no wide output pass (no AVX2, or built without it): not tested\n");
                return kSkipped;
            }
            halvenor::useWideOutput(true);
        } else {
            std::fprintf(stderr, "unknown argument %s (--output-pass=one-frame|wide)\n", argv[i]);
            return 2;
        }
    }
    std::printf("output pass: %s\n", halvenor::wideOutputInUse() ? "wide" : "one-frame");
    return RUN_ALL_TESTS();
}

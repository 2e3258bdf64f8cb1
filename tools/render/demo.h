// A built-in test signal that shows the resonator off: clicks, plucks and decaying noise
// bursts, some in both channels, some left or right only, some quiet, with silence between
// and after them so the resonance can be heard ringing out.
#pragma once

#include <vector>

namespace halvenor::render {

constexpr int kDemoSampleRate = 44100;
constexpr double kDemoSeconds = 5.0;

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
};

// Deterministic: the same samples on every call.
StereoSignal makeDemoSignal();

}  // namespace halvenor::render

// A built-in test signal that shows the resonator off: clicks, plucks and decaying noise
// bursts, some in both channels, some left or right only, some quiet, with silence between
// and after them so the resonance can be heard ringing out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "samples.h"

namespace halvenor::render {

constexpr int kDemoSampleRate = 44100;
constexpr double kDemoSeconds = 5.0;

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
};

// Deterministic: the same samples on every call.
StereoSignal makeDemoSignal();

// The demo signal as a source of interleaved stereo frames, so that it is rendered through the
// same path as a file.
class DemoSource : public SampleSource {
public:
    DemoSource();
    const std::string& name() const override { return name_; }
    int channels() const override { return 2; }
    int sampleRate() const override { return kDemoSampleRate; }
    int64_t frames() const override { return static_cast<int64_t>(signal_.left.size()); }
    int64_t read(float* interleaved, int64_t frames) override;
    int64_t read(double* interleaved, int64_t frames) override;

private:
    template <class Sample>
    int64_t readAs(Sample* interleaved, int64_t frames);

    std::string name_ = "the demo signal";
    StereoSignal signal_;
    int64_t position_ = 0;
};

}  // namespace halvenor::render

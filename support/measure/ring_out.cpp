#include "ring_out.h"

#include <cmath>
#include <memory>
#include <vector>

#include "effect.h"

namespace halvenor::tail_model {

namespace {

// The same draws for both instances.
int fixedDraw() { return 12345; }

}  // namespace

void measureRingOut(const RingOutCase& c, const double* thresholds, int count, int64_t* frames,
                    int64_t maxFrames) {
    auto excited = std::make_unique<Effect>(fixedDraw);
    auto quiet = std::make_unique<Effect>(fixedDraw);
    for (Effect* e : {excited.get(), quiet.get()}) {
        e->setSampleRate(c.sampleRate);
        e->setParameter(kParamSelect, c.select);
        e->setParameter(kParamReso, c.reso);
        e->setParameter(kParamDepth, c.depth);
    }
    double smallest = thresholds[0];
    for (int i = 1; i < count; ++i) smallest = std::fmin(smallest, thresholds[i]);

    constexpr int32_t kBlock = 4096;
    // One input channel feeds both sides; each instance has its own two outputs.
    std::vector<double> inA(kBlock, 0.0), inB(kBlock, 0.0), outA(kBlock), outB(kBlock);
    std::vector<double> outARight(kBlock), outBRight(kBlock);
    const double* insA[2] = {inA.data(), inA.data()};
    const double* insB[2] = {inB.data(), inB.data()};
    double* outsA[2] = {outA.data(), outARight.data()};
    double* outsB[2] = {outB.data(), outBRight.data()};

    // |response| per frame, the larger of the two channels.
    std::vector<double> magnitude;
    // The response is done once a long stretch stays far below the smallest threshold: what
    // follows is then orders of magnitude smaller still (it decays at least as fast).
    const int64_t quietStretch = 1 << 16;
    int64_t quietSince = 0;
    for (int64_t done = 0; done < maxFrames; done += kBlock) {
        inA[0] = done == 0 ? 1.0 : 0.0;
        excited->process(insA, outsA, kBlock);
        quiet->process(insB, outsB, kBlock);
        for (int32_t i = 0; i < kBlock; ++i) {
            const double m = std::fmax(std::fabs(outA[i] - outB[i]), std::fabs(outARight[i] - outBRight[i]));
            magnitude.push_back(m);
            if (m > smallest * 1e-9) quietSince = done + i + 1;
        }
        if (static_cast<int64_t>(magnitude.size()) - quietSince > quietStretch) break;
    }
    const bool finished = static_cast<int64_t>(magnitude.size()) - quietSince > quietStretch;
    for (int k = 0; k < count; ++k) frames[k] = finished ? 0 : -1;
    if (!finished) return;
    // From the end: the first frame from which the rest sums below each threshold.
    double rest = 0.0;
    std::vector<bool> found(static_cast<std::size_t>(count), false);
    for (int64_t n = static_cast<int64_t>(magnitude.size()) - 1; n >= 0; --n) {
        rest += magnitude[static_cast<std::size_t>(n)];
        for (int k = 0; k < count; ++k) {
            if (!found[k] && rest >= thresholds[k]) {
                frames[k] = n + 1;
                found[k] = true;
            }
        }
    }
}

}  // namespace halvenor::tail_model

// halvenor-tail-measure: measures the ring-out of every body over a grid of loop gains (both
// signs of the feedback) and thresholds, and prints, per body, the log2 amplitude constant the
// tail model (effect/tail.h) needs so that its bound covers every measured case, plus the margin.
//
//   halvenor-tail-measure            the table for effect/tail.cpp, with the worst cases
#include <cmath>
#include <cstdio>
#include <vector>

#include "parameters.h"
#include "ring_out.h"
#include "tail.h"

using namespace halvenor;

namespace {

// The Reso value whose feedback gain is g: 1 - (1 - reso)^2 = g / 0.0336.
float resoForGain(double g) { return static_cast<float>(1.0 - std::sqrt(1.0 - g / 0.0336)); }

}  // namespace

int main() {
    // Loop gains 16 |g|: the positive side ends at Reso 1 (0.5376); beyond, only Reso values
    // outside 0..1 reach, with negative feedback.
    const std::vector<double> positive = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.5376};
    const std::vector<double> negative = {0.1, 0.3, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.98, 0.99};
    // Thresholds as multiples of the limit: the same as the limit with wet gains of 1e-6 to 100.
    const double scales[] = {0.01, 0.1, 1.0, 10.0, 100.0, 1e4, 1e6};
    constexpr int kScales = sizeof scales / sizeof scales[0];
    // The margin on top of the largest need: a factor of 4 in amplitude.
    const double marginBits = 2.0;

    std::printf("// body: cycle transit needed-log2A (worst case: loop gain, sign, threshold scale)\n");
    double table[17];
    for (int32_t body = 0; body < 17; ++body) {
        tail_model::BodyModel model = tail_model::bodyModel(body);
        double need = -1e9;
        double worstGain = 0.0, worstScale = 0.0;
        int worstSign = 0;
        for (int sign = 1; sign >= -1; sign -= 2) {
            for (double loop : sign > 0 ? positive : negative) {
                tail_model::RingOutCase c{};  // the case measured
                c.select = selectForBody(body);
                c.reso = resoForGain(sign * loop / 16.0);
                c.depth = 1.0f;
                c.sampleRate = 44100.0f;
                double thresholds[kScales];
                for (int k = 0; k < kScales; ++k) thresholds[k] = tail_model::kLimit * scales[k];
                int64_t frames[kScales];
                tail_model::measureRingOut(c, thresholds, kScales, frames);
                if (sign < 0 || loop == 0.5376) {
                    ParameterValues values{{c.select, c.reso, c.depth}};
                    std::printf("//   loop %+.4f: measured %9lld frames, bound %9u (x%.2f)\n", sign * loop,
                                static_cast<long long>(frames[2]), tailFrames(values, 44100.0),
                                tailFrames(values, 44100.0) / static_cast<double>(frames[2]));
                }
                for (int k = 0; k < kScales; ++k) {
                    if (frames[k] < 0) {
                        std::printf("body %d loop %g: no end measured\n", body, loop);
                        return 1;
                    }
                    // Steps at 44.1 kHz: one every two frames; the bound adds one step for
                    // the phase, so it must reach steps - 1.
                    const double steps = std::ceil(frames[k] / 2.0) - 1.0;
                    double needed;
                    if (steps <= model.transitSteps) {
                        needed = -1e9;
                    } else if (loop == 0.0) {
                        std::printf("body %d: a response longer than the transit without feedback\n", body);
                        return 1;
                    } else {
                        // transit + cycle * (log2(limit / wet) - log2A) / log2(loop) >= steps
                        // transit + cycle * (log2(threshold) - log2A - log2(sum)) / log2(loop) >= steps: a
                        // threshold of limit * s is the limit with a wet gain of 1 / s.
                        needed = std::log2(thresholds[k]) - tail_model::log2SumFactor(model, loop) -
                                 (steps - model.transitSteps) * std::log2(loop) / model.cycleSteps;
                    }
                    if (needed > need) {
                        need = needed;
                        worstGain = loop;
                        worstSign = sign;
                        worstScale = scales[k];
                    }
                }
            }
        }
        table[body] = std::ceil((need + marginBits) * 4.0) / 4.0;
        std::printf("// %2d: %6.0f %6.0f %8.3f (%g, %+d, %g)\n", body, model.cycleSteps, model.transitSteps, need,
                    worstGain, worstSign, worstScale);
    }
    std::printf("constexpr double kLog2Amplitude[kNumBodies] = {\n   ");
    for (double v : table) std::printf(" %.2f,", v);
    std::printf("\n};\n");
    return 0;
}

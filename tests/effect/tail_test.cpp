// The tail bound against the measured ring-out of the engine: never shorter, and not more than
// about twice as long, over bodies, feedback inside and outside 0..1, wet shares and rates; and
// its answers where there is nothing to bound.
#include <gtest/gtest.h>

#include <cmath>

#include "parameters.h"
#include "ring_out.h"
#include "tail.h"

using namespace halvenor;

namespace {

struct Case {
    float select, reso, depth, rate;
};

TEST(TailBound, BoundsTheMeasuredRingOut) {
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 44100.0f},   // the defaults
        {0.0f, 1.0f, 1.0f, 44100.0f},   // body 0, the most feedback in range
        {selectForBody(2), 1.0f, 1.0f, 48000.0f},
        {selectForBody(15), 0.8f, 0.3f, 44100.0f},
        {1.0f, 0.0f, 1.0f, 44100.0f},   // no feedback: the transit alone
        {0.3f, 0.9f, 0.9f, 96000.0f},   // a step every three frames
        {0.7f, 1.0f, 1.0f, 192000.0f},  // every five
        {0.9f, 0.6f, 1.0f, 22050.0f},
        {0.5f, -0.5f, 1.0f, 44100.0f},  // Reso outside 0..1: negative feedback that still decays
        {0.2f, 2.6f, 1.0f, 44100.0f},
        {0.5f, 0.7f, -1.0f, 44100.0f},  // a wet gain of -3
        {1.5f, 0.9f, 1.5f, 44100.0f},   // Select past the bodies: the fallback body
        {0.45f, 0.99f, 1e-4f, 44100.0f},  // a tiny wet share
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "select " << c.select << " reso " << c.reso << " depth " << c.depth
                                        << " rate " << c.rate);
        const double limit = tail_model::kLimit;
        int64_t measured = -1;
        tail_model::measureRingOut({c.select, c.reso, c.depth, c.rate}, &limit, 1, &measured);
        ASSERT_GE(measured, 0);
        const uint32_t bound = tailFrames(ParameterValues{{c.select, c.reso, c.depth}}, c.rate);
        EXPECT_GE(static_cast<int64_t>(bound), measured);
        EXPECT_LE(static_cast<double>(bound), 2.5 * static_cast<double>(measured) + 64.0);
    }
}

TEST(TailBound, GrowsWithTheFeedbackAndTheRate) {
    for (int32_t body = 0; body < 17; ++body) {
        uint32_t last = 0;
        for (float reso = 0.0f; reso <= 1.0f; reso += 0.125f) {
            const uint32_t now = tailFrames(ParameterValues{{selectForBody(body), reso, 1.0f}}, 44100.0);
            EXPECT_GE(now, last) << "body " << body << " reso " << reso;
            last = now;
        }
        const ParameterValues values{{selectForBody(body), 0.5f, 0.5f}};
        EXPECT_GT(tailFrames(values, 96000.0), tailFrames(values, 44100.0));
    }
}

TEST(TailBound, AnswersWhereThereIsNothingToBound) {
    // No wet share: the output is the input.
    EXPECT_EQ(tailFrames(ParameterValues{{0.5f, 1.0f, 0.0f}}, 44100.0), 0u);
    EXPECT_EQ(tailFrames(ParameterValues{{0.5f, 1.0f, 2.0f}}, 44100.0), 0u);
    // Feedback that keeps or gains energy, and values that are not numbers.
    for (const ParameterValues& v : {ParameterValues{{0.5f, 3.5f, 0.5f}}, ParameterValues{{0.5f, -2.0f, 0.5f}},
                                     ParameterValues{{0.5f, NAN, 0.5f}}, ParameterValues{{0.5f, 0.5f, NAN}},
                                     ParameterValues{{0.5f, INFINITY, 0.5f}}})
        EXPECT_EQ(tailFrames(v, 44100.0), UINT32_MAX);
    // Rates the engine takes anyway: a NaN or negative rate steps at the slowest pace.
    const ParameterValues defaults{{0.5f, 0.5f, 0.5f}};
    EXPECT_GT(tailFrames(defaults, NAN), tailFrames(defaults, 44100.0));
    EXPECT_EQ(tailFrames(defaults, -1.0), tailFrames(defaults, NAN));
    EXPECT_EQ(tailFrames(defaults, 1e300), tailFrames(defaults, INFINITY));
}

}  // namespace

// Noise generators: input guard, float dither and seeding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "resonator.h"
#include "stereo_lanes.h"

using namespace halvenor;

namespace {

using lanes::StereoNoise;

// The two lanes of a result.
struct Pair {
    double left, right;
};
Pair lanesOf(lanes::Stereo v) {
    double both[2];
    lanes::storePair(both, v);
    return {both[0], both[1]};
}
struct FloatPair {
    float left, right;
};
FloatPair lanesOf(lanes::StereoFloat v) {
    FloatPair p;
    lanes::storeFrame(&p.left, &p.right, v);
    return p;
}

// The float output as the block loop makes it: the noise advances for the sample, then its dither.
lanes::StereoFloat ditherNext(lanes::Stereo y, StereoNoise& noise) {
    // The generator is taken by reference, so the caller's copy keeps the new states and each call
    // in a loop dithers with a fresh draw.
    lanes::advance(noise);
    return lanes::dither(y, lanes::ditherNoise(noise));
}

// Advances both generators once and gives their new states.
std::pair<uint32_t, uint32_t> advanced(uint32_t left, uint32_t right) {
    // Works on a generator built from the two plain states, so the caller's own generator stays
    // untouched and the result can serve as a prediction of its next step.
    StereoNoise n = lanes::noiseOf(left, right);
    lanes::advance(n);
    return {lanes::leftNoise(n), lanes::rightNoise(n)};
}

TEST(AdvanceNoiseTest, IsTheThirteenSeventeenFiveXorshiftInEachLane) {
    // 1 ^ 1<<13 = 8193; >>17 keeps it; ^ <<5 gives 8193 ^ 262176.
    EXPECT_EQ(advanced(1u, 0xFFFFFFFFu), std::make_pair(270369u, 253983u));
    // All ones: the 13-bit shift leaves 8191, >>17 adds nothing, and 8191 ^ 262112 gives 253983.
    // Zero maps to itself, so a lane that starts at 0 never leaves it.
    EXPECT_EQ(advanced(0xFFFFFFFFu, 0u), std::make_pair(253983u, 0u));
    EXPECT_EQ(advanced(0u, 1u), std::make_pair(0u, 270369u));
}

TEST(GuardTest, ReplacesOnlyMagnitudesBelowTheThresholdInEachLane) {
    // The right state is the largest 32-bit value, which makes noiseR the largest replacement
    // there can be.
    const uint32_t sL = 123456789u, sR = 4294967295u;
    const double noiseL = 123456789.0 * 1.18e-17, noiseR = 4294967295.0 * 1.18e-17;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        bool replaced;
    } cases[] = {
        {0.0, true},
        {-0.0, true},
        {5e-324, true},
        {-1e-30, true},
        {std::nextafter(1.18e-23, 0.0), true},
        {-std::nextafter(1.18e-23, 0.0), true},
        {1.18e-23, false},
        {-1.18e-23, false},
        // The float nearest 1.18e-23 lies below the threshold, so a float input never passes it.
        {static_cast<double>(1.18e-23f), true},
        {1e-20, false},
        {0.5, false},
        {-1.0, false},
        {inf, false},
        {-inf, false},
    };
    const size_t n = sizeof cases / sizeof cases[0];
    const StereoNoise noise = lanes::noiseOf(sL, sR);
    for (size_t i = 0; i < n; ++i) {
        const auto& left = cases[i];
        // The shift by 5 within 14 cases puts every case in both lanes and often pairs a replaced
        // sample with a kept one, so a decision shared between lanes would fail.
        const auto& right = cases[(i + 5) % n];
        const Pair out = lanesOf(lanes::guard(lanes::stereo(left.x, right.x), noise));
        EXPECT_EQ(out.left, left.replaced ? noiseL : left.x) << left.x;
        EXPECT_EQ(out.right, right.replaced ? noiseR : right.x) << right.x;
    }
    // NaN gets its own check because it never compares equal to itself, so EXPECT_EQ in the loop
    // could not confirm that it passed through.
    const Pair passed = lanesOf(lanes::guard(lanes::stereo(nan, 0.0), noise));
    EXPECT_TRUE(std::isnan(passed.left));
    // Replacements stay positive and tiny for every state.
    EXPECT_EQ(passed.right, noiseR);
    // 4294967295 * 1.18e-17 is about 5.068e-8, just under this limit.
    EXPECT_LT(passed.right, 5.07e-8);
}

// The dither scale is 2^(e + 62) for the frexp exponent e of the float-rounded sample; zero,
// the infinities and NaN take 2^62.
TEST(DitherScaleTest, IsTwoToTheFloatExponentPlus62) {
    std::vector<float> values = {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::max()};
    // Runs from the smallest subnormal, 2^-149, to the largest power of two a float holds.
    for (int e = -149; e <= 127; ++e) {
        const float p = std::ldexp(1.0f, e);
        values.push_back(p);
        // The neighbour just below a power of two has the next lower exponent: 1.0 is 0.5 * 2^1
        // and expects 2^63, while the float below it expects 2^62. At e = -149 the neighbour is
        // zero, which joins the special cases.
        values.push_back(-std::nextafter(p, 0.0f));
        values.push_back(p * 1.75f);
    }
    auto expected = [](float v) {
        if (v == 0.0f || !std::isfinite(v)) return 0x1.0p62;
        int e = 0;
        std::frexp(static_cast<double>(v), &e);
        return std::ldexp(1.0, e + 62);
    };
    for (size_t i = 0; i < values.size(); ++i) {
        // Pairing each value with its mirror from the end of the list tests every value in both
        // lanes, mostly beside one of a very different size.
        const float left = values[i], right = values[values.size() - 1 - i];
        const Pair scale = lanesOf(lanes::ditherScale(lanes::stereo(left, right)));
        ASSERT_EQ(scale.left, expected(left)) << left;
        ASSERT_EQ(scale.right, expected(right)) << right;
    }
}

// Spacing of floats whose frexp exponent is e: 2^(e - 24), and 2^-149 among subnormals.
double floatSpacing(double y) {
    int e = 0;
    // Rounds to float first, so a double that rounds up to a power of two gets the spacing of that
    // power. Zero gives e = 0 and so 2^-24; 1e-40 gives e = -132, where the 2^-149 floor takes
    // over.
    std::frexp(static_cast<double>(static_cast<float>(y)), &e);
    return std::fmax(std::ldexp(1.0, e - 24), std::ldexp(1.0, -149));
}

TEST(DitherTest, StaysWithinOneFloatStepAndAdvancesOnceInEachLane) {
    const double values[] = {0.0, 1e-3, -0.3, 0.5, 0.999999, 1.0, -1.0, 3.7, 1e-30, 1e-40, -123456.7, 1e30};
    const size_t n = sizeof values / sizeof values[0];
    StereoNoise noise = lanes::noiseOf(0xDEADBEEFu, 0x12345678u);
    for (size_t i = 0; i < n; ++i) {
        const double left = values[i], right = values[(i + 4) % n];
        for (int k = 0; k < 2000; ++k) {
            // Must be computed before ditherNext, which changes the states it starts from.
            const auto next = advanced(lanes::leftNoise(noise), lanes::rightNoise(noise));
            const FloatPair out = lanesOf(ditherNext(lanes::stereo(left, right), noise));
            ASSERT_EQ(lanes::leftNoise(noise), next.first);
            ASSERT_EQ(lanes::rightNoise(noise), next.second);
            // Noise below 0.914 steps, then rounding.
            ASSERT_LE(std::fabs(out.left - left), floatSpacing(left) * 1.42) << left;
            // 0.914 steps of noise plus at most half a step of rounding make 1.414, just inside
            // 1.42.
            ASSERT_LE(std::fabs(out.right - right), floatSpacing(right) * 1.42) << right;
        }
    }
}

TEST(DitherTest, ZeroTakesTheScaleOfSamplesNearOne) {
    StereoNoise noise = lanes::noiseOf(1u, 7u);
    double largest = 0.0;
    for (int k = 0; k < 100000; ++k) {
        const FloatPair out = lanesOf(ditherNext(lanes::zero(), noise));
        largest = std::fmax(largest, std::fmax(std::fabs(out.left), std::fabs(out.right)));
    }
    // The lower bound shows that silence really receives noise and is not passed through as zero.
    EXPECT_GT(largest, 1e-8);
    EXPECT_LT(largest, 5.45e-8);  // 0.914 of the spacing 2^-24
}

TEST(DitherTest, NoiseIsCentredAndUniform) {
    // Around 0.75 the float spacing is 2^-24; the noise spans about +-0.914 of it.
    StereoNoise noise = lanes::noiseOf(99u, 0xCAFEF00Du);
    int below[2] = {0, 0}, above[2] = {0, 0}, same = 0;
    const double y = 0.75 + 0.5 * std::ldexp(1.0, -24);  // halfway between two floats
    for (int k = 0; k < 100000; ++k) {
        const FloatPair out = lanesOf(ditherNext(lanes::both(y), noise));
        for (int lane = 0; lane < 2; ++lane) {
            const float v = lane == 0 ? out.left : out.right;
            // The float is widened to double for the comparison. No float equals y, so each output
            // must land on one side and the count of equal ones stays 0.
            if (v < y) ++below[lane];
            else if (v > y) ++above[lane];
            else ++same;
        }
    }
    EXPECT_EQ(same, 0);
    for (int lane = 0; lane < 2; ++lane) {
        // With 100000 draws the standard deviation of this share is about 0.0016, so 0.01 leaves
        // some six deviations.
        EXPECT_NEAR(below[lane] / 100000.0, 0.5, 0.01) << lane;
        EXPECT_NEAR(above[lane] / 100000.0, 0.5, 0.01) << lane;
    }
}

TEST(DitherTest, NonFiniteSamplesStayNonFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    StereoNoise noise = lanes::noiseOf(12345u, 54321u);
    const double infinity = std::numeric_limits<double>::infinity();
    // -1e300 is finite as a double but far beyond the float range, so the conversion to float
    // turns it into minus infinity.
    const FloatPair a = lanesOf(ditherNext(lanes::stereo(infinity, -1e300), noise));
    EXPECT_EQ(a.left, inf);
    EXPECT_EQ(a.right, -inf);
    // The finite left sample shows that a NaN in one lane does not spread to the other.
    const FloatPair b = lanesOf(ditherNext(lanes::stereo(0.25, std::nan("")), noise));
    EXPECT_NEAR(b.left, 0.25, 1e-7);
    EXPECT_TRUE(std::isnan(b.right));
}

// A scripted source of draws. The members are static because draw is passed as a plain function
// with no object. Set values and reset next before each use; next then counts the draws taken. The
// script must hold at least as many values as the seeding consumes, since draw does not check the
// index.
struct DrawSequence {
    static std::vector<int> values;
    static size_t next;
    static int draw() { return values[next++]; }
};
std::vector<int> DrawSequence::values;
size_t DrawSequence::next = 0;

TEST(SeedNoiseTest, MapsADrawToItsNegationModulo2To32AndRejectsZero) {
    const struct {
        std::vector<int> draws;
        uint32_t seed;
        size_t consumed;
    } cases[] = {
        {{41}, 4294967255u, 1},
        {{1}, 4294967295u, 1},
        {{32767}, 4294934529u, 1},
        {{0, 0, 5}, 4294967291u, 3},
        {{1804289383}, 2490677913u, 1},
    };
    for (const auto& c : cases) {
        DrawSequence::values = c.draws;
        DrawSequence::next = 0;
        uint32_t s = 0;
        seedNoise(s, DrawSequence::draw);
        EXPECT_EQ(s, c.seed);
        EXPECT_EQ(DrawSequence::next, c.consumed);
    }
}

TEST(SeedNoiseTest, SeededStateDrawsLeftThenRight) {
    DrawSequence::values = {41, 18467, 6334};
    DrawSequence::next = 0;
    ResonatorState state;
    initStateSeeded(state, DrawSequence::draw);
    // The first draw goes left, 2^32 - 41, and the second right, 2^32 - 18467. The third value
    // stays unused, which the count of 2 confirms.
    EXPECT_EQ(state.ditherStateL, 4294967255u);
    EXPECT_EQ(state.ditherStateR, 4294948829u);
    EXPECT_EQ(DrawSequence::next, 2u);
    EXPECT_EQ(state.activeBody, -1);
    EXPECT_EQ(state.stepPhase, 1.0);
}

}  // namespace

// Noise generators: input guard, float dither and seeding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "resonator.h"

using namespace halvenor;

namespace {

TEST(AdvanceNoiseTest, IsTheThirteenSeventeenFiveXorshift) {
    uint32_t s = 1;
    advanceNoise(s);
    EXPECT_EQ(s, 270369u);  // 1 ^ 1<<13 = 8193; >>17 keeps it; ^ <<5 gives 8193 ^ 262176
    uint32_t t = 0xFFFFFFFFu;
    advanceNoise(t);
    EXPECT_EQ(t, 253983u);
    uint32_t z = 0;
    advanceNoise(z);
    EXPECT_EQ(z, 0u);
}

TEST(GuardInputTest, ReplacesOnlyMagnitudesBelowTheThreshold) {
    const uint32_t s = 123456789u;
    const double noise = 123456789.0 * 1.18e-17;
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
    for (const auto& c : cases) {
        const double out = guardInput(c.x, s);
        if (c.replaced) {
            EXPECT_EQ(out, noise) << c.x;
        } else {
            EXPECT_EQ(out, c.x) << c.x;
        }
    }
    EXPECT_TRUE(std::isnan(guardInput(nan, s)));
    // Replacements stay positive and tiny for every state.
    EXPECT_EQ(guardInput(0.0, 0xFFFFFFFFu), 4294967295.0 * 1.18e-17);
    EXPECT_LT(guardInput(0.0, 0xFFFFFFFFu), 5.07e-8);
}

// Spacing of floats whose frexp exponent is e: 2^(e - 24), and 2^-149 among subnormals.
double floatSpacing(int exponent) { return std::fmax(std::ldexp(1.0, exponent - 24), std::ldexp(1.0, -149)); }

TEST(DitherToFloatTest, StaysWithinOneFloatStepAndAdvancesOnce) {
    const double values[] = {0.0, 1e-3, -0.3, 0.5, 0.999999, 1.0, -1.0, 3.7, 1e-30, 1e-40, -123456.7, 1e30};
    uint32_t s = 0xDEADBEEFu;
    for (double y : values) {
        for (int n = 0; n < 2000; ++n) {
            uint32_t expectedNext = s;
            advanceNoise(expectedNext);
            const float out = ditherToFloat(y, s);
            ASSERT_EQ(s, expectedNext);
            int e = 0;
            std::frexp(static_cast<double>(static_cast<float>(y)), &e);
            ASSERT_LE(std::fabs(static_cast<double>(out) - y), floatSpacing(e) * 1.42) << y;  // noise below 0.914 steps, then rounding
        }
    }
}

TEST(DitherToFloatTest, ZeroTakesTheScaleOfSamplesNearOne) {
    uint32_t s = 1;
    double largest = 0.0;
    for (int n = 0; n < 100000; ++n) largest = std::fmax(largest, std::fabs(ditherToFloat(0.0, s)));
    EXPECT_GT(largest, 1e-8);
    EXPECT_LT(largest, 5.45e-8);  // 0.914 of the spacing 2^-24
}

TEST(DitherToFloatTest, NoiseIsCentredAndUniform) {
    // Around 0.75 the float spacing is 2^-24; the noise spans about +-0.914 of it.
    uint32_t s = 99;
    int below = 0, above = 0, same = 0;
    const double y = 0.75 + 0.5 * std::ldexp(1.0, -24);  // halfway between two floats
    for (int n = 0; n < 100000; ++n) {
        const float out = ditherToFloat(y, s);
        if (out < y) ++below;
        else if (out > y) ++above;
        else ++same;
    }
    EXPECT_EQ(same, 0);
    EXPECT_NEAR(below / 100000.0, 0.5, 0.01);
    EXPECT_NEAR(above / 100000.0, 0.5, 0.01);
}

TEST(DitherToFloatTest, NonFiniteSamplesStayNonFinite) {
    uint32_t s = 12345;
    EXPECT_EQ(ditherToFloat(std::numeric_limits<double>::infinity(), s),
              std::numeric_limits<float>::infinity());
    EXPECT_EQ(ditherToFloat(-1e300, s), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(ditherToFloat(std::nan(""), s)));
}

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
    EXPECT_EQ(state.ditherStateL, 4294967255u);
    EXPECT_EQ(state.ditherStateR, 4294948829u);
    EXPECT_EQ(DrawSequence::next, 2u);
    EXPECT_EQ(state.activeBody, -1);
    EXPECT_EQ(state.stepPhase, 1.0);
}

}  // namespace

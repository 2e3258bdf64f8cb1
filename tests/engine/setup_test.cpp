// Per-block values derived from the rate and the control values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "resonator.h"

using namespace halvenor;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The phase increment has no field because the test derives it as 1 / rateMultiple.
struct RateCase {
    float rate;
    int32_t rateMultiple;
    double interpScale;
};

class RateTest : public ::testing::TestWithParam<RateCase> {};

// The multiple is how many whole times 44100 fits into the rate, held between 1 and 10000: 96000
// gives 2, 8000 gives 1 and 440000000 gives 9977. Negative rates, -0.0 and NaN all take the upper
// limit, while +0.0 takes 1.
TEST_P(RateTest, GivesStepMultipleAndInterpolationScale) {
    const RateCase c = GetParam();
    const BlockSetup b = makeBlockSetup(c.rate, 0.5f, 0.5f);
    EXPECT_EQ(b.rateMultiple, c.rateMultiple) << "rate " << c.rate;
    EXPECT_EQ(b.phaseIncrement, 1.0 / c.rateMultiple);
    // The comparison is exact, so the order of operations counts. For m = 2 the formula rounds to
    // a value ending in 6, one bit above the double nearest 2/3, so the shorter m / (m + 1) would
    // fail. Hexfloat output makes such a difference visible.
    EXPECT_EQ(b.interpScale, c.interpScale) << std::hexfloat << b.interpScale;
}

// interpScale pinned to the last bit: 1 - (m / (m + 1)) * (1 / m).
INSTANTIATE_TEST_SUITE_P(
    Rates, RateTest,
    ::testing::Values(RateCase{0.0f, 1, 0.5}, RateCase{8000.0f, 1, 0.5},
                      RateCase{22050.0f, 1, 0.5}, RateCase{44100.0f, 1, 0.5},
                      RateCase{48000.0f, 1, 0.5}, RateCase{88200.0f, 2, 0x1.5555555555556p-1},
                      RateCase{96000.0f, 2, 0x1.5555555555556p-1},
                      RateCase{176400.0f, 4, 0x1.999999999999ap-1},
                      RateCase{192000.0f, 4, 0x1.999999999999ap-1},
                      RateCase{396900.0f, 9, 0x1.ccccccccccccdp-1},
                      RateCase{4410000.0f, 100, 1.0 - (100.0 / 101.0) * (1.0 / 100.0)},
                      RateCase{440000000.0f, 9977, 1.0 - (9977.0 / 9978.0) * (1.0 / 9977.0)},
                      RateCase{441000000.0f, 10000, 1.0 - (10000.0 / 10001.0) * (1.0 / 10000.0)},
                      RateCase{1e30f, 10000, 1.0 - (10000.0 / 10001.0) * (1.0 / 10000.0)},
                      RateCase{kInf, 10000, 1.0 - (10000.0 / 10001.0) * (1.0 / 10000.0)},
                      RateCase{-44100.0f, 10000, 1.0 - (10000.0 / 10001.0) * (1.0 / 10000.0)},
                      RateCase{-0.0f, 10000, 1.0 - (10000.0 / 10001.0) * (1.0 / 10000.0)},
                      RateCase{-kInf, 10000, 1.0 - (10000.0 / 10001.0) * (1.0 / 10000.0)},
                      RateCase{kNaN, 10000, 1.0 - (10000.0 / 10001.0) * (1.0 / 10000.0)},
                      RateCase{1e-30f, 1, 0.5}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return "case" + std::to_string(info.index); });

// Dividing by 44100 can round differently in the last bit from multiplying by the stored
// reciprocal, and the exact comparison admits only the product.
TEST(BlockSetupTest, RateScaleIsAMultiplicationByTheNearestDoubleToOneOver44100) {
    EXPECT_EQ(makeBlockSetup(96000.0f, 0.5f, 0.5f).rateScale, 96000.0 * 2.2675736961451248e-05);
    EXPECT_EQ(makeBlockSetup(44100.0f, 0.5f, 0.5f).rateScale, 44100.0 * 2.2675736961451248e-05);
}

struct GainCase {
    float value;
    double expected;
};

// The gain is (1 - (1 - v)^2) * 0.0336. For v = 0.5 that is 0.75 * 0.0336. Values outside 0 to 1
// are not clamped: 2 falls back to 0, and -1 gives 1 - 4 = -3 times the factor.
TEST(BlockSetupTest, FeedbackGainFollowsTheSquaredComplementOfReso) {
    const GainCase cases[] = {
        {0.0f, 0.0}, {0.5f, 0.75 * 0.0336}, {1.0f, 0.0336}, {2.0f, 0.0}, {-1.0f, -3.0 * 0.0336}};
    for (const GainCase& c : cases) {
        EXPECT_EQ(makeBlockSetup(44100.0f, c.value, 0.5f).feedbackGain, c.expected) << c.value;
    }
    // The decimal 0.0252 need not be the same double as the product 0.75 * 0.0336, so this check
    // allows a few units in the last place.
    EXPECT_DOUBLE_EQ(makeBlockSetup(44100.0f, 0.5f, 0.5f).feedbackGain, 0.0252);
    // A square is one multiplication: (1 - 0.1f)^2 via pow can differ in the last bit.
    const double c = 1.0 - static_cast<double>(0.1f);
    // The expected value widens 0.1f to double before subtracting, as the float differs from the
    // double 0.1.
    EXPECT_EQ(makeBlockSetup(44100.0f, 0.1f, 0.5f).feedbackGain, (1.0 - c * c) * 0.0336);
    EXPECT_TRUE(std::isnan(makeBlockSetup(44100.0f, kNaN, 0.5f).feedbackGain));
}

// Dry is (1 - depth)^2 and wet is 1 minus that, so the two sum to 1 even outside the normal range:
// depth 3 gives dry 4 and wet -3. These values are exact in binary, so plain equality works.
TEST(BlockSetupTest, WetAndDryGainsShareTheSquaredComplementOfDepth) {
    const struct {
        float depth;
        double wet;
        double dry;
    } cases[] = {{0.0f, 0.0, 1.0}, {0.5f, 0.75, 0.25}, {1.0f, 1.0, 0.0}, {3.0f, -3.0, 4.0}};
    for (const auto& c : cases) {
        const BlockSetup b = makeBlockSetup(44100.0f, 0.5f, c.depth);
        EXPECT_EQ(b.wetGain, c.wet) << c.depth;
        EXPECT_EQ(b.dryGain, c.dry) << c.depth;
    }
}

struct BodyCase {
    float select;
    int32_t body;
};

// Since the factor is just under 17, select 1.0 gives 16.999 and so body 16, not 17. Cutting
// toward zero keeps -0.05 (-0.85) at 0, while -0.07 (-1.19) gives -1. The index is not clamped, so
// callers can receive values outside 0 to 16.
TEST(BodyIndexTest, TruncatesSelectTimes16999) {
    const BodyCase cases[] = {
        {0.0f, 0},        {0.0588f, 0},    {0.0589f, 1},     {0.4706f, 7},  {0.4707f, 8},
        {0.5f, 8},        {0.94f, 15},     {0.9413f, 16},    {1.0f, 16},    {-0.0f, 0},
        {-0.05f, 0},      {-0.07f, -1},    {-0.5f, -8},      {1.5f, 25},    {1e8f, 1699899999},
        {1.3e8f, INT32_MIN}, {-1.3e8f, INT32_MIN}, {kInf, INT32_MIN}, {-kInf, INT32_MIN},
        {kNaN, INT32_MIN},
    };
    for (const BodyCase& c : cases) EXPECT_EQ(bodyIndexOf(c.select), c.body) << c.select;
}

TEST(BodyIndexTest, SweepOverZeroToOneVisitsEveryBodyInOrderAtItsStep) {
    int32_t previous = 0;
    for (int i = 0; i <= 1000000; ++i) {
        const float select = static_cast<float>(i / 1000000.0);
        // Each select is computed from i rather than by adding a step, so rounding errors do not
        // build up over the million steps.
        const int32_t body = bodyIndexOf(select);
        ASSERT_GE(body, previous) << select;
        ASSERT_LE(body, 16) << select;
        if (body != previous) {
            // Rising by exactly one at each change, together with the final check for 16, proves
            // that all 17 bodies are reached.
            ASSERT_EQ(body, previous + 1) << select;
            // Body k should begin at k / 16.999, so body 1 begins near 0.058827. The tolerance
            // equals the sweep's step.
            EXPECT_NEAR(select, body / 16.999, 1e-6) << body;
        }
        previous = body;
    }
    EXPECT_EQ(previous, 16);
}

// A plain C++ cast is undefined for values that do not fit, so the result for them is pinned here.
// INT32_MIN is also a genuine result: -2147483648.9 cuts to it, while -2147483649.0 is out of
// range and maps to it.
TEST(TruncateTest, CutsTowardZeroAndMapsTheUnrepresentableToInt32Min) {
    const struct {
        double x;
        int32_t expected;
    } cases[] = {
        {2147483647.9, INT32_MAX},  {-2147483648.9, INT32_MIN}, {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MIN}, {-7.9, -7},                 {7.9, 7},
        {-0.0, 0},                  {1e300, INT32_MIN},         {std::nan(""), INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(truncateToInt32(c.x), c.expected) << c.x;
}

}  // namespace

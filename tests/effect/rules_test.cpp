// The rules every format applies to what its host hands in (rules.h, rateToFloat), and the
// texts of values: each rule on its own, and the block entry's use of the engine-value rule.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effect.h"
#include "narrow.h"
#include "parameters.h"
#include "rules.h"
#include "state.h"
#include "value_text.h"

using namespace halvenor;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(Rules, IncomingValuesAreLimitedAndANaNIsNoValue) {
    struct Case {
        double in;
        bool taken;
        float stored;
    };
    const Case cases[] = {
        {0.25, true, 0.25f}, {0.1, true, 0.1f},   {1.0, true, 1.0f},    {0.0, true, 0.0f},
        {-0.0, true, -0.0f}, {1.5, true, 1.0f},   {-1.0, true, 0.0f},   {kInf, true, 1.0f},
        {-kInf, true, 0.0f}, {1e300, true, 1.0f}, {-1e300, true, 0.0f}, {kNaN, false, 0.0f},
        {-kNaN, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        float stored = 7.0f;
        double limited = 7.0;
        EXPECT_EQ(incomingToFloat(c.in, &stored), c.taken);
        EXPECT_EQ(limitIncoming(c.in, &limited), c.taken);
        EXPECT_EQ(bitsOf(stored), bitsOf(c.taken ? c.stored : 7.0f));
        if (c.taken) {
            EXPECT_EQ(static_cast<float>(limited), c.stored);
        }
    }
}

TEST(Rules, RestoredValuesAreLimitedAndANaNGivesTheDefault) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    };
    const Case cases[] = {{nan, 0.5f},   {-nan, 0.5f},  {inf, 1.0f},    {-inf, 0.0f},      {2.0f, 1.0f},
                          {-0.5f, 0.0f}, {0.3f, 0.3f},  {-0.0f, -0.0f}, {1e-45f, 1e-45f}, {1.0f, 1.0f}};
    for (int32_t index = 0; index < kNumParameters; ++index)
        for (const Case& c : cases)
            EXPECT_EQ(bitsOf(restoredValue(index, c.in)), bitsOf(c.out)) << index << " " << c.in;
    // The 12 bytes of a saved state with Reso = NaN.
    const unsigned char bytes[kStateSize] = {0, 0, 0, 0x3f, 0, 0, 0xc0, 0x7f, 0, 0, 0, 0x3f};
    ParameterValues values{};
    ASSERT_TRUE(decodeState(bytes, sizeof bytes, &values));
    for (float v : values.value) EXPECT_EQ(v, 0.5f);
}

TEST(Rules, RatesThatAreNoNormalPositiveFloatAreRefused) {
    struct Case {
        double rate;
        bool taken;
    };
    const Case cases[] = {
        {44100.0, true},
        {1.0, true},
        {static_cast<double>(FLT_MIN), true},
        {static_cast<double>(FLT_MAX), true},
        {std::nextafter(static_cast<double>(FLT_MIN), 0.0), false},  // would be a subnormal float
        {1e-40, false},
        {1e-50, false},  // would be 0 Hz
        {1e-300, false},
        {std::nextafter(static_cast<double>(FLT_MAX), kInf), false},
        {1e300, false},
        {0.0, false},
        {-0.0, false},
        {-44100.0, false},
        {kNaN, false},
        {kInf, false},
        {-kInf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        float out = -7.0f;
        EXPECT_EQ(rateToFloat(c.rate, &out), c.taken);
        if (c.taken) {
            EXPECT_EQ(out, static_cast<float>(c.rate));
            EXPECT_TRUE(std::isnormal(out));
        } else {
            EXPECT_EQ(out, -7.0f) << "untouched";
        }
    }
}

TEST(Rules, ABlockIsCutIntoPartsTheEngineTakes) {
    static_assert(kLongestPart <= static_cast<uint32_t>(INT32_MAX), "a part fits the engine's count");
    using Parts = std::vector<std::pair<uint32_t, uint32_t>>;
    auto partsOf = [](uint32_t frames, uint32_t longest) {
        Parts parts;
        inParts(frames, longest, [&](uint32_t at, uint32_t n) { parts.emplace_back(at, n); });
        return parts;
    };
    EXPECT_EQ(partsOf(0, 4), (Parts{{0, 0}}));
    EXPECT_EQ(partsOf(3, 4), (Parts{{0, 3}}));
    EXPECT_EQ(partsOf(8, 4), (Parts{{0, 4}, {4, 4}}));
    EXPECT_EQ(partsOf(10, 4), (Parts{{0, 4}, {4, 4}, {8, 2}}));
    EXPECT_EQ(partsOf(UINT32_MAX, kLongestPart),
              (Parts{{0, kLongestPart}, {kLongestPart, kLongestPart}, {2 * kLongestPart, kLongestPart},
                     {3 * kLongestPart, kLongestPart - 1}}));
}

// ---------------------------------------------------------------------------------------------
// Values the engine runs with

int draw() { return 12345; }

struct Output {
    std::vector<float> l, r;
};

// Runs blocks of 300 frames of a fixed input through fx, with the values set before each block
// (a NaN in the plan means "leave as it is").
Output render(Effect& fx, const std::vector<std::vector<float>>& plan) {
    Output out;
    uint32_t s = 11;
    for (const std::vector<float>& values : plan) {
        for (int32_t i = 0; i < kNumParameters; ++i) fx.setParameter(i, values[static_cast<std::size_t>(i)]);
        std::vector<float> l(300), r(300);
        for (std::size_t k = 0; k < l.size(); ++k) {
            s = s * 1664525u + 1013904223u;
            l[k] = static_cast<float>(static_cast<int32_t>(s) / 4294967296.0);
            r[k] = k % 40 == 0 ? 0.5f : -l[k];
        }
        const float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {l.data(), r.data()};
        fx.process(ins, outs, static_cast<int32_t>(l.size()));
        out.l.insert(out.l.end(), l.begin(), l.end());
        out.r.insert(out.r.end(), r.begin(), r.end());
    }
    return out;
}

bool finite(const Output& run) {
    for (const std::vector<float>* c : {&run.l, &run.r})
        for (float v : *c)
            if (!std::isfinite(v)) return false;
    return true;
}

// A stored NaN or infinity (VST 2.4 stores what its host sends) never reaches the engine: the
// engine runs on with that parameter's value of the previous block, 0.5 before the first one.
// The stored value itself stays as it was set. Finite values outside 0..1 are used as they are.
TEST(Rules, AValueThatIsNotFiniteRunsAsThePreviousBlocksValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<std::vector<float>> plan, same;
    };
    const Case cases[] = {
        {"reso nan, inf, -inf", {{0.3f, 0.9f, 0.8f}, {0.3f, nan, 0.8f}, {0.3f, inf, 0.8f}, {0.3f, -inf, 0.8f}},
         {{0.3f, 0.9f, 0.8f}, {0.3f, 0.9f, 0.8f}, {0.3f, 0.9f, 0.8f}, {0.3f, 0.9f, 0.8f}}},
        {"before the first block", {{nan, inf, -inf}, {0.7f, inf, 0.9f}}, {{0.5f, 0.5f, 0.5f}, {0.7f, 0.5f, 0.9f}}},
        {"select and depth", {{0.1f, 0.5f, 1.0f}, {nan, 0.5f, nan}, {0.9f, 0.5f, inf}},
         {{0.1f, 0.5f, 1.0f}, {0.1f, 0.5f, 1.0f}, {0.9f, 0.5f, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Effect fx(draw), reference(draw);
        const Output got = render(fx, c.plan), expected = render(reference, c.same);
        EXPECT_TRUE(finite(got));
        EXPECT_EQ(got.l, expected.l);
        EXPECT_EQ(got.r, expected.r);
        for (int32_t i = 0; i < kNumParameters; ++i)
            EXPECT_EQ(bitsOf(fx.parameter(i)), bitsOf(c.plan.back()[static_cast<std::size_t>(i)])) << "stored";
    }
    // A finite value outside 0..1 is not limited.
    Effect outside(draw), limited(draw);
    EXPECT_NE(render(outside, {{0.5f, 1.4f, 0.5f}}).l, render(limited, {{0.5f, 1.0f, 0.5f}}).l);
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string rounded(float v) {
    char text[kTextWidth + 1];
    std::memset(text, 'x', sizeof text);
    formatRounded(v, text, kTextWidth);
    return text;
}

std::string shownByFormats(int32_t index, double value) {
    char text[32];
    return valueText(index, value, text, sizeof text) ? std::string(text) : std::string("<false>");
}

TEST(Rules, RoundedTextsShowTheNearestSixDecimals) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.7f, "0.700000"},       {0.005f, "0.005000"},     {0.1f, "0.100000"},       {0.94f, "0.940000"},
        {0.0f, "0.000000"},       {-0.0f, "0.000000"},      {1.0f, "1.000000"},       {0.9999996f, "1.000000"},
        {0.9999994f, "0.999999"}, {0.0078125f, "0.007813"}, {0.0000004f, "0.000000"}, {0.0000006f, "0.000001"},
        {1e-45f, "0.000000"},     {0.123456789f, "0.123457"},
    };
    for (const Case& c : cases) EXPECT_EQ(rounded(c.value), c.text) << c.value;
    // Every float of a sweep shows the six decimals nearest it (ties away from zero).
    for (uint32_t bits = 0; bits <= bitsOf(1.0f); bits += 997) {
        float v;
        std::memcpy(&v, &bits, 4);
        const double shown = std::stod(rounded(v));
        ASSERT_LE(std::fabs(static_cast<double>(v) - shown), 0.5e-6 + 1e-15) << v;
    }
}

// Every text of six decimals from 0 to 1 reads back as a value that shows the same text again.
TEST(Rules, EveryRoundedTextReadsBackToItself) {
    for (int32_t index : {kParamReso, kParamDepth}) {
        for (int32_t n = 0; n <= 1000000; ++n) {
            char text[16];
            std::snprintf(text, sizeof text, "%d.%06d", n / 1000000, n % 1000000);
            double value = -1.0;
            ASSERT_TRUE(valueFromText(index, text, &value)) << text;
            ASSERT_EQ(shownByFormats(index, value), text);
        }
    }
}

// The formats that declare 0..1 show a value as the one they would store. (The VST 2.4 display
// shows the stored value itself; see text_state_test.cpp.)
TEST(Rules, TextsOfValuesOutsideTheRange) {
    struct Case {
        int32_t index;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {kParamSelect, 2.0, "16"},    {kParamSelect, -1.0, "0"},    {kParamSelect, 1e300, "16"},
        {kParamReso, 1.5, "1.000000"}, {kParamReso, -kInf, "0.000000"}, {kParamDepth, 1e300, "1.000000"},
        {kParamReso, kNaN, "<false>"}, {kParamSelect, kNaN, "<false>"},
    };
    for (const Case& c : cases) EXPECT_EQ(shownByFormats(c.index, c.value), c.text) << c.index << " " << c.value;
}

}  // namespace

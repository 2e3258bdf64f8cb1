// The effect's value texts and state bytes, as every format uses them.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "parameters.h"
#include "resonator.h"
#include "state.h"

using namespace halvenor;

namespace {

std::string textOf(int32_t index, double value, std::size_t size = 32) {
    char text[32];
    std::memset(text, 'x', sizeof(text));
    EXPECT_TRUE(valueText(index, value, text, size));
    EXPECT_NE(std::memchr(text, '\0', size), nullptr) << "unterminated";
    return text;
}

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Each body number shows as itself (body 0 as "0"), reads back as the middle of its span, and
// that value shows the same number again.
TEST(ValueText, BodyNumbersRoundTrip) {
    EXPECT_EQ(textOf(kParamSelect, 0.0), "0");
    for (int32_t body = 0; body < kNumBodies; ++body) {
        SCOPED_TRACE(body);
        const std::string number = std::to_string(body);
        double value = -1.0;
        ASSERT_TRUE(valueFromText(kParamSelect, number.c_str(), &value));
        EXPECT_EQ(value, static_cast<double>(selectForBody(body)));
        EXPECT_EQ(bodyIndexOf(static_cast<float>(value)), body);
        EXPECT_EQ(textOf(kParamSelect, value), number);
        // The middle: as far from the span's lower end as from its upper end (to a float's step).
        const double low = body / kBodySelectScale;
        const double high = body == kNumBodies - 1 ? 1.0 : (body + 1) / kBodySelectScale;
        EXPECT_NEAR(value - low, high - value, 1e-7);
    }
}

TEST(ValueText, BodyTextsReadBack) {
    struct Case {
        const char* text;
        int32_t body;  // -1: refused
    };
    const Case cases[] = {
        {"7", 7},   {" 7 ", 7},  {"\t16\n", 16}, {"3.0", 3},  {"+2", 2},    {"", 0},    {"   ", 0},
        {"00", 0},  {"17", -1},  {"-1", -1},     {"1.5", -1}, {"x", -1},    {"1x", -1}, {"1 2", -1},
        {"0x1", -1}, {"1e1", -1}, {"nan", -1},   {"inf", -1}, {"-", -1},    {".", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        double value = -7.0;
        const bool read = valueFromText(kParamSelect, c.text, &value);
        EXPECT_EQ(read, c.body >= 0);
        EXPECT_EQ(value, c.body >= 0 ? static_cast<double>(selectForBody(c.body)) : -7.0);
    }
}

TEST(ValueText, DecimalsReadBackLimitedToTheRange) {
    struct Case {
        const char* text;
        double value;  // NaN: refused
    };
    const double refused = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"0.25", 0.25},   {"  0.5  ", 0.5},   {"1", 1.0},         {"+0.125", 0.125}, {".5", 0.5},
        {"5.", 1.0},      {"-0.5", 0.0},      {"2.5", 1.0},       {"0", 0.0},        {"0.000000", 0.0},
        // The nearest float (for 0.699999 it lies below the number).
        {"0.699999", 0.6999989748001099},     {"0.33333333333333333333333", 0.3333333432674408},
        {"0.7", 0.699999988079071},
        {"123456789012345678901234567890", 1.0},
        {"", refused},    {" ", refused},     {"abc", refused},   {"0.5x", refused}, {"0,5", refused},
        {"--1", refused}, {".", refused},     {"+", refused},     {"1 2", refused},  {"1e-3", refused},
        {"nan", refused}, {"inf", refused},   {"0x1", refused},   {"Huge!", refused},
    };
    for (int32_t index : {kParamReso, kParamDepth}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("\"") + c.text + "\" index " + std::to_string(index));
            double value = -7.0;
            const bool read = valueFromText(index, c.text, &value);
            EXPECT_EQ(read, !std::isnan(c.value));
            EXPECT_EQ(value, std::isnan(c.value) ? -7.0 : c.value);
        }
    }
}

// A shown decimal reads back as the float nearest its number, which shows the same text.
TEST(ValueText, DecimalTextsRoundTrip) {
    for (double v : {0.0, 1.0, 0.5, 0.7, 0.1, 0.3, 0.94, 0.999999, 1e-7, 0.123456789, 0.0625}) {
        SCOPED_TRACE(v);
        const std::string shown = textOf(kParamReso, v);
        double back = -1.0;
        ASSERT_TRUE(valueFromText(kParamReso, shown.c_str(), &back));
        EXPECT_EQ(textOf(kParamReso, back), shown);
        EXPECT_EQ(back, static_cast<double>(static_cast<float>(back))) << "a value a float holds";
        EXPECT_EQ(back, static_cast<double>(static_cast<float>(std::stod(shown)))) << "the nearest float";
    }
}

TEST(ValueText, BadIndexNullTextAndSizes) {
    char text[8] = "keep";
    double value = -7.0;
    for (int32_t index : {-1, 3, INT32_MIN}) {
        EXPECT_FALSE(valueText(index, 0.5, text, sizeof(text)));
        EXPECT_FALSE(valueFromText(index, "0.5", &value));
    }
    EXPECT_STREQ(text, "keep");
    EXPECT_FALSE(valueFromText(kParamReso, nullptr, &value));
    EXPECT_FALSE(valueFromText(kParamReso, "0.5", nullptr));
    EXPECT_EQ(value, -7.0);
    EXPECT_FALSE(valueText(kParamReso, 0.5, nullptr, 8));
    EXPECT_FALSE(valueText(kParamReso, 0.5, text, 0));
    EXPECT_STREQ(text, "keep") << "size 0 writes nothing";
    // A small buffer gets the text's beginning, terminated.
    EXPECT_EQ(textOf(kParamReso, 0.5, 4), "0.5");
    EXPECT_EQ(textOf(kParamSelect, selectForBody(12), 2), "1");
    EXPECT_EQ(textOf(kParamReso, 0.5, 1), "");
}

// The texts and their reading ignore the C locale, also one whose decimal mark is a comma.
TEST(ValueText, IndependentOfTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    bool set = false;
    for (const char* name : {"de_DE.UTF-8", "German_Germany.1252", "German"})
        if (!set) set = std::setlocale(LC_ALL, name) != nullptr;
    if (!set) GTEST_SKIP() << "no locale with a decimal comma";
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    double value = -1.0;
    const bool read = valueFromText(kParamDepth, "0.25", &value);
    const bool commaRead = valueFromText(kParamDepth, "0,25", &value);
    const std::string shown = textOf(kParamDepth, 0.5);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(read);
    EXPECT_FALSE(commaRead);
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(shown, "0.500000");
}

TEST(State, EncodesTheValuesUnchangedLittleEndian) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ParameterValues values{{1.5f, -0.0f, nan}};
    unsigned char out[kStateSize + 1];
    out[kStateSize] = 0xEE;
    encodeState(values, out);
    const unsigned char expected[kStateSize] = {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x80,
                                                0x00, 0x00, 0xC0, 0x7F};
    EXPECT_EQ(std::memcmp(out, expected, kStateSize), 0);
    EXPECT_EQ(out[kStateSize], 0xEE) << "writes exactly 12 bytes";
}

TEST(State, DecodeLimitsEachValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    };
    const Case cases[] = {{-0.5f, 0.0f}, {2.0f, 1.0f},       {0.25f, 0.25f}, {-inf, 0.0f},
                          {inf, 1.0f},   {-0.0f, -0.0f},     {nan, 0.5f},    {-nan, 0.5f},
                          {1.0f, 1.0f},  {1.0000001f, 1.0f}, {-1e-45f, 0.0f}, {1e-45f, 1e-45f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        unsigned char bytes[kStateSize + 4];
        encodeState(ParameterValues{{c.in, c.in, c.in}}, bytes);
        std::memset(bytes + kStateSize, 0xFF, 4);  // bytes after the 12th are ignored
        ParameterValues got{{9.0f, 9.0f, 9.0f}};
        ASSERT_TRUE(decodeState(bytes, sizeof(bytes), &got));
        for (float v : got.value) EXPECT_EQ(bitsOf(v), bitsOf(c.out));
    }
}

TEST(State, ShortOrNullInputChangesNothing) {
    unsigned char bytes[kStateSize];
    encodeState(ParameterValues{{0.1f, 0.2f, 0.3f}}, bytes);
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(kStateSize - 1)}) {
        ParameterValues got{{9.0f, 9.0f, 9.0f}};
        EXPECT_FALSE(decodeState(bytes, size, &got)) << size;
        for (float v : got.value) EXPECT_EQ(v, 9.0f);
    }
    ParameterValues got{{9.0f, 9.0f, 9.0f}};
    EXPECT_FALSE(decodeState(nullptr, kStateSize, &got));
    EXPECT_EQ(got.value[0], 9.0f);
    EXPECT_FALSE(decodeState(bytes, kStateSize, nullptr));
}

}  // namespace

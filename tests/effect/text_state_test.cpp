// The effect's value texts and state bytes, as every format uses them: the display texts of the
// VST 2.4 build, the texts the other formats show and read back, and the 12 state bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "bounded_copy.h"
#include "parameters.h"
#include "resonator.h"
#include "state.h"
#include "value_text.h"

using namespace halvenor;

namespace {

constexpr char kMarker = '\x5A';

// Runs a text writer into a marker-filled buffer; returns the text and checks that exactly
// width + 1 bytes changed (the text, its zero fill and a final zero; nothing beyond).
template <typename Write>
std::string writtenText(std::size_t width, Write write) {
    char buffer[128];
    std::memset(buffer, kMarker, sizeof(buffer));
    write(buffer);
    const std::string text(buffer, strnlen(buffer, width + 1));
    for (std::size_t i = text.size(); i <= width; ++i) EXPECT_EQ(buffer[i], '\0') << "byte " << i;
    for (std::size_t i = width + 1; i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], kMarker) << "byte " << i;
    return text;
}

TEST(BoundedCopy, WritesExactlyNPlusOneBytesAndReadsAtMostN) {
    struct Case {
        const char* src;
        std::size_t n;
        const char* expected;
    };
    const Case cases[] = {
        {"Halvenor", 32, "Halvenor"}, {"", 8, ""},        {"abcdefghij", 8, "abcdefgh"},
        {"abcdefgh", 8, "abcdefgh"},  {nullptr, 4, ""},   {"x", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(writtenText(c.n, [&](char* b) { boundedCopy(b, c.src, c.n); }), c.expected);
    }
    // A source of exactly n characters with no terminator is read no further than n.
    const char unterminated[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(writtenText(4, [&](char* b) { boundedCopy(b, unterminated, 4); }), "wxyz");
}

// ---------------------------------------------------------------------------------------------
// The VST 2.4 display: the decimal and integer texts, and which one each parameter shows.

TEST(DisplayText, DecimalTexts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        const char* expected;
    };
    const Case cases[] = {
        {0.0f, "0.000000"},        {0.5f, "0.500000"},       {1.0f, "1.000000"},
        {0.7f, "0.699999"},        {0.999999f, "0.999998"},  {0.1f, "0.100000"},
        {0.3f, "0.300000"},        {-0.25f, "-0.25000"},     {1.5f, "1.500000"},
        {0.94f, "0.939999"},       {12.5f, "12.50000"},      {-0.0f, "0.000000"},
        {nan, "0.000000"},         {-nan, "0.000000"},       {100000000.0f, "Huge!"},
        {-10000000.0f, "Huge!"},   {inf, "Huge!"},           {-inf, "Huge!"},
        {9999999.0f, "9999999."},  {-999999.0f, "-999999."}, {1234567.0f, "1234567."},
        {99999999.0f, "Huge!"},  // the nearest float is 100000000
        // Integer digits that do not fit keep only the lowest ones that leave room for sign and
        // point.
        {12345678.0f, "2345678."}, {10000000.0f, "0000000."}, {-1234567.0f, "-234567."},
        {-9999999.0f, "-999999."}, {-1000000.0f, "-000000."}, {99999992.0f, "9999992."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(writtenText(kTextWidth, [&](char* b) { formatDecimal(c.value, b, kTextWidth); }), c.expected);
    }
}

TEST(DisplayText, IntegerTexts) {
    struct Case {
        int32_t value;
        const char* expected;
    };
    const Case cases[] = {
        {0, ""},
        {1, "1"},
        {8, "8"},
        {16, "16"},
        {-8, "-8"},
        {99999999, "99999999"},
        {100000000, "Huge!"},
        {INT32_MAX, "Huge!"},
        {-9999999, "-9999999"},
        {-10000000, "-1000000"},
        {-123456789, "-1234567"},
        {INT32_MIN, "-2147483"},
        {-1000000000, "-1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(writtenText(kTextWidth, [&](char* b) { formatInteger(c.value, b, kTextWidth); }), c.expected);
    }
}

TEST(DisplayText, NarrowerWidthCutsTheText) {
    EXPECT_EQ(writtenText(3, [](char* b) { formatDecimal(0.5f, b, 3); }), "0.5");
    EXPECT_EQ(writtenText(2, [](char* b) { formatInteger(-123, b, 2); }), "-1");
    EXPECT_EQ(writtenText(0, [](char* b) { displayText(kParamReso, 0.5f, b, 0); }), "");
}

// Select shows its body number (body 0 as the empty text), Reso and Depth the decimal text; a
// value that is no number shows as what it is, and a Select too far out for a 32-bit body
// number as the body it selects.
TEST(DisplayText, WhatEachParameterShows) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t index;
        float value;
        const char* expected;
    };
    const Case cases[] = {
        {kParamSelect, 0.5f, "8"},       {kParamSelect, 0.0f, ""},          {kParamSelect, 0.0588f, ""},
        {kParamSelect, 0.0589f, "1"},    {kParamSelect, 0.94f, "15"},       {kParamSelect, 0.9413f, "16"},
        {kParamSelect, 1.0f, "16"},      {kParamSelect, -0.5f, "-8"},       {kParamSelect, 10.0f, "169"},
        {kParamSelect, 1e7f, "Huge!"},   {kParamSelect, 1e30f, "16"},       {kParamSelect, -1e30f, "16"},
        {kParamSelect, nan, "nan"},      {kParamSelect, inf, "inf"},        {kParamSelect, -inf, "-inf"},
        {kParamReso, 0.5f, "0.500000"},  {kParamReso, 1.5f, "1.500000"},    {kParamReso, 0.7f, "0.699999"},
        {kParamReso, nan, "nan"},        {kParamReso, -nan, "nan"},         {kParamReso, inf, "inf"},
        {kParamDepth, 0.94f, "0.939999"}, {kParamDepth, -0.25f, "-0.25000"}, {kParamDepth, 1e8f, "Huge!"},
        {kParamDepth, -inf, "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.value));
        EXPECT_EQ(writtenText(kTextWidth, [&](char* b) { displayText(c.index, c.value, b, kTextWidth); }),
                  c.expected);
    }
    // An index other than 0, 1, 2, or no text, writes nothing.
    for (int32_t index : {-1, 3, INT32_MIN}) {
        char text[kTextWidth + 1] = "keep";
        displayText(index, 0.5f, text, kTextWidth);
        EXPECT_STREQ(text, "keep") << index;
    }
    displayText(kParamReso, 0.5f, nullptr, kTextWidth);
}

// ---------------------------------------------------------------------------------------------
// The texts every other format shows, and reading them back.

std::string textOf(int32_t index, double value, std::size_t size = 32) {
    char text[32];
    std::memset(text, 'x', sizeof(text));
    EXPECT_TRUE(valueText(index, value, text, size));
    EXPECT_NE(std::memchr(text, '\0', size), nullptr) << "unterminated";
    return text;
}

// Comparing bits tells -0.0 from 0.0 and lets a NaN equal itself, neither of which == on floats
// does.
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
        // Widening a float to double is exact, so this can ask for equality.
        EXPECT_EQ(value, static_cast<double>(selectForBody(body)));
        EXPECT_EQ(bodyIndexOf(static_cast<float>(value)), body);
        EXPECT_EQ(textOf(kParamSelect, value), number);
        // The middle: as far from the span's lower end as from its upper end (to a float's step).
        const double low = body / kBodySelectScale;
        // The last body's span ends at 1, the top of the range, not at the next multiple of the
        // step.
        const double high = body == kNumBodies - 1 ? 1.0 : (body + 1) / kBodySelectScale;
        // Rounding to the nearest float below 1 errs by at most about 3e-8. The error counts on
        // both sides of the middle, so the difference stays near 6e-8, under the tolerance.
        EXPECT_NEAR(value - low, high - value, 1e-7);
    }
}

TEST(ValueText, BodyTextsReadBack) {
    struct Case {
        const char* text;
        int32_t body;  // -1: refused
    };
    // Blank text reads as body 0 here, while the decimal parameters refuse it. A number past the
    // last body is refused, not limited, and a fraction passes only when it is zero, as in "3.0".
    const Case cases[] = {
        {"7", 7},   {" 7 ", 7},  {"\t16\n", 16}, {"3.0", 3},  {"+2", 2},    {"", 0},    {"   ", 0},
        {"00", 0},  {"17", -1},  {"-1", -1},     {"1.5", -1}, {"x", -1},    {"1x", -1}, {"1 2", -1},
        {"0x1", -1}, {"1e1", -1}, {"nan", -1},   {"inf", -1}, {"-", -1},    {".", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Shows whether a refused text leaves the caller's value alone: -7 must still be there.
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
    // The indexes on either side of the three parameters, and the lowest an int32_t can hold.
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
    // Size 2 leaves room for one character, so "12" becomes "1". A cut text still counts as
    // success, as textOf() expects true.
    EXPECT_EQ(textOf(kParamSelect, selectForBody(12), 2), "1");
    EXPECT_EQ(textOf(kParamReso, 0.5, 1), "");
}

// The texts and their reading ignore the C locale, also one whose decimal mark is a comma.
TEST(ValueText, IndependentOfTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A copy, because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous != nullptr ? previous : "C";
    bool set = false;
    // Locale names differ between systems, so the first one that can be set is used.
    for (const char* name : {"de_DE.UTF-8", "German_Germany.1252", "German"})
        if (!set) set = std::setlocale(LC_ALL, name) != nullptr;
    if (!set) GTEST_SKIP() << "no locale with a decimal comma";
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    double value = -1.0;
    const bool read = valueFromText(kParamDepth, "0.25", &value);
    const bool commaRead = valueFromText(kParamDepth, "0,25", &value);
    const std::string shown = textOf(kParamDepth, 0.5);
    // The locale belongs to the whole process, and std::stod in another test depends on it, so it
    // goes back before the results are checked.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(read);
    EXPECT_FALSE(commaRead);
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(shown, "0.500000");
}

TEST(State, EncodesTheValuesUnchangedLittleEndian) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Encoding must not limit anything: 1.5 lies outside 0..1, and -0.0 and NaN must keep their
    // bits.
    const ParameterValues values{{1.5f, -0.0f, nan}};
    unsigned char out[kStateSize + 1];
    // A guard byte just past the state, to show a write that runs over.
    out[kStateSize] = 0xEE;
    encodeState(values, out);
    // 1.5f has the bits 0x3FC00000, so its bytes are 00 00 C0 3F, lowest first. -0.0f is
    // 0x80000000, and the NaN 0x7FC00000.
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
    // No bytes, one byte, and one byte short of a full state. A partial state must not fill in the
    // values it does cover.
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(kStateSize - 1)}) {
        // 9 lies outside 0..1, so decoding could not have produced it; finding it again means
        // nothing was written.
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

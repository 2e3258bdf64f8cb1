// The base classes alone: value texts, boundedCopy, and how host requests reach operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "audioeffect.h"
#include "bounded_copy.h"

namespace {

// Pins the exact bytes the text writers leave in a prefilled buffer, then drives a recording
// subclass through its AEffect record, as a host would, and reads back what arrived. The probes
// are made with new and end with effClose, which deletes them, so what outlives them is kept in a
// separate struct. The marker has to be nonzero, or an untouched byte could pass for a terminator.
constexpr char kMarker = '\x5A';

// Runs a text writer into a marker-filled buffer; returns the bytes written up to the first zero
// and checks that exactly width + 1 bytes changed (the tail zero-filled, nothing beyond).
template <typename Write>
std::string writtenText(std::size_t width, Write write) {
    // width + 1 must stay below this size, or the checks would read past the buffer or have no
    // marker byte left to test.
    char buffer[128];
    std::memset(buffer, kMarker, sizeof(buffer));
    write(buffer);
    // The bounded length keeps a writer that forgets the terminator from running on: the text then
    // comes out width + 1 characters long and fails the caller's comparison.
    const std::string text(buffer, strnlen(buffer, width + 1));
    // For "0.5" with width 8, bytes 3 to 8 must be zero and bytes 9 to 127 must still hold the
    // marker.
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
    // The edges are a source longer than n, one of exactly n, a null source, which gives an empty
    // text, and n of 0, where only the terminator is written.
    const Case cases[] = {
        {"Halvenor", 32, "Halvenor"}, {"", 8, ""},        {"abcdefghij", 8, "abcdefgh"},
        {"abcdefgh", 8, "abcdefgh"},  {nullptr, 4, ""},   {"x", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(writtenText(c.n, [&](char* b) { halvenor::boundedCopy(b, c.src, c.n); }), c.expected);
    }
    // A source of exactly n characters with no terminator is read no further than n.
    const char unterminated[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(writtenText(4, [&](char* b) { halvenor::boundedCopy(b, unterminated, 4); }), "wxyz");
}

struct FloatCase {
    float value;
    const char* expected;
};

TEST(Float2String, DecimalTexts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Digits are cut off, not rounded: the float nearest 0.7 lies just below it, so the text is
    // 0.699999. A minus sign takes one of the eight places, which leaves -0.25 five decimals. NaN
    // reads as zero, and negative zero shows no sign.
    const FloatCase cases[] = {
        {0.0f, "0.000000"},        {0.5f, "0.500000"},       {1.0f, "1.000000"},
        {0.7f, "0.699999"},        {0.999999f, "0.999998"},  {0.1f, "0.100000"},
        {0.3f, "0.300000"},        {-0.25f, "-0.25000"},     {1.5f, "1.500000"},
        {0.94f, "0.939999"},       {12.5f, "12.50000"},      {-0.0f, "0.000000"},
        {nan, "0.000000"},         {-nan, "0.000000"},       {100000000.0f, "Huge!"},
        {-10000000.0f, "Huge!"},   {inf, "Huge!"},           {-inf, "Huge!"},
        {9999999.0f, "9999999."},  {-999999.0f, "-999999."}, {1234567.0f, "1234567."},
        {99999999.0f, "Huge!"},  // the nearest float is 100000000
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(writtenText(8, [&](char* b) { AudioEffect::float2string(c.value, b, 8); }), c.expected);
    }
}

// Integer digits that do not fit keep only the lowest ones that leave room for sign and point.
TEST(Float2String, TooManyIntegerDigitsKeepsTheLowest) {
    // 12345678 and its point need nine places, so the leading 1 goes and 2345678. remains. With a
    // sign only six digits fit, so -1234567 becomes -234567.
    const FloatCase cases[] = {
        {12345678.0f, "2345678."},  {10000000.0f, "0000000."}, {-1234567.0f, "-234567."},
        {-9999999.0f, "-999999."},  {-1000000.0f, "-000000."}, {99999992.0f, "9999992."},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(writtenText(8, [&](char* b) { AudioEffect::float2string(c.value, b, 8); }), c.expected);
    }
}

TEST(Int2String, IntegerTexts) {
    struct Case {
        VstInt32 value;
        const char* expected;
    };
    // Too many digits are handled by sign: a positive value above 99999999 gives Huge!, while a
    // negative one loses its last digits, so -10000000 becomes -1000000. Zero gives an empty text.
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
        EXPECT_EQ(writtenText(8, [&](char* b) { AudioEffect::int2string(c.value, b, 8); }), c.expected);
    }
}

TEST(ValueTexts, NarrowerLimitCutsTheText) {
    // The limit counts characters without the terminator: 0.500000 cut to three is 0.5, and the
    // minus sign counts as one of the two in -1.
    EXPECT_EQ(writtenText(3, [](char* b) { AudioEffect::float2string(0.5f, b, 3); }), "0.5");
    EXPECT_EQ(writtenText(2, [](char* b) { AudioEffect::int2string(-123, b, 2); }), "-1");
}

// A plug-in that records what reaches it.
class Probe : public AudioEffectX {
public:
    // Life-cycle events land outside the object, so they can be read after it is deleted.
    struct Events {
        bool closed = false;
        bool destroyed = false;
        bool closedFirst = false;
    };
    // The caller owns events and must keep it alive until the probe is destroyed, because the
    // destructor writes to it.
    Probe(Events* events, VstInt32 canDoAnswer)
        : AudioEffectX(0, 1), events_(events), canDoAnswer_(canDoAnswer) {}
    ~Probe() override {
        // Copies the flag as it stands at destruction, so it stays false if close() had not run by
        // then.
        events_->closedFirst = events_->closed;
        events_->destroyed = true;
    }
    void suspend() override { ++suspends; }
    void close() override { events_->closed = true; }
    VstInt32 canDo(char* text) override {
        // Assigning to a string copies the characters, so the test can read them after the request
        // has returned.
        lastCanDo = text;
        return canDoAnswer_;
    }
    void wantEvents(VstInt32) override { ++wants; }
    void setParameter(VstInt32, float value) override { lastValue = value; }
    float getParameter(VstInt32) override { return lastValue; }
    void processReplacing(float**, float**, VstInt32 frames) override { lastFrames = frames; }

    int suspends = 0, wants = 0;
    float lastValue = 0.0f;
    // Starts at -1 so that a call with zero frames can be told from no call.
    VstInt32 lastFrames = -1;
    std::string lastCanDo;

private:
    Events* events_;
    VstInt32 canDoAnswer_;
};

// Goes through the function pointer in the record, the way a host calls, so e must not be null
// here.
VstIntPtr dispatch(AEffect* e, VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, op, index, value, ptr, opt);
}

TEST(AudioEffectX, ResumeAsksForMidiAndWantsEventsOnlyOnYes) {
    // In VST, 1 means yes, 0 don't know and -1 no; only the first may lead to a wantEvents call.
    for (VstInt32 answer : {1, 0, -1}) {
        Probe::Events events;
        auto* probe = new Probe(&events, answer);
        AEffect* e = probe->getAeffect();
        dispatch(e, effMainsChanged, 0, 1);
        EXPECT_EQ(probe->lastCanDo, "receiveVstMidiEvent");
        EXPECT_EQ(probe->wants, answer == 1 ? 1 : 0) << "canDo answer " << answer;
        dispatch(e, effMainsChanged, 0, 0);
        EXPECT_EQ(probe->suspends, 1);
        // Closing deletes the probe, so its members are read before this line and only events
        // after it.
        EXPECT_EQ(dispatch(e, effClose), 1);
        EXPECT_TRUE(events.destroyed);
        EXPECT_TRUE(events.closedFirst) << "close() runs before the destructor";
    }
}

TEST(AudioEffect, StoresRateAndBlockSize) {
    Probe::Events events;
    auto* probe = new Probe(&events, -1);
    AEffect* e = probe->getAeffect();
    EXPECT_EQ(probe->getSampleRate(), 44100.0f);
    EXPECT_EQ(probe->getBlockSize(), 1024);
    // The rate travels in the float argument and the block size in the integer one. The other
    // argument holds a decoy, so reading the wrong one would show up as 12345 or 1.
    dispatch(e, effSetSampleRate, 0, 12345, nullptr, 96000.0f);
    dispatch(e, effSetBlockSize, 0, 333, nullptr, 1.0f);
    EXPECT_EQ(probe->getSampleRate(), 96000.0f);
    EXPECT_EQ(probe->getBlockSize(), 333);
    if (sizeof(VstIntPtr) == 8) {
        // The low 32 bits of this value are 16, so plain truncation would store 16; the expected
        // result is clamped to the largest 32-bit value. It needs a 64-bit VstIntPtr, hence the
        // condition.
        dispatch(e, effSetBlockSize, 0, static_cast<VstIntPtr>(INT64_C(0x100000010)));
        EXPECT_EQ(probe->getBlockSize(), INT32_MAX);
    }
    EXPECT_EQ(dispatch(e, effClose), 1);
    EXPECT_TRUE(events.destroyed);
}

TEST(AudioEffect, NullRecordOrObjectAnswersZero) {
    AEffect record{};
    Probe::Events events;
    auto* probe = new Probe(&events, -1);
    AEffect* e = probe->getAeffect();
    // Through the live record every entry reaches the instance.
    e->setParameter(e, 0, 0.25f);
    EXPECT_EQ(e->getParameter(e, 0), 0.25f);
    float buffer[4] = {};
    float* channels[2] = {buffer, buffer + 2};
    e->processReplacing(e, channels, channels, 2);
    EXPECT_EQ(probe->lastFrames, 2);

    // A copy of the record without its object, or no record at all, reaches nothing.
    record = *e;
    record.object = nullptr;
    // The calls use the function pointers in the copy even when the target is null, since a null
    // record has none to offer.
    for (AEffect* target : {&record, static_cast<AEffect*>(nullptr)}) {
        EXPECT_EQ(record.dispatcher(target, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
        EXPECT_EQ(record.dispatcher(target, effClose, 0, 0, nullptr, 0.0f), 0);
        record.setParameter(target, 0, 0.75f);
        EXPECT_EQ(record.getParameter(target, 0), 0.0f);
        record.processReplacing(target, channels, channels, 3);
        double doubles[4] = {};
        double* doubleChannels[2] = {doubles, doubles + 2};
        record.processDoubleReplacing(target, doubleChannels, doubleChannels, 3);
    }
    // The detached calls passed 0.75 and 3 frames, so finding 0.25 and 2 here shows that neither
    // reached the probe. It also has to be still alive after the effClose requests above.
    EXPECT_EQ(probe->lastValue, 0.25f);
    EXPECT_EQ(probe->lastFrames, 2);
    EXPECT_EQ(dispatch(e, effClose), 1);
    EXPECT_TRUE(events.destroyed);
}

}  // namespace

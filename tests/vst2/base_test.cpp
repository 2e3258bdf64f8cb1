// The base classes alone: their value texts, and how host requests reach operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audioeffect.h"
#include "value_text.h"

namespace {

// Both writers fill marker-filled buffers with the same bytes.
template <typename Base, typename Effect>
void expectSameBytes(Base base, Effect effect, const std::string& what) {
    char fromBase[16], fromEffect[16];
    std::memset(fromBase, 'x', sizeof fromBase);
    std::memset(fromEffect, 'x', sizeof fromEffect);
    base(fromBase);
    effect(fromEffect);
    EXPECT_EQ(std::memcmp(fromBase, fromEffect, sizeof fromBase), 0) << what;
}

// The value texts the base classes offer are the effect's display texts (tested in
// tests/effect): the same bytes for any width, and nothing written for a negative one.
TEST(AudioEffect, ValueTextsAreTheEffectsTexts) {
    for (VstInt32 width : {8, 3, 0}) {
        const auto size = static_cast<std::size_t>(width);
        for (float value : {0.5f, -0.25f, 0.7f, 1e9f})
            expectSameBytes([&](char* text) { AudioEffect::float2string(value, text, width); },
                            [&](char* text) { halvenor::formatDecimal(value, text, size); },
                            std::to_string(value) + " width " + std::to_string(width));
        for (VstInt32 value : {0, 16, -123, 100000000})
            expectSameBytes([&](char* text) { AudioEffect::int2string(value, text, width); },
                            [&](char* text) { halvenor::formatInteger(value, text, size); },
                            std::to_string(value) + " width " + std::to_string(width));
    }
    char text[4] = {'x', 'x', 'x', 'x'};
    AudioEffect::float2string(0.5f, text, -1);
    AudioEffect::int2string(8, text, -1);
    EXPECT_EQ(std::memcmp(text, "xxxx", 4), 0);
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
    explicit Probe(Events* events) : AudioEffectX(0, 1), events_(events) {}
    ~Probe() override {
        events_->closedFirst = events_->closed;
        events_->destroyed = true;
    }
    void suspend() override { ++suspends; }
    void close() override { events_->closed = true; }
    VstInt32 canDo(char* text) override {
        canDoAsked.push_back(text);
        return 1;
    }
    void setBlockSize(VstInt32 size) override {
        AudioEffectX::setBlockSize(size);
        lastBlockSize = size;
    }
    void setParameter(VstInt32, float value) override { lastValue = value; }
    float getParameter(VstInt32) override { return lastValue; }
    void processReplacing(float**, float**, VstInt32 frames) override { lastFrames = frames; }

    int suspends = 0;
    float lastValue = 0.0f;
    VstInt32 lastFrames = -1, lastBlockSize = -1;
    std::vector<std::string> canDoAsked;

private:
    Events* events_;
};

VstIntPtr dispatch(AEffect* e, VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f) {
    return e->dispatcher(e, op, index, value, ptr, opt);
}

// Switching on asks the one question, whatever the answer; switching off suspends; closing
// runs close() and then the destructor.
TEST(AudioEffectX, ResumeAsksForMidiSuspendAndClose) {
    Probe::Events events;
    auto* probe = new Probe(&events);
    AEffect* e = probe->getAeffect();
    EXPECT_EQ(dispatch(e, effMainsChanged, 0, 1), 0);
    EXPECT_EQ(probe->canDoAsked, std::vector<std::string>{"receiveVstMidiEvent"});
    EXPECT_EQ(dispatch(e, effMainsChanged, 0, 0), 0);
    EXPECT_EQ(probe->suspends, 1);
    EXPECT_EQ(probe->canDoAsked.size(), 1u);
    EXPECT_EQ(dispatch(e, effClose), 1);
    EXPECT_TRUE(events.destroyed);
    EXPECT_TRUE(events.closedFirst) << "close() runs before the destructor";
}

// The rate comes from the float argument, the block size from the value, narrowed to 32 bits
// without wrapping.
TEST(AudioEffect, StoresRateAndBlockSize) {
    Probe::Events events;
    auto* probe = new Probe(&events);
    AEffect* e = probe->getAeffect();
    EXPECT_EQ(probe->getSampleRate(), 44100.0f);
    EXPECT_EQ(dispatch(e, effSetSampleRate, 0, 12345, nullptr, 96000.0f), 0);
    EXPECT_EQ(dispatch(e, effSetBlockSize, 0, 333, nullptr, 1.0f), 0);
    EXPECT_EQ(probe->getSampleRate(), 96000.0f);
    EXPECT_EQ(probe->lastBlockSize, 333);
    if (sizeof(VstIntPtr) == 8) {
        dispatch(e, effSetBlockSize, 0, static_cast<VstIntPtr>(INT64_C(0x100000010)));
        EXPECT_EQ(probe->lastBlockSize, INT32_MAX);
        dispatch(e, effSetBlockSize, 0, static_cast<VstIntPtr>(-INT64_C(0x100000010)));
        EXPECT_EQ(probe->lastBlockSize, INT32_MIN);
    }
    EXPECT_EQ(dispatch(e, effClose), 1);
    EXPECT_TRUE(events.destroyed);
}

TEST(AudioEffect, NullRecordOrObjectAnswersZero) {
    AEffect record{};
    Probe::Events events;
    auto* probe = new Probe(&events);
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
    EXPECT_EQ(probe->lastValue, 0.25f);
    EXPECT_EQ(probe->lastFrames, 2);
    EXPECT_EQ(dispatch(e, effClose), 1);
    EXPECT_TRUE(events.destroyed);
}

}  // namespace

// One fixed multi-block scenario whose output digest every target must reproduce: the same
// operations in the same order give the same bits on Linux, x86-64 Windows and i386 Windows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "digest.h"
#include "resonator.h"
#include "windows_rand.h"

using namespace halvenor;

namespace {

// FNV-1a over the samples. Every NaN hashes alike: the network never depends on NaN payloads.
class Digest {
public:
    // All input to the hash passes through here as raw memory, so a sample counts as four or eight
    // bytes depending on its type, and the order of calls is part of the result.
    void bytes(const void* data, size_t n) { hash_.add(data, n); }
    void sample(float v) {
        if (std::isnan(v)) v = std::numeric_limits<float>::quiet_NaN();
        bytes(&v, sizeof v);
    }
    void sample(double v) {
        if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
        bytes(&v, sizeof v);
    }
    void word(uint32_t v) { bytes(&v, sizeof v); }
    uint64_t value() const { return hash_.value(); }

private:
    support::Fnv1a64 hash_;
};

// Input made from integer arithmetic only, so every target draws the same values.
class Source {
public:
    // The shifted state runs from 0 to 16777215. Scaling by 2^-23 and subtracting 1 maps 0 to -1,
    // 8388608 to 0 and the maximum to just under 1, all exact in double.
    double uniform() {  // [-1, 1), 24 bits
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_ >> 8) * (1.0 / 8388608.0) - 1.0;
    }

private:
    // The start value must not be zero, because shifts and exclusive-ors would then return zero
    // forever.
    uint32_t state_ = 2463534242u;
};

enum class Input { kSilence, kNoise, kImpulses, kTiny, kDenormal, kSine, kLoud };

// The scenario table fills this by position, so the order of the fields must stay as it is.
struct Block {
    float rate, select, reso, depth;
    int32_t frames;
    Input input;
    bool doublePath;
};

double inputValue(Input kind, Source& source, int i, int channel) {
    switch (kind) {
        case Input::kSilence: return 0.0;
        case Input::kNoise: return source.uniform();
        // The left channel fires on frames 0, 101, 202 and the right on 37, 138, 239, so the two
        // never coincide. The frame index restarts with each block.
        case Input::kImpulses: return (i % 101 == channel * 37) ? 1.0 : 0.0;
        case Input::kTiny: return source.uniform() * 1e-24;
        // 1e-310 lies below the smallest normal double, so the values are subnormal. They would
        // become zero as floats, which is why the table pairs this kind with the double path.
        case Input::kDenormal: return source.uniform() * 1e-310;
        case Input::kSine: return 0.7 * std::sin(0.031 * i + channel);
        case Input::kLoud: return source.uniform() * 1e30;
    }
    return 0.0;
}

template <class Sample>
void runBlock(ResonatorState& state, const Block& block, Source& source, Digest& digest) {
    std::vector<Sample> inL(block.frames), inR(block.frames), outL(block.frames), outR(block.frames);
    for (int i = 0; i < block.frames; ++i) {
        // Left is drawn before right in every frame. The source is shared by all blocks, so
        // swapping these lines or changing a noise block's length alters the input of later noise
        // blocks too.
        inL[i] = static_cast<Sample>(inputValue(block.input, source, i, 0));
        inR[i] = static_cast<Sample>(inputValue(block.input, source, i, 1));
    }
    const Sample* ins[2] = {inL.data(), inR.data()};
    Sample* outs[2] = {outL.data(), outR.data()};
    processBlock(state, block.rate, block.select, block.reso, block.depth, ins, outs, block.frames);
    // Outputs are hashed interleaved by frame. A block of zero frames adds nothing here but still
    // passes its controls to the engine.
    for (int i = 0; i < block.frames; ++i) {
        digest.sample(outL[i]);
        digest.sample(outR[i]);
    }
}

uint64_t scenarioDigest() {
    const float inf = std::numeric_limits<float>::infinity();
    // One state runs through all rows in turn, so each block starts from what the previous ones
    // left ringing. Neighbouring rows with equal controls test continuation, the others a change
    // of rate, body or sample type midway.
    const Block blocks[] = {
        {44100.0f, 0.5f, 0.5f, 0.5f, 512, Input::kImpulses, false},
        {44100.0f, 0.5f, 0.5f, 0.5f, 333, Input::kNoise, false},
        {44100.0f, 0.0f, 1.0f, 1.0f, 1024, Input::kImpulses, true},
        {48000.0f, 0.0f, 1.0f, 1.0f, 1, Input::kNoise, false},
        {48000.0f, 1.0f, 0.0f, 0.0f, 700, Input::kSilence, false},
        {96000.0f, 0.2f, 0.9f, 0.8f, 2048, Input::kSine, false},
        {96000.0f, 0.2f, 0.9f, 0.8f, 0, Input::kSine, false},
        {192000.0f, 0.77f, 0.99f, 1.0f, 1500, Input::kImpulses, true},
        {88200.0f, 0.31f, 0.7f, 0.3f, 900, Input::kTiny, false},
        {88200.0f, 0.31f, 0.7f, 0.3f, 900, Input::kDenormal, true},
        {44100.0f, 0.94f, 1.0f, 1.0f, 800, Input::kSilence, true},
        {8000.0f, -0.5f, 0.6f, 0.6f, 400, Input::kNoise, false},
        {396900.0f, 1e10f, 0.6f, 0.6f, 400, Input::kImpulses, false},
        {0.0f, 17.5f / 16.999f, 0.4f, 0.9f, 300, Input::kNoise, true},
        {-1.0f, 20.5f / 16.999f, 0.4f, 0.9f, 300, Input::kSine, false},
        {44100.0f, 0.62f, 1.0f, 2.0f, 500, Input::kLoud, false},
        {44100.0f, 0.62f, 1.0f, -3.0f, 500, Input::kLoud, true},
        {44100.0f, 0.62f, 1.0f, inf, 64, Input::kNoise, false},
        {44100.0f, std::nanf(""), 0.5f, 0.5f, 600, Input::kNoise, false},
        {22050.0f, 0.05f, 1.5f, 0.5f, 1000, Input::kImpulses, true},
        {44100.0f, 0.05f, 0.25f, 0.5f, 3000, Input::kNoise, false},
    };
    auto state = std::make_unique<ResonatorState>();
    initState(*state);
    // The seeds are set after initState, so the noise starts from these values whatever the
    // initialisation put there.
    state->ditherStateL = support::kDefaultSeedLeft;
    state->ditherStateR = support::kDefaultSeedRight;
    Source source;
    Digest digest;
    for (const Block& block : blocks) {
        if (block.doublePath) {
            runBlock<double>(*state, block, source, digest);
        } else {
            runBlock<float>(*state, block, source, digest);
        }
    }
    // The scenario keeps the network finite, so it pins the defined arithmetic only.
    for (int age = 0; age < 3; ++age) {
        for (int ch = 0; ch < 2; ++ch) EXPECT_TRUE(std::isfinite(state->outputHistory[age][ch]));
    }
    for (int p = 0; p < 4; ++p) {
        EXPECT_TRUE(std::isfinite(feedbackValue(*state, kLeft, p)));
        EXPECT_TRUE(std::isfinite(feedbackValue(*state, kRight, p)));
    }
    // The final noise states and body index go in after the samples, so a differing number of
    // draws or another chosen body shows even if no output sample reveals it.
    digest.word(state->ditherStateL);
    digest.word(state->ditherStateR);
    digest.word(static_cast<uint32_t>(state->activeBody));
    return digest.value();
}

TEST(CrossTargetIdentityTest, FixedScenarioGivesTheRecordedDigest) {
    const uint64_t digest = scenarioDigest();
    // The constant belongs to this exact table, source, seeds and hashing order; changing any of
    // them calls for a newly recorded value. On a mismatch the actual digest is printed in hex.
    EXPECT_EQ(digest, 0x1a5e39d65e892fd1ull) << std::hex << digest;
}

}  // namespace

// The block loop: step timing, body changes, conditioning of both paths, buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine_test_support.h"
#include "resonator.h"
#include "stereo_lanes.h"

using namespace halvenor;

namespace {

using test::freshState;

// Owns one pair of channel vectors and lends them out in the pointer-array form that processBlock
// takes. The returned array lives inside the object, so it is valid only as long as the object and
// its vectors are.
template <class Sample>
struct Stereo {
    // The vectors start out zeroed; the silence test depends on this and never fills its inputs.
    explicit Stereo(size_t n) : left(n), right(n) {}
    std::vector<Sample> left, right;
    Sample* ptr[2] = {nullptr, nullptr};
    // The pointers are taken again on every call because a copied Stereo also copies ptr, which
    // would still point into the source's vectors. Calling this first makes a copy refer to its
    // own samples.
    Sample* const* channels() {
        ptr[0] = left.data();
        ptr[1] = right.data();
        return ptr;
    }
    const Sample* const* constChannels() { return channels(); }
};

// One generator feeds both channels, left before right in each frame, so the channels differ but a
// seed repeats exactly. The draws are floats even when Sample is double, so a seed gives the same
// numbers in either type.
template <class Sample>
Stereo<Sample> noiseInput(size_t n, unsigned seed) {
    Stereo<Sample> in(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (size_t i = 0; i < n; ++i) {
        in.left[i] = dist(rng);
        in.right[i] = dist(rng);
    }
    return in;
}

struct TimingCase {
    int32_t rateMultiple;
    int period;
};

// The step comes every rateMultiple + 1 samples, except where the rounded phase sum passes
// 1.0 one addition early (9 and 11 are the first such multiples).
TEST(StepTimingTest, FreshStateStepsOnItsFirstSampleThenPeriodically) {
    // Each pair gives a rate multiple and the expected distance between steps. Multiple 8 keeps
    // the regular 8 + 1 = 9, while multiple 9 also gives 9 instead of 10.
    const TimingCase cases[] = {{1, 2}, {2, 3}, {4, 5}, {8, 9}, {9, 9}, {10, 11}, {11, 11}};
    for (const TimingCase& c : cases) {
        auto state = freshState();
        const float rate = 44100.0f * c.rateMultiple;
        // The period is only meaningful if the setup derives the intended multiple from the rate,
        // so a mismatch stops the test before any steps are counted.
        ASSERT_EQ(makeBlockSetup(rate, 0.5f, 0.5f).rateMultiple, c.rateMultiple);
        float in = 0.25f, out = 0.0f;
        const float* ins[2] = {&in, &in};
        float* outs[2] = {&out, &out};
        std::vector<int> steps;
        // Blocks of one frame let the phase be inspected after every sample. The extra sample
        // makes room for ten full gaps: with period 2 the loop runs 21 samples and steps fall on
        // 0, 2, up to 20.
        for (int i = 0; i < 10 * c.period + 1; ++i) {
            processBlock(*state, rate, 0.5f, 0.5f, 0.5f, ins, outs, 1);
            // A phase of exactly zero after a sample marks that a step happened on it. The fresh
            // phase is 1.0, which is why sample 0 already steps.
            if (state->stepPhase == 0.0) steps.push_back(i);
        }
        // Reading steps[0] from an empty vector would be undefined, so this check has to be fatal.
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps[0], 0) << c.rateMultiple;
        for (size_t k = 1; k < steps.size(); ++k) EXPECT_EQ(steps[k] - steps[k - 1], c.period) << c.rateMultiple;
    }
}

TEST(StepTimingTest, FirstStepCarriesOnlyTheFirstSample) {
    auto state = freshState();
    float inL = 0.5f, inR = -0.25f, outL, outR;
    const float* ins[2] = {&inL, &inR};
    float* outs[2] = {&outL, &outR};
    processBlock(*state, 44100.0f, 0.5f, 0.5f, 0.5f, ins, outs, 1);
    EXPECT_EQ(lineValue(*state, kRight, 1, 1), -0.25);
    EXPECT_EQ(lineValue(*state, kLeft, 16, 1), 0.5);
    // The step takes over the accumulated input and must leave the sums at zero, or the first
    // sample would be counted again in the next step.
    EXPECT_EQ(state->inputSumL, 0.0);
    EXPECT_EQ(state->inputSumR, 0.0);
}

TEST(BodyChangeTest, LoadsOnlyWhenTheIndexChanges) {
    auto state = freshState();
    auto in = noiseInput<float>(256, 1);
    Stereo<float> out(256);
    // Reso, depth and rate stay fixed across the calls, so the selected index is the only control
    // that changes. The last two calls pass zero frames, which isolates what happens before the
    // sample loop.
    auto run = [&](float select, int32_t frames) {
        processBlock(*state, 44100.0f, select, 0.8f, 0.5f, in.constChannels(), out.channels(), frames);
    };
    run(17.5f / 16.999f, 256);  // index 17: row 16
    EXPECT_EQ(state->activeBody, 17);
    const double ringing = lineValue(*state, kRight, 1, 1);
    // A nonzero entry is needed here, since otherwise neither the unchanged value below nor the
    // later zero would prove anything.
    EXPECT_NE(ringing, 0.0);
    run(17.9f / 16.999f, 0);  // same index: nothing is cleared
    EXPECT_EQ(lineValue(*state, kRight, 1, 1), ringing);
    run(20.5f / 16.999f, 0);  // index 20, same row: cleared all the same, even with no frames
    EXPECT_EQ(state->activeBody, 20);
    EXPECT_EQ(lineValue(*state, kRight, 1, 1), 0.0);
    EXPECT_EQ(state->lineLength[5], bodyTable[16][5]);
}

TEST(BodyChangeTest, IndexMinusOneKeepsTheLongestLengthsOfAFreshState) {
    auto state = freshState();
    auto in = noiseInput<float>(64, 2);
    Stereo<float> out(64);
    // -0.07 * 16.999 is about -1.19, which truncates to -1. An explicit loadBody with -1 would
    // bring in row 16, so finding the longest lengths afterwards shows that no load took place.
    processBlock(*state, 44100.0f, -0.07f, 0.5f, 0.5f, in.constChannels(), out.channels(), 64);
    EXPECT_EQ(state->activeBody, -1);
    for (int k = 0; k < kNumLines; ++k) EXPECT_EQ(state->lineLength[k], kLongestLength[k]);
}

TEST(BlockTest, NoFramesMeansNoSampleReadOrWritten) {
    // Negative counts must behave like zero, down to the smallest int32_t, where negating the
    // count would overflow.
    for (int32_t frames : {0, -1, INT32_MIN}) {
        auto state = freshState();
        const uint32_t seedL = state->ditherStateL;
        float sentinel = 7.0f;
        float* outs[2] = {&sentinel, &sentinel};
        // Null inputs turn any sample read into a crash, and the shared sentinel behind both
        // outputs reveals any write.
        const float* ins[2] = {nullptr, nullptr};
        processBlock(*state, 44100.0f, 0.5f, 0.5f, 0.5f, ins, outs, frames);
        EXPECT_EQ(sentinel, 7.0f);
        // The body is chosen even without frames: 0.5 * 16.999 is about 8.5, giving index 8. The
        // noise state and phase belong to the sample loop and keep their initial values.
        EXPECT_EQ(state->activeBody, 8);
        EXPECT_EQ(state->ditherStateL, seedL);
        EXPECT_EQ(state->stepPhase, 1.0);
    }
}

TEST(BlockTest, SilenceAtZeroDepthComesOutAsTinyPositiveNoise) {
    Stereo<float> silentF(4096);
    Stereo<double> silentD(4096);
    Stereo<float> outF(4096);
    Stereo<double> outD(4096);
    auto a = freshState();
    auto b = freshState();
    // The two states start with equal seeds and the same silent input, one on the float path and
    // one on the double path. The float limit below is the wider one because that path adds
    // dither.
    processBlock(*a, 44100.0f, 0.5f, 0.5f, 0.0f, silentF.constChannels(), outF.channels(), 4096);
    processBlock(*b, 44100.0f, 0.5f, 0.5f, 0.0f, silentD.constChannels(), outD.channels(), 4096);
    for (size_t i = 0; i < 4096; ++i) {
        for (double v : {double(outF.left[i]), double(outF.right[i])}) {
            ASSERT_GT(v, 0.0);
            ASSERT_LT(v, 1.2e-7);
        }
        for (double v : {outD.left[i], outD.right[i]}) {
            ASSERT_GT(v, 0.0);
            ASSERT_LT(v, 5.07e-8);
        }
    }
}

// The float path is the double path followed by one dither draw per sample and channel.
TEST(BlockTest, FloatPathIsTheDitheredDoublePath) {
    const int n = 3000;
    auto inF = noiseInput<float>(n, 3);
    Stereo<double> inD(n);
    for (int i = 0; i < n; ++i) {
        // Only the left channel falls silent, for frames 0 to 99, 500 to 599 and so on, while the
        // right keeps its noise. This runs the guard in one lane at a time.
        inF.left[i] = (i % 500 < 100) ? 0.0f : inF.left[i] * 0.1f;  // silent stretches use the guard
        // Widening a float to double is exact, so both paths receive identical input values.
        inD.left[i] = inF.left[i];
        inD.right[i] = inF.right[i];
    }
    Stereo<float> outF(n);
    Stereo<double> outD(n);
    auto a = freshState();
    auto b = freshState();
    processBlock(*a, 48000.0f, 0.77f, 0.9f, 0.6f, inF.constChannels(), outF.channels(), n);
    processBlock(*b, 48000.0f, 0.77f, 0.9f, 0.6f, inD.constChannels(), outD.channels(), n);
    // These literals repeat freshState's default seeds, left then right. They must change together
    // with those defaults, or the replayed noise no longer matches what the engine drew.
    lanes::StereoNoise noise = lanes::noiseOf(4294967255u, 4294948829u);
    for (int i = 0; i < n; ++i) {
        float dithered[2];
        // The noise advances before it is used, once per frame for both lanes. Drawing first and
        // advancing afterwards would shift the whole sequence by one frame.
        lanes::advance(noise);
        lanes::storeFrame(&dithered[0], &dithered[1],
                          lanes::dither(lanes::stereo(outD.left[i], outD.right[i]),
                                        lanes::ditherNoise(noise)));
        ASSERT_EQ(outF.left[i], dithered[0]) << i;
        ASSERT_EQ(outF.right[i], dithered[1]) << i;
    }
    // The double path adds no dither to its output but must still leave the noise state where the
    // float path does.
    EXPECT_EQ(a->ditherStateL, b->ditherStateL);
    EXPECT_EQ(a->ditherStateR, b->ditherStateR);
}

template <class Sample>
void expectBlockSizeAndBufferInvariance() {
    const int n = 5000;
    auto in = noiseInput<Sample>(n, 4);
    Stereo<Sample> whole(n);
    auto reference = freshState();
    processBlock(*reference, 96000.0f, 0.3f, 0.95f, 0.7f, in.constChannels(), whole.channels(), n);

    // The sizes sit just below, at and above 64, and include odd ones. Block 4999 leaves a final
    // block of a single frame, so a long block is followed directly by the one-frame case.
    for (int block : {1, 7, 63, 64, 65, 129, 512, 4999}) {
        auto state = freshState();
        Stereo<Sample> pieces(n);
        for (int start = 0; start < n; start += block) {
            const int frames = std::min(block, n - start);
            const Sample* ins[2] = {in.left.data() + start, in.right.data() + start};
            Sample* outs[2] = {pieces.left.data() + start, pieces.right.data() + start};
            processBlock(*state, 96000.0f, 0.3f, 0.95f, 0.7f, ins, outs, frames);
        }
        // Comparing bytes rather than values also tells apart zeros of different sign, and the
        // state carried across block borders must be complete for them to match.
        EXPECT_EQ(std::memcmp(whole.left.data(), pieces.left.data(), n * sizeof(Sample)), 0) << block;
        EXPECT_EQ(std::memcmp(whole.right.data(), pieces.right.data(), n * sizeof(Sample)), 0) << block;
    }

    // In place: the host hands the same buffers for input and output.
    auto state = freshState();
    Stereo<Sample> inPlace = in;
    // Both arguments resolve to the same pointer array and buffers, so the engine has to read each
    // input sample before its output overwrites it.
    processBlock(*state, 96000.0f, 0.3f, 0.95f, 0.7f, inPlace.constChannels(), inPlace.channels(), n);
    EXPECT_EQ(std::memcmp(whole.left.data(), inPlace.left.data(), n * sizeof(Sample)), 0);
    EXPECT_EQ(std::memcmp(whole.right.data(), inPlace.right.data(), n * sizeof(Sample)), 0);
}

TEST(BlockTest, OutputDoesNotDependOnBlockSizeOrInPlaceBuffersFloat) {
    expectBlockSizeAndBufferInvariance<float>();
}

TEST(BlockTest, OutputDoesNotDependOnBlockSizeOrInPlaceBuffersDouble) {
    expectBlockSizeAndBufferInvariance<double>();
}

// The block loop's two output passes, on the same input in blocks that end on every position
// of a chunk and of a frame pair, give the same bits; the suite as a whole also runs once on
// each of them.
template <class Sample>
void expectBothOutputPassesAlike() {
    const int n = 3000;
    auto in = noiseInput<Sample>(n, 5);
    for (int i = 700; i < 900; ++i) in.left[i] = in.right[i] = 0;  // the guard's noise
    // The choice of pass is shared by all tests in the process, so it is saved here and put back
    // at the end.
    const bool before = wideOutputInUse();
    for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
        for (int block : {1, 2, 3, 63, 64, 65, 127, 512}) {
            Stereo<Sample> out[2] = {Stereo<Sample>(n), Stereo<Sample>(n)};
            // Index 0 holds the one-frame pass and index 1 the wide one. Each starts from its own
            // fresh state, so nothing but the pass differs between the two outputs.
            for (int wide = 0; wide < 2; ++wide) {
                useWideOutput(wide == 1);
                auto state = freshState();
                for (int start = 0; start < n; start += block) {
                    const int frames = std::min(block, n - start);
                    const Sample* ins[2] = {in.left.data() + start, in.right.data() + start};
                    Sample* outs[2] = {out[wide].left.data() + start, out[wide].right.data() + start};
                    processBlock(*state, rate, 0.6f, 0.97f, 0.8f, ins, outs, frames);
                }
            }
            // These are non-fatal checks on purpose of control flow: a fatal one would return from
            // the function and skip restoring the pass below.
            EXPECT_EQ(std::memcmp(out[0].left.data(), out[1].left.data(), n * sizeof(Sample)), 0)
                << rate << " " << block;
            EXPECT_EQ(std::memcmp(out[0].right.data(), out[1].right.data(), n * sizeof(Sample)), 0)
                << rate << " " << block;
        }
    }
    useWideOutput(before);
}

TEST(OutputPassTest, WideAndOneFramePassesGiveTheSameBits) {
    // Without the wide pass a request for it leaves the other one in use, and the comparison would
    // merely set that pass against itself.
    if (!wideOutputAvailable()) GTEST_SKIP() << "no AVX2 on this CPU";
    expectBothOutputPassesAlike<float>();
    expectBothOutputPassesAlike<double>();
}

TEST(OutputPassTest, TheWidePassIsUsedOnlyWhereTheCpuHasIt) {
    const bool before = wideOutputInUse();
    useWideOutput(true);
    EXPECT_EQ(wideOutputInUse(), wideOutputAvailable());
    useWideOutput(false);
    EXPECT_FALSE(wideOutputInUse());
    useWideOutput(before);
}

TEST(BlockTest, AnImpulseAppearsAtOnceThroughTheDryPathAndLaterThroughTheWet) {
    const int n = 2000;
    Stereo<double> in(n), out(n);
    for (int i = 0; i < n; ++i) in.left[i] = in.right[i] = 0.0;
    // Only the left input gets the impulse, so the right output doubles as a check that nothing
    // crosses between channels.
    in.left[0] = 1.0;
    auto state = freshState();
    processBlock(*state, 44100.0f, 0.0f, 0.5f, 0.5f, in.constChannels(), out.channels(), n);
    EXPECT_NEAR(out.left[0], 0.25, 1e-6);  // dry gain 0.25 at depth 0.5, the wet part still silent
    double lateLeft = 0.0, lateRight = 0.0;
    // Frame 0 carries the dry impulse and is left out, so a large left maximum can only come from
    // the delayed network.
    for (int i = 1; i < n; ++i) {
        lateLeft = std::fmax(lateLeft, std::fabs(out.left[i]));
        lateRight = std::fmax(lateRight, std::fabs(out.right[i]));
    }
    EXPECT_GT(lateLeft, 1e-4);
    EXPECT_LT(lateRight, 1e-6);  // only the guard noise of the silent right input
}

// The arithmetic with hostile rates, controls and inputs is compared with the literal model
// (tests/model); here, only the body a NaN Select stands for.
TEST(BodyChangeTest, ANaNSelectLoadsTheFallbackRow) {
    auto state = freshState();
    Stereo<float> in(4), out(4);
    processBlock(*state, 44100.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f,
                 in.constChannels(), out.channels(), 4);
    // The stored index is the converted value itself, INT32_MIN, not the row used. Indices outside
    // 0 to 15 all map to row 16 when a body is loaded.
    EXPECT_EQ(state->activeBody, INT32_MIN);
    EXPECT_EQ(state->lineLength[0], bodyTable[16][0]);
}

}  // namespace

namespace {

// A NaN or infinity that reaches the network would otherwise circulate in the feedback for
// good; the block after the one that fed it starts from a cleared network.
struct FaultCase {
    const char* name;
    double value;
    Channel channel;
};

// The value comes in a block of its own frames, or alone in a block of one frame (the engine's
// shorter path for those).
template <class Sample>
void expectRecoveryFrom(const FaultCase& c, bool alone) {
    const int n = 512;
    auto state = freshState();
    auto in = noiseInput<Sample>(n, 6);
    Stereo<Sample> out(n);
    (c.channel == kLeft ? in.left : in.right)[100] = static_cast<Sample>(c.value);
    // With alone set, the cuts are 0, 100, 101 and 512, giving blocks of 100, 1 and 411 frames.
    // Otherwise they are 0, 0, 0 and 512, and the empty pieces are skipped to leave one whole
    // block.
    const int cuts[] = {0, alone ? 100 : 0, alone ? 101 : 0, n};
    for (int k = 0; k + 1 < 4; ++k) {
        if (cuts[k + 1] == cuts[k]) continue;
        const Sample* ins[2] = {in.left.data() + cuts[k], in.right.data() + cuts[k]};
        Sample* outs[2] = {out.left.data() + cuts[k], out.right.data() + cuts[k]};
        processBlock(*state, 44100.0f, 0.4f, 0.9f, 0.5f, ins, outs, cuts[k + 1] - cuts[k]);
    }
    // The faulty frame itself must come out non-finite, which confirms that the value was really
    // processed and not filtered from the input.
    EXPECT_FALSE(std::isfinite(double((c.channel == kLeft ? out.left : out.right)[100]))) << c.name;
    // A block of one frame also marks the network for clearing: the block after it is clean.
    for (int i = alone ? 101 : n; i < n; ++i) {
        ASSERT_TRUE(std::isfinite(double(out.left[i])) && std::isfinite(double(out.right[i])))
            << c.name << ", alone, frame " << i;
    }

    // The controls stay the same, so no body change can be what clears the network. Three blocks
    // show that the fault does not return later through the feedback.
    for (int block = 1; block <= 3; ++block) {
        auto clean = noiseInput<Sample>(n, 6 + block);
        processBlock(*state, 44100.0f, 0.4f, 0.9f, 0.5f, clean.constChannels(), out.channels(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(double(out.left[i])) && std::isfinite(double(out.right[i])))
                << c.name << (alone ? ", alone" : "") << " block " << block << " frame " << i;
        }
    }
}

TEST(RecoveryTest, ASingleNonFiniteSampleIsFollowedByFiniteOutputFromTheNextBlock) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const FaultCase cases[] = {
        {"NaN left", nan, kLeft}, {"NaN right", nan, kRight},   {"+inf left", inf, kLeft},
        {"-inf right", -inf, kRight},
    };
    for (const FaultCase& c : cases) {
        for (bool alone : {false, true}) {
            expectRecoveryFrom<float>(c, alone);
            expectRecoveryFrom<double>(c, alone);
        }
    }
}

TEST(RecoveryTest, ClearsTheNetworkButKeepsPhaseNoiseBodyAndLengths) {
    for (float select : {0.3f, -0.07f}) {  // a loaded body, and the fresh engine's longest lengths
        auto state = freshState();
        auto in = noiseInput<double>(301, 7);
        // The NaN is the last frame, so the block ends right after it and any clearing is left to
        // the next call.
        in.right[300] = std::numeric_limits<double>::quiet_NaN();
        Stereo<double> out(301);
        processBlock(*state, 96000.0f, select, 0.9f, 0.5f, in.constChannels(), out.channels(), 301);
        const ResonatorState before = *state;
        // Zero frames allow the clearing to run without advancing phase or noise, so every
        // difference from the saved copy is due to the clearing alone.
        processBlock(*state, 96000.0f, select, 0.9f, 0.5f, in.constChannels(), out.channels(), 0);

        EXPECT_EQ(state->stepPhase, before.stepPhase);
        EXPECT_EQ(state->ditherStateL, before.ditherStateL);
        EXPECT_EQ(state->ditherStateR, before.ditherStateR);
        EXPECT_EQ(state->activeBody, before.activeBody);
        // For Select -0.07 this also rules out clearing by way of loadBody, which would replace
        // the longest lengths with those of row 16.
        EXPECT_EQ(std::memcmp(state->lineLength, before.lineLength, sizeof before.lineLength), 0);
        EXPECT_EQ(state->inputSumL, 0.0);
        EXPECT_EQ(state->inputSumR, 0.0);
        for (Channel ch : {kLeft, kRight}) {
            for (int p = 0; p < 4; ++p) EXPECT_EQ(feedbackValue(*state, ch, p), 0.0);
            for (int age = 0; age < 3; ++age) EXPECT_EQ(state->outputHistory[age][ch], 0.0);
            for (int line = 1; line <= kNumLines; ++line) {
                // A line of length n holds ages 1 to n + 1, and lineValue gives NaN beyond them.
                // Lines count from 1 while lineLength counts from 0.
                for (int age = 1; age <= state->lineLength[line - 1] + 1; ++age) {
                    ASSERT_EQ(lineValue(*state, ch, line, age), 0.0) << select << " " << line;
                }
            }
        }
    }
}

TEST(RecoveryTest, FeedbackThatGrowsWithoutBoundIsClearedOnceReasonableValuesReturn) {
    auto state = freshState();
    auto in = noiseInput<double>(4096, 8);
    Stereo<double> out(4096);
    // Reso 50 gives a feedback gain of about -80: the network overflows within a few blocks.
    // (Huge but finite values are left alone: they are the arithmetic, not a fault.)
    int blocks = 0;
    do {
        processBlock(*state, 44100.0f, 0.6f, 50.0f, 1.0f, in.constChannels(), out.channels(), 4096);
        // The counter bounds the loop to nine blocks, so a network that stays finite fails the
        // test instead of hanging it.
        ASSERT_LT(++blocks, 10);
    } while (std::isfinite(state->feedbackL[0]) && std::isfinite(state->outputHistory[0][0]));
    for (int block = 0; block < 2; ++block) {
        // Only Reso changes, back to 0.5. Select still picks the same body, so the overflowed
        // values must be cleared by the recovery itself and not by a load.
        processBlock(*state, 44100.0f, 0.6f, 0.5f, 1.0f, in.constChannels(), out.channels(), 4096);
        for (int i = 0; i < 4096; ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << block << " " << i;
            ASSERT_LT(std::fabs(out.left[i]), 10.0);
        }
    }
}

}  // namespace

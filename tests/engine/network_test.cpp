// The delay network: mixing, body loading and the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine_test_support.h"
#include "network.h"
#include "resonator.h"

using namespace halvenor;

namespace {

using test::freshState;

double laneOf(lanes::Stereo v, int lane) {
    double both[2];
    lanes::storePair(both, v);
    return both[lane];
}

// Each vector runs in the left lane while the next one runs in the right.
TEST(MixStageTest, KnownVectorsInBothLanes) {
    const struct {
        double x[4];
        double o[4];
    } cases[] = {
        {{1, 0, 0, 0}, {1, -1, -1, -1}},
        {{0, 0, 0, 1}, {-1, -1, -1, 1}},
        {{1, 1, 1, 1}, {-2, -2, -2, -2}},
        {{0.25, 0.25, 0.25, 0.25}, {-0.5, -0.5, -0.5, -0.5}},
        {{1, 2, 3, 4}, {1 - 9, 2 - 8, 3 - 7, 4 - 6}},
        // (1 + 1e16) + -1e16 loses the 1; 1 + (1e16 + -1e16) would keep it and give -1.
        {{0.0, 1.0, 1e16, -1e16}, {0.0, 1.0, 2e16, -2e16}},
    };
    const size_t n = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < n; ++i) {
        const auto& left = cases[i];
        const auto& right = cases[(i + 1) % n];
        lanes::Stereo x[4], o[4];
        for (int p = 0; p < 4; ++p) x[p] = lanes::stereo(left.x[p], right.x[p]);
        mixStage(x, o);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(laneOf(o[p], 0), left.o[p]) << i << " " << p;
            EXPECT_EQ(laneOf(o[p], 1), right.o[p]) << i << " " << p;
        }
    }
}

TEST(LoadBodyTest, PicksTheRowAndKeepsTheIndex) {
    const int32_t indices[] = {0, 1, 8, 15, 16, 17, 20, 1000, -2, -1, INT32_MIN, INT32_MAX};
    for (int32_t index : indices) {
        auto state = freshState();
        loadBody(*state, index);
        const int row = (index >= 0 && index <= 15) ? index : 16;
        for (int k = 0; k < kNumLines; ++k) ASSERT_EQ(state->lineLength[k], bodyTable[row][k]) << index;
        EXPECT_EQ(state->activeBody, index);
    }
}

TEST(LoadBodyTest, ClearsTheReachableEntriesAndResetsPositionsButLeavesTheRest) {
    auto state = freshState();
    loadBody(*state, 3);
    BlockSetup setup = makeBlockSetup(44100.0f, 1.0f, 1.0f);
    for (int i = 0; i < 500; ++i) {
        state->inputSumL = 0.3 * (i % 7);
        state->inputSumR = -0.2 * (i % 5);
        stepNetwork(*state, setup.feedbackGain);
    }
    const ResonatorState before = *state;
    state->stepPhase = 0.375;
    state->inputSumL = 0.5;
    loadBody(*state, 4);

    for (Channel ch : {kLeft, kRight}) {
        for (int line = 1; line <= kNumLines; ++line) {
            for (int age = 1; age <= state->lineLength[line - 1] + 1; ++age) {
                ASSERT_EQ(lineValue(*state, ch, line, age), 0.0) << line << " " << age;
            }
        }
        for (int p = 0; p < 4; ++p) EXPECT_EQ(feedbackValue(*state, ch, p), feedbackValue(before, ch, p));
    }
    EXPECT_EQ(std::memcmp(state->outputHistory, before.outputHistory, sizeof before.outputHistory), 0);
    EXPECT_EQ(state->stepPhase, 0.375);
    EXPECT_EQ(state->inputSumL, 0.5);
    EXPECT_EQ(state->ditherStateL, before.ditherStateL);
    EXPECT_EQ(state->ditherStateR, before.ditherStateR);
}

// Without feedback, the first stage's four lines take the input sum at every step: the right
// bank's lines 1..4, the left bank's 4, 8, 12 and 16. Each must show the sums of its last
// length + 1 steps by age, and zeros from before the load, through many rewinds of every layout
// row (the bodies' and the fresh engine's).
TEST(StepNetworkTest, FirstStageLinesShowTheirLatestSumsByAgeAcrossRewinds) {
    for (int row = 0; row < kLayoutRows; ++row) {
        auto state = freshState();
        if (row != kLongestRow) loadBody(*state, row);
        const int32_t* lengths = lengthsOfRow(row);
        std::vector<double> sums;
        for (int step = 1; step <= 700; ++step) {
            state->inputSumR = step;
            state->inputSumL = -step;
            sums.push_back(step);
            stepNetwork(*state, 0.0);
            for (int k = 0; k < 4; ++k) {
                const int rightLine = 1 + k, leftLine = 4 + 4 * k;
                for (int age = 1; age <= lengths[rightLine - 1] + 1; ++age) {
                    const double expected = age <= step ? sums[step - age] : 0.0;
                    ASSERT_EQ(lineValue(*state, kRight, rightLine, age), expected)
                        << row << " " << step << " " << age;
                }
                for (int age = 1; age <= lengths[leftLine - 1] + 1; ++age) {
                    const double expected = age <= step ? -sums[step - age] : 0.0;
                    ASSERT_EQ(lineValue(*state, kLeft, leftLine, age), expected)
                        << row << " " << step << " " << age;
                }
            }
        }
    }
}

TEST(StepNetworkTest, LineValueIsNaNOutsideTheAgesALineHolds) {
    auto state = freshState();
    loadBody(*state, 0);
    EXPECT_TRUE(std::isnan(lineValue(*state, kRight, 1, 0)));
    EXPECT_TRUE(std::isnan(lineValue(*state, kRight, 1, bodyTable[0][0] + 2)));
    EXPECT_EQ(lineValue(*state, kRight, 1, bodyTable[0][0] + 1), 0.0);
    EXPECT_TRUE(std::isnan(lineValue(*state, kLeft, 0, 1)));
    EXPECT_TRUE(std::isnan(lineValue(*state, kLeft, 17, 1)));
}

TEST(StepNetworkTest, FirstStepWritesTheInputSumIntoTheFirstStageAtPositionOne) {
    auto state = freshState();
    loadBody(*state, 0);
    state->inputSumR = 0.75;
    state->inputSumL = -0.5;
    stepNetwork(*state, 0.0);
    // Right bank stage 1 is the first grid row, left bank stage 1 the last grid column.
    for (int line : {1, 2, 3, 4}) EXPECT_EQ(lineValue(*state, kRight, line, 1), 0.75) << line;
    for (int line : {4, 8, 12, 16}) EXPECT_EQ(lineValue(*state, kLeft, line, 1), -0.5) << line;
    // Every line was just cleared, so later stages were written with mixes of zeros.
    for (int line = 5; line <= 16; ++line) EXPECT_EQ(lineValue(*state, kRight, line, 1), 0.0) << line;
    EXPECT_EQ(state->inputSumR, 0.0);
    EXPECT_EQ(state->inputSumL, 0.0);
}

TEST(StepNetworkTest, AValueComesBackOutOfALineExactlyItsLengthInSteps) {
    // Line 4 of body 0 (length 3) sits in the right bank's first stage. A unit sum at the
    // first step is read back at step n + 1, and the stage mix then spreads it as (-1,-1,-1,1)
    // into lines 5..8 at that step's write position.
    auto state = freshState();
    loadBody(*state, 0);
    const int n = bodyTable[0][3];
    state->inputSumR = 1.0;
    stepNetwork(*state, 0.0);
    for (int step = 2; step <= n; ++step) stepNetwork(*state, 0.0);
    for (int line = 5; line <= 8; ++line) {
        for (int age = 1; age <= bodyTable[0][line - 1] + 1; ++age) {
            ASSERT_EQ(lineValue(*state, kRight, line, age), 0.0) << line << " " << age;
        }
    }
    stepNetwork(*state, 0.0);  // step n + 1
    // Lines 5..8 (lengths 8, 7, 41, 6) took the mix at that step.
    EXPECT_EQ(lineValue(*state, kRight, 5, 1), -1.0);
    EXPECT_EQ(lineValue(*state, kRight, 6, 1), -1.0);
    EXPECT_EQ(lineValue(*state, kRight, 7, 1), -1.0);
    EXPECT_EQ(lineValue(*state, kRight, 8, 1), 1.0);
}

TEST(StepNetworkTest, FeedbackKeepsASilentBankRinging) {
    auto state = freshState();
    loadBody(*state, 8);
    state->inputSumR = 1.0;
    state->inputSumL = 1.0;
    stepNetwork(*state, 0.0336);
    double energy = 0.0;
    for (int step = 0; step < 2000; ++step) {
        stepNetwork(*state, 0.0336);
        energy += state->outputHistory[0][kLeft] * state->outputHistory[0][kLeft];
    }
    EXPECT_GT(energy, 0.0);
    EXPECT_GT(std::abs(state->outputHistory[0][kRight]) + std::abs(state->outputHistory[1][kRight]), 0.0);

    // Without feedback the arrays are still written, but the same impulse dies out once it
    // has passed all four stages.
    auto dry = freshState();
    loadBody(*dry, 8);
    dry->inputSumR = 1.0;
    stepNetwork(*dry, 0.0);
    for (int step = 0; step < 2000; ++step) stepNetwork(*dry, 0.0);
    EXPECT_EQ(dry->outputHistory[0][kRight], 0.0);
    EXPECT_EQ(dry->outputHistory[0][kLeft], 0.0);
}

TEST(StepNetworkTest, HistoryShiftsOneAgePerStep) {
    auto state = freshState();
    loadBody(*state, 5);
    double taps[6][2];
    for (int step = 0; step < 6; ++step) {
        state->inputSumR = 1.0 + step;
        state->inputSumL = -1.0 - step;
        stepNetwork(*state, 0.03);
        taps[step][0] = state->outputHistory[0][0];
        taps[step][1] = state->outputHistory[0][1];
        if (step >= 2) {
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_EQ(state->outputHistory[1][ch], taps[step - 1][ch]);
                EXPECT_EQ(state->outputHistory[2][ch], taps[step - 2][ch]);
            }
        }
    }
}

// Whatever the left input does, the right channel's state and output stay the same, and
// the other way round.
TEST(ChannelSeparationTest, NoSampleCrossesBetweenBanks) {
    for (Channel varied : {kLeft, kRight}) {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        auto a = freshState();
        auto b = freshState();
        std::vector<float> steady(4096), noiseA(4096), noiseB(4096);
        for (int i = 0; i < 4096; ++i) {
            steady[i] = 0.5f * std::sin(i * 0.01f);
            noiseA[i] = dist(rng);
            noiseB[i] = (i % 97 == 0) ? 1.0f : 0.0f;
        }
        std::vector<float> outA[2] = {std::vector<float>(4096), std::vector<float>(4096)};
        std::vector<float> outB[2] = {std::vector<float>(4096), std::vector<float>(4096)};
        const float* inA[2];
        const float* inB[2];
        inA[varied] = noiseA.data();
        inB[varied] = noiseB.data();
        inA[1 - varied] = steady.data();
        inB[1 - varied] = steady.data();
        float* oa[2] = {outA[0].data(), outA[1].data()};
        float* ob[2] = {outB[0].data(), outB[1].data()};
        processBlock(*a, 44100.0f, 0.3f, 0.9f, 1.0f, inA, oa, 4096);
        processBlock(*b, 44100.0f, 0.3f, 0.9f, 1.0f, inB, ob, 4096);
        const int other = 1 - varied;
        EXPECT_EQ(std::memcmp(outA[other].data(), outB[other].data(), 4096 * sizeof(float)), 0);
        EXPECT_NE(std::memcmp(outA[varied].data(), outB[varied].data(), 4096 * sizeof(float)), 0);
        for (int line = 1; line <= kNumLines; ++line) {
            for (int age = 1; age <= a->lineLength[line - 1] + 1; ++age) {
                ASSERT_EQ(lineValue(*a, Channel(other), line, age),
                          lineValue(*b, Channel(other), line, age));
            }
        }
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(feedbackValue(*a, Channel(other), p), feedbackValue(*b, Channel(other), p));
        }
    }
}

// The longest ways the tail model reads, against an impulse through each bank with no
// feedback. The right bank's stage k (0..3) is grid row k + 1 (lines 4k+1..4k+4), the left
// bank's grid column 4 - k (lines 4 - k, 8 - k, 12 - k, 16 - k). The impulse taps out of a
// bank last at step 1 + the sum of its stages' longest lines; the ways take each stage's
// longer of the two banks.
TEST(LongestWaysTest, TakeEachStagesLongerBankAsAnImpulseShowsThem) {
    for (int32_t row = 0; row < kNumBodies; ++row) {
        SCOPED_TRACE(row);
        const int32_t* lengths = bodyTable[row];
        int32_t bankWay[2] = {0, 0};
        int32_t stagesWay = 0;
        for (int k = 0; k < 4; ++k) {
            int32_t longest[2] = {0, 0};
            for (int p = 0; p < 4; ++p) {
                longest[kRight] = std::max(longest[kRight], lengths[4 * k + p]);
                longest[kLeft] = std::max(longest[kLeft], lengths[4 * p + 3 - k]);
            }
            bankWay[kRight] += longest[kRight];
            bankWay[kLeft] += longest[kLeft];
            stagesWay += std::max(longest[kLeft], longest[kRight]);
        }

        auto state = freshState();
        loadBody(*state, row);
        state->inputSumR = 1.0;
        state->inputSumL = 1.0;
        int32_t lastTap[2] = {0, 0};
        for (int32_t step = 1; step <= 1200; ++step) {
            stepNetwork(*state, 0.0);
            for (Channel c : {kLeft, kRight}) {
                if (state->outputHistory[0][c] != 0.0) lastTap[c] = step;
            }
        }
        EXPECT_EQ(lastTap[kRight], 1 + bankWay[kRight]);
        EXPECT_EQ(lastTap[kLeft], 1 + bankWay[kLeft]);

        const NetworkWays ways = longestWays(row);
        EXPECT_EQ(ways.loopSteps, stagesWay + 1);
        EXPECT_EQ(ways.transitSteps, stagesWay + 3);
    }
    // Rows outside the table are the fallback row, as bodyRowOf maps them.
    for (int32_t row : {-1, 17, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(longestWays(row).loopSteps, longestWays(kFallbackBody).loopSteps) << row;
        EXPECT_EQ(longestWays(row).transitSteps, longestWays(kFallbackBody).transitSteps) << row;
    }
}

}  // namespace

// The renderer's library: seeds, block rendering against the engine, value parsing, demo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <sstream>

#include "body.h"
#include "declared_header.h"
#include "demo.h"
#include "engine_reference.h"
#include "progress.h"
#include "quoted.h"
#include "dither.h"
#include "render.h"
#include "render_file.h"
#include "values.h"

using namespace halvenor;
using namespace halvenor::render;
using halvenor::render::testing::EngineRun;
using halvenor::render::testing::makeTestSignal;
using halvenor::render::testing::renderDirectly;

namespace {

// Runs the whole signal through one Renderer in a single process call; run.block goes to the
// constructor, so cutting into blocks is left to the renderer. The outputs come back interleaved
// as left, right, left, right, the layout that renderDirectly's result is compared in.
template <class Sample>
std::vector<Sample> renderWithRenderer(const EngineRun& run, const std::vector<Sample>& left,
                                       const std::vector<Sample>& right, bool mono) {
    Renderer renderer(run.sampleRate, Controls{run.select, run.reso, run.depth},
                      Seeds{run.seedLeft, run.seedRight}, run.block);
    std::vector<Sample> outL(left.size()), outR(left.size()), result(left.size() * 2);
    // In mono the same input pointer is passed twice, so both channels read the left signal and
    // the right vector is not touched.
    renderer.process(left.data(), mono ? left.data() : right.data(), outL.data(), outR.data(),
                     static_cast<int64_t>(left.size()));
    for (size_t i = 0; i < left.size(); ++i) {
        result[i * 2] = outL[i];
        result[i * 2 + 1] = outR[i];
    }
    return result;
}

// Compares representations, not values: 0.0 and -0.0 count as different, and two NaNs with the
// same bits count as equal, both the reverse of what == would say. The sizes are checked first so
// that memcmp never reads past the shorter vector.
template <class Sample>
bool sameBits(const std::vector<Sample>& a, const std::vector<Sample>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Sample)) == 0;
}

}  // namespace

// The seeds are the first two draws negated modulo 2^32: 4294967296 - 41 = 4294967255 for the left
// channel and 4294967296 - 18467 = 4294948829 for the right. The literals are checked beside the
// named constants, so a change to a constant alone is noticed.
TEST(DefaultSeeds, AreThoseOfAFreshWindowsThread) {
    resetWindowsRand();
    EXPECT_EQ(windowsRandDraw(), 41);
    EXPECT_EQ(windowsRandDraw(), 18467);
    EXPECT_EQ(windowsRandDraw(), 6334);

    // Three draws have been taken by now, yet the seeds must still come from the first two, so the
    // result does not depend on where the generator stood.
    const Seeds seeds = defaultSeeds();
    EXPECT_EQ(seeds.left, 4294967255u);
    EXPECT_EQ(seeds.right, 4294948829u);
    EXPECT_EQ(seeds.left, kDefaultSeedLeft);
    EXPECT_EQ(seeds.right, kDefaultSeedRight);
    // Computing them again starts from seed 1 again.
    EXPECT_EQ(defaultSeeds().left, 4294967255u);
}

// Hands the draw function itself to the engine's seeding. The left state must take the first draw
// and the right the second; the other order would swap the two dither sequences. The reset makes
// the result independent of tests that drew before.
TEST(DefaultSeeds, MatchEngineSeedingFromTheEmulatedGenerator) {
    resetWindowsRand();
    ResonatorState state;
    initStateSeeded(state, windowsRandDraw);
    EXPECT_EQ(state.ditherStateL, kDefaultSeedLeft);
    EXPECT_EQ(state.ditherStateR, kDefaultSeedRight);
}

struct RendererCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold
    // nothing but letters, digits and underscores, as GoogleTest demands.
    const char* name;
    EngineRun run;
    int64_t frames;
    bool mono;
};

class RendererMatchesEngine : public ::testing::TestWithParam<RendererCase> {};

// The case's signal from seed through the renderer and straight through the engine.
template <typename Sample>
void expectRendererMatchesEngine(const RendererCase& c, uint32_t seed) {
    std::vector<Sample> left, right;
    makeTestSignal(c.frames, seed, left, right);
    // renderDirectly has no mono switch and reads both vectors, so the right one has to equal the
    // left for the reference to see the same input as the renderer.
    if (c.mono) right = left;
    EXPECT_TRUE(sameBits(renderWithRenderer(c.run, left, right, c.mono),
                         renderDirectly(c.run, left, right)));
}

// Float and double samples are separate instantiations of the whole chain, so each is held against
// its own reference; the number only picks the test signal.
TEST_P(RendererMatchesEngine, FloatPathBitForBit) { expectRendererMatchesEngine<float>(GetParam(), 99); }

TEST_P(RendererMatchesEngine, DoublePathBitForBit) { expectRendererMatchesEngine<double>(GetParam(), 7); }

// Mono also has a short end: 6 blocks of 333 make 1998 frames and leave 2. Its right seed,
// 4000000000, lies above the signed 32-bit range. OddValues goes one frame at a time with controls
// outside 0 to 1; they are finite, so they must reach the engine as they are and not be replaced
// by defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, RendererMatchesEngine,
    ::testing::Values(
        RendererCase{"Defaults", EngineRun{}, 5000, false},
        // 1001 frames in blocks of 100: a short last block.
        RendererCase{"ShortLastBlock", EngineRun{48000.0f, 0.1f, 0.9f, 1.0f, 123u, 456789u, 100},
                     1001, false},
        RendererCase{"Mono", EngineRun{96000.0f, 0.97f, 0.3f, 0.7f, 17u, 4000000000u, 333}, 2000,
                     true},
        RendererCase{"OddValues", EngineRun{22050.0f, -0.5f, 1.5f, 1e30f, 1u, 2u, 1}, 300, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With constant controls the block boundaries are invisible: the engine's set-up yields the same
// values each block and the state runs on.
TEST(Renderer, OutputDoesNotDependOnBlockSize) {
    std::vector<float> left, right;
    makeTestSignal(4000, 3, left, right);
    // Widening float to double is exact, so both precisions start from the same signal.
    std::vector<double> leftD(left.begin(), left.end()), rightD(right.begin(), right.end());
    // The block is as long as the signal, so the two references are rendered in one piece.
    EngineRun run{44100.0f, 0.3f, 0.8f, 0.6f, 1000000u, 2000000u, 4000};
    const auto floatReference = renderWithRenderer(run, left, right, false);
    const auto doubleReference = renderWithRenderer(run, leftD, rightD, false);
    // The sizes include awkward ones: 3999 leaves a last block of a single frame, 512 leaves 416
    // after seven full blocks, and 100000 is larger than the whole signal.
    for (int32_t block : {1, 2, 3, 64, 511, 512, 3999, 100000}) {
        run.block = block;
        EXPECT_TRUE(sameBits(renderWithRenderer(run, left, right, false), floatReference))
            << "float, block " << block;
        EXPECT_TRUE(sameBits(renderWithRenderer(run, leftD, rightD, false), doubleReference))
            << "double, block " << block;
    }
}

// The renderer runs the effect's block entry: a control that is not finite is replaced as in
// every plug-in format, by the default here (no block ran with another value before).
TEST(Renderer, ReplacesControlsThatAreNotFiniteByTheDefault) {
    std::vector<float> left, right;
    makeTestSignal(1500, 11, left, right);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // All three controls are written out as 0.5, so the expected output pins the default values
    // themselves and not merely that some default is used.
    const EngineRun defaults{48000.0f, 0.5f, 0.5f, 0.5f, 5u, 6u, 256};
    const auto expected = renderDirectly(defaults, left, right);
    // Both signs of NaN and infinity are tried, in different positions. Each pass builds a new
    // Renderer, so no finite value from an earlier pass can be carried over.
    for (const Controls& odd : {Controls{nan, nan, nan}, Controls{inf, -inf, nan}, Controls{-nan, inf, -inf}}) {
        EngineRun run = defaults;
        run.select = odd.select;
        run.reso = odd.reso;
        run.depth = odd.depth;
        EXPECT_TRUE(sameBits(renderWithRenderer(run, left, right, false), expected))
            << odd.select << " " << odd.reso << " " << odd.depth;
    }
}

// The check sits in the constructor, so a renderer with a block of zero or fewer frames, which
// could never get through a signal, does not come into being.
TEST(Renderer, RejectsBlockSizeBelowOne) {
    EXPECT_THROW(Renderer(44100.0f, Controls{}, defaultSeeds(), 0), std::invalid_argument);
    EXPECT_THROW(Renderer(44100.0f, Controls{}, defaultSeeds(), -5), std::invalid_argument);
}

TEST(ParseControl, AcceptsEveryFloatText) {
    struct Case {
        const char* text;
        float value;
    };
    // Values out of float range are accepted, not refused: 1e40 is above the largest float, about
    // 3.4e38, and becomes infinity, while 1e-45 rounds to the smallest denormal. Hexadecimal
    // floats work too: 0x1p-2 is 1 times 2^-2, or 0.25.
    const Case cases[] = {
        {"0.5", 0.5f},   {"-0.5", -0.5f}, {"1e30", 1e30f},   {"0", 0.0f},      {"1", 1.0f},
        {".25", 0.25f},  {"+0.75", 0.75f}, {"0x1p-2", 0.25f}, {"1e-45", 1e-45f}, {"1e40", INFINITY},
        {"inf", INFINITY}, {"-inf", -INFINITY}, {"Infinity", INFINITY},
    };
    for (const Case& c : cases) {
        const auto v = parseControl(c.text);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
    // -0 compares equal to 0, so it cannot go in the table above; the sign bit has to be looked at
    // directly. NaN is kept out for the opposite reason, as it equals nothing, itself included.
    const auto negativeZero = parseControl("-0");
    ASSERT_TRUE(negativeZero.has_value());
    EXPECT_TRUE(std::signbit(*negativeZero));
    for (const char* text : {"nan", "NaN", "-nan"}) {
        const auto v = parseControl(text);
        ASSERT_TRUE(v.has_value()) << text;
        EXPECT_TRUE(std::isnan(*v)) << text;
    }
}

TEST(ParseControl, RejectsAnythingButAWholeNumber) {
    // The number must use up the entire text: one trailing space or letter is enough to refuse it,
    // and a decimal comma does not pass as a point. An exponent without digits before it is no
    // number either.
    for (const char* text : {"", "abc", "0.5x", "0.5 ", "1,5", "--1", "0.5.5", "e5", " "}) {
        EXPECT_FALSE(parseControl(text).has_value()) << "'" << text << "'";
    }
}

TEST(ParseSeed, TakesDecimalsFromZeroToTheTopOfUint32) {
    // Leading zeros do not switch to octal: 00042 is 42, not 34. At the top, 4294967296 is one
    // past the range, and the twenty nines overflow even 64 bits, so an overflow while parsing
    // must be caught as well. Signs and spaces are refused on either side.
    EXPECT_EQ(parseSeed("0"), 0u);
    EXPECT_EQ(parseSeed("4294967295"), 4294967295u);
    EXPECT_EQ(parseSeed("00042"), 42u);
    for (const char* text : {"", "4294967296", "99999999999999999999", "-1", "+1", "1.0", "0x10",
                             " 1", "1 ", "1e3"}) {
        EXPECT_FALSE(parseSeed(text).has_value()) << "'" << text << "'";
    }
}

// Capped, so that the buffers of one block stay small however long the input is.
TEST(ParseBlockSize, TakesOneToTheMaximum) {
    EXPECT_EQ(kMaxBlockSize, 1048576);
    EXPECT_EQ(parseBlockSize("1"), 1);
    EXPECT_EQ(parseBlockSize("512"), 512);
    EXPECT_EQ(parseBlockSize("1048576"), kMaxBlockSize);
    // 1048577 is one above the cap. 2147483647 still fits an int32_t and 2147483648 does not, so a
    // value that would wrap on conversion has to be refused like one that is merely too large.
    for (const char* text : {"", "0", "-1", "1048577", "2147483647", "2147483648", "1.5", "abc", "64k"}) {
        EXPECT_FALSE(parseBlockSize(text).has_value()) << "'" << text << "'";
    }
}

TEST(DemoSignal, IsStereoWithOneSidedAndQuietEvents) {
    const StereoSignal demo = makeDemoSignal();
    ASSERT_EQ(demo.left.size(), static_cast<size_t>(kDemoSeconds * kDemoSampleRate));
    ASSERT_EQ(demo.right.size(), demo.left.size());
    bool leftOnly = false, rightOnly = false, quiet = false;
    float peak = 0.0f;
    for (size_t i = 0; i < demo.left.size(); ++i) {
        const float l = std::fabs(demo.left[i]), r = std::fabs(demo.right[i]);
        // The other channel must be exactly zero here, not just quiet, so these events show
        // whether anything leaks from one channel into the other.
        leftOnly |= l > 0.1f && r == 0.0f;
        rightOnly |= r > 0.1f && l == 0.0f;
        quiet |= (l > 0.0f && l < 0.06f && r > 0.0f && r < 0.06f);
        peak = std::max({peak, l, r});
    }
    EXPECT_TRUE(leftOnly);
    EXPECT_TRUE(rightOnly);
    EXPECT_TRUE(quiet);
    EXPECT_LE(peak, 1.0f);
    // The last 0.75 s are silent so the resonance rings out on its own.
    for (size_t i = demo.left.size() - kDemoSampleRate * 3 / 4; i < demo.left.size(); ++i) {
        // The start of this stretch multiplies by 3 before dividing by 4, since 3 / 4 alone would
        // be 0 in integers; at 44100 Hz it covers 33075 frames.
        ASSERT_EQ(demo.left[i], 0.0f);
        ASSERT_EQ(demo.right[i], 0.0f);
    }
    // The signal must be the same on every call: the RenderFile test builds it a second time to
    // work out what DemoSource should have produced.
    EXPECT_EQ(makeDemoSignal().left, demo.left);
}

TEST(BodyNumbers, EachMapsBackToItselfFromTheMiddleOfItsSpan) {
    for (int body = 0; body < kNumBodies; ++body) {
        const float select = selectForBody(body);
        EXPECT_EQ(bodyIndexOf(select), body) << "body " << body;
        const double low = body / kBodySelectScale;
        // Body 16 is the last one, so its span ends at the top of the control's range and not at
        // the start of a following body.
        const double high = body == 16 ? 1.0 : (body + 1) / kBodySelectScale;
        EXPECT_GT(select, low) << "body " << body;
        EXPECT_LT(select, high) << "body " << body;
        // Near the middle: within a float step of it.
        EXPECT_NEAR(select, (low + high) / 2.0, 1e-7) << "body " << body;
    }
    // Numbers outside 0 to 16 throw and are not clamped to the nearest body.
    EXPECT_THROW(selectForBody(-1), std::out_of_range);
    EXPECT_THROW(selectForBody(17), std::out_of_range);
}

TEST(BodyNumbers, DisplayLikeThePluginsSelectText) {
    EXPECT_EQ(selectDisplayForBody(0), "");
    EXPECT_EQ(selectDisplayForBody(1), "1");
    EXPECT_EQ(selectDisplayForBody(8), "8");
    EXPECT_EQ(selectDisplayForBody(16), "16");
}

TEST(ParseBody, TakesZeroToSixteen) {
    for (int body = 0; body <= 16; ++body) EXPECT_EQ(parseBody(std::to_string(body)), body);
    for (const char* text : {"", "17", "-1", "1.0", "x", "8 "}) {
        EXPECT_FALSE(parseBody(text).has_value()) << "'" << text << "'";
    }
}

// The sign is refused however small the value, as -1e-300 shows. Unlike parseControl, which turns
// 1e40 into infinity, this refuses 1e999, because an infinite length cannot be turned into frames.
TEST(ParseSeconds, TakesFiniteNonNegativeNumbers) {
    EXPECT_EQ(parseSeconds("0"), 0.0);
    EXPECT_EQ(parseSeconds("2.5"), 2.5);
    EXPECT_EQ(parseSeconds("1e3"), 1000.0);
    for (const char* text : {"", "-1", "-1e-300", "nan", "inf", "1e999", "2s", " "}) {
        EXPECT_FALSE(parseSeconds(text).has_value()) << "'" << text << "'";
    }
}

TEST(TailFrames, RoundToTheNearestFrameAndStayCountable) {
    EXPECT_EQ(tailFramesFor(0.0, 44100), 0);
    EXPECT_EQ(tailFramesFor(1.0, 44100), 44100);
    EXPECT_EQ(tailFramesFor(0.5, 44100), 22050);
    EXPECT_EQ(tailFramesFor(1.0 / 3.0, 8000), 2667);  // 2666.67
    EXPECT_EQ(tailFramesFor(1e-6, 44100), 0);          // 0.0441 frames
    // 1e300 seconds give about 4.4e304 frames, still a finite double but far beyond the 9.2e18 an
    // int64_t can hold, so the range must be checked before converting.
    EXPECT_FALSE(tailFramesFor(1e300, 44100).has_value());
}

// A clock the test moves by hand.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    // The returned function holds a pointer to this object and reads the time at each call, so
    // moves made after the bar was built are seen. The clock must therefore outlive the bar, which
    // is why the tests declare it first.
    ProgressBar::Clock function() {
        return [this] { return now; };
    }
};

TEST(ProgressBar, StaysSilentWhenNotATerminal) {
    std::ostringstream out;
    FakeClock clock;
    {
        // The inner scope ends the bar before the output is checked, so its destructor must write
        // nothing either. Five seconds are well past the delay, which leaves the terminal flag as
        // the sole reason for silence.
        ProgressBar bar(out, false, 100, clock.function());
        clock.now += std::chrono::seconds(5);
        bar.update(50, "x.wav");
        EXPECT_FALSE(bar.shown());
    }
    EXPECT_EQ(out.str(), "");
}

// Each drawing fits the terminal without taking its last column (which would wrap), however
// narrow it is; a long or odd label is cut and escaped.
TEST(ProgressBar, FitsTheTerminalWidth) {
    for (int columns : {200, 80, 45, 30, 12, 4, 1}) {
        std::ostringstream out;
        FakeClock clock;
        ProgressBar bar(out, true, 100, clock.function(), [columns] { return columns; });
        // Past the first second, during which the bar would draw nothing.
        clock.now += std::chrono::seconds(2);
        bar.update(37, std::string(60, 'n') + "\n\x1b[2J.wav");
        const std::string drawn = out.str();
        // A drawing is a carriage return, the visible line and the three bytes that erase the rest
        // of the row. The erase removes what a longer earlier line left behind, and the 4 bytes
        // taken off below are these two parts.
        ASSERT_EQ(drawn.substr(0, 1), "\r");
        ASSERT_GE(drawn.size(), 4u);
        ASSERT_EQ(drawn.substr(drawn.size() - 3), "\033[K");
        const std::string line = drawn.substr(1, drawn.size() - 4);
        // One column stays free, but at least one character is allowed: at 4 columns the line has
        // 3, just enough for 37%, and at 1 column the limit is 1, not 0.
        EXPECT_LE(static_cast<int>(line.size()), std::max(columns - 1, 1)) << columns << ": " << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        if (columns >= 4) {
            EXPECT_NE(line.find("37%"), std::string::npos) << columns << ": " << line;
        }
        if (columns >= 80) {
            EXPECT_NE(line.find("[#"), std::string::npos) << line;
        }
    }
}

TEST(Quoting, EscapesWhatATerminalWouldActOn) {
    EXPECT_EQ(quotedName("take 1.wav"), "'take 1.wav'");
    EXPECT_EQ(quotedName("a\nb\tc\rd"), "'a\\nb\\tc\\rd'");
    EXPECT_EQ(quotedName("\x1b[31m\x7f"), "'\\x1b[31m\\x7f'");
    EXPECT_EQ(quotedName("it's\\"), "'it\\'s\\\\'");
    EXPECT_EQ(quotedName("caf\xc3\xa9 \xe2\x82\xac"), "'caf\xc3\xa9 \xe2\x82\xac'");  // UTF-8 stays
    // The literal is split because a hex escape takes as many digits as follow and would swallow
    // the 1. The bytes c2 9b are well-formed UTF-8 for a control character, so being valid UTF-8
    // is not enough to stay; ff and a lone c3 are escaped as malformed.
    EXPECT_EQ(quotedName("\xc2\x9b" "1m \xff \xc3"), "'\\xc2\\x9b" "1m \\xff \\xc3'");  // C1 CSI, not UTF-8
    EXPECT_EQ(fitted("abcdefgh", 8), "abcdefgh");
    EXPECT_EQ(fitted("abcdefghi", 8), "abcde...");
    // The three dots count towards the width. At 9 there are 6 places for text, exactly ab and the
    // four characters of the escape. At 8 there are 5, which would cut the escape, so all of it is
    // dropped and the result is shorter than allowed.
    EXPECT_EQ(fitted("ab\\x1bcdefgh", 9), "ab\\x1b...");
    EXPECT_EQ(fitted("ab\\x1bcdefgh", 8), "ab...");  // an escape is never split
}

// Integers from float samples: nearest step (halves away from zero), clipped, NaN silent,
// the infinities full scale; TPDF dither spans (-1, 1) steps, has no offset and the variance
// of a triangular distribution (1/6), and follows its seed.
TEST(Quantizer, RoundsClipsAndDithers) {
    Quantizer plain(Quantization{16, false, 1});
    struct Case {
        double in;
        int32_t steps;
    };
    for (const Case& c : {Case{0.0, 0}, Case{0.4 / 32768, 0}, Case{0.5 / 32768, 1}, Case{-0.5 / 32768, -1},
                          Case{-0.4 / 32768, 0}, Case{-1.0 / 32768, -1}, Case{0.25, 8192}, Case{1.0, 32767},
                          Case{-1.0, -32768}, Case{1e30, 32767}, Case{-1e30, -32768},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0},
                          Case{std::numeric_limits<double>::infinity(), 32767},
                          Case{-std::numeric_limits<double>::infinity(), -32768}}) {
        // Results are left-aligned in 32 bits, so a 16-bit step is 65536: an input of 0.25 is 8192
        // steps and comes out as 536870912. An input of 1.0 would be step 32768, which does not
        // exist, and is clipped to 32767.
        EXPECT_EQ(plain(c.in), c.steps * 65536) << c.in;
    }
    // At 32 bits a step is 1 and full scale is 2^31, one more than an int32_t holds, so 1.0 has to
    // be clipped before the conversion while -1.0 fits exactly.
    Quantizer wide(Quantization{32, false, 1});
    EXPECT_EQ(wide(1.0), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(wide(-1.0), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(wide(0.5), 1 << 30);
    // The first two share a seed and must agree on each draw; the third has another seed and must
    // differ at least once.
    Quantizer a(Quantization{24, true, 7}), b(Quantization{24, true, 7}), other(Quantization{24, true, 8});
    double sum = 0.0, squares = 0.0;
    bool differs = false;
    constexpr int kDraws = 200000;
    for (int i = 0; i < kDraws; ++i) {
        const double d = a.nextDither();
        ASSERT_GT(d, -1.0);
        ASSERT_LT(d, 1.0);
        ASSERT_EQ(d, b.nextDither());
        differs = differs || d != other.nextDither();
        sum += d;
        squares += d * d;
    }
    EXPECT_TRUE(differs);
    // With a variance of 1/6 the mean of 200000 draws strays by about 0.0009, so a tolerance of
    // 0.01 is some eleven times that. The seed is fixed, so the outcome does not vary between
    // runs.
    EXPECT_NEAR(sum / kDraws, 0.0, 0.01);
    EXPECT_NEAR(squares / kDraws, 1.0 / 6.0, 0.01);
    // NaN and infinities take no dither.
    Quantizer dithered(Quantization{16, true, 1});
    // Repeated because a single dithered zero could round to 0 by chance.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(dithered(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(ProgressBar, AppearsOnlyAfterASecondAndClearsItself) {
    std::ostringstream out;
    FakeClock clock;
    {
        ProgressBar bar(out, true, 200, clock.function());
        clock.now += std::chrono::milliseconds(900);
        bar.update(10, "a.wav");
        EXPECT_EQ(out.str(), "");  // short work shows nothing

        clock.now += std::chrono::milliseconds(200);
        // 1100 ms have passed since the start, and 100 of 200 is the 50% looked for below.
        bar.update(100, "a.wav");
        EXPECT_TRUE(bar.shown());
        EXPECT_NE(out.str().find("50% a.wav"), std::string::npos) << out.str();

        const std::string drawn = out.str();
        clock.now += std::chrono::milliseconds(10);  // too soon to draw again
        bar.update(150, "a.wav");
        EXPECT_EQ(out.str(), drawn);

        clock.now += std::chrono::milliseconds(200);
        bar.update(200, "b.wav");
        EXPECT_NE(out.str().find("100% b.wav"), std::string::npos) << out.str();
    }
    // Read after the bar's scope has closed, since the destructor does the clearing: a carriage
    // return and the three-byte erase, 4 characters in all.
    EXPECT_EQ(out.str().substr(out.str().size() - 4), "\r\033[K");  // cleared on the way out
}

// ---- sources into sinks --------------------------------------------------------------------

namespace {

// Interleaved stereo frames from memory; declares more than it holds when told to.
class MemorySource : public SampleSource {
public:
    // The declared length is kept apart from the samples, so a test can make the two disagree in
    // either direction.
    MemorySource(std::vector<float> interleaved, int64_t declared)
        : samples_(std::move(interleaved)), declared_(declared) {}
    const std::string& name() const override { return name_; }
    int channels() const override { return 2; }
    int sampleRate() const override { return 44100; }
    int64_t frames() const override { return declared_; }
    // Positions count frames, hence the factor 2 when indexing samples. A read near the end
    // returns less than asked: with 1000 frames held and 960 taken, a request for 64 gives 40, and
    // the next one gives 0.
    int64_t read(float* out, int64_t frames) override {
        const int64_t n = std::min<int64_t>(frames, static_cast<int64_t>(samples_.size()) / 2 - position_);
        std::copy(samples_.begin() + position_ * 2, samples_.begin() + (position_ + n) * 2, out);
        position_ += n;
        return n;
    }
    // Reports the end at once, so this source is of use only where renderFile reads floats.
    int64_t read(double*, int64_t) override { return 0; }

private:
    std::string name_ = "memory";
    std::vector<float> samples_;
    int64_t declared_;
    int64_t position_ = 0;
};

class MemorySink : public SampleSink {
public:
    // Appends, so a sink used for several renders holds the output of all of them one after
    // another.
    void write(const float* p, int64_t frames) override { samples.insert(samples.end(), p, p + frames * 2); }
    void write(const double*, int64_t) override {}
    std::vector<float> samples;
};

// Turns a RenderError into its message and gives an empty string when nothing was thrown, which
// then fails the search for the expected words. Other exception types pass through and fail the
// test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RenderError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// The demo signal goes through the same source-to-sink path as a file, tail included.
TEST(RenderFile, RendersTheDemoLikeTheEngineDoes) {
    DemoSource demo;
    MemorySink sink;
    RenderSettings settings;
    settings.tailSeconds = 0.5;
    renderFile(demo, sink, settings);
    StereoSignal signal = makeDemoSignal();
    // The tail is silence fed in after the signal, 0.5 s at 44100 Hz being 22050 frames, so the
    // engine keeps running while it rings out.
    signal.left.resize(signal.left.size() + 22050, 0.0f);
    signal.right.resize(signal.right.size() + 22050, 0.0f);
    // Apart from the rate, the defaults of EngineRun are used against those of RenderSettings, so
    // controls and seeds must agree between the two for the bits to match.
    EngineRun run;
    run.sampleRate = static_cast<float>(kDemoSampleRate);
    EXPECT_TRUE(sameBits(sink.samples, renderDirectly(run, signal.left, signal.right)));
}

// A source that ends early is an error naming both counts; one with no audio is refused.
TEST(RenderFile, RefusesASourceShorterThanItDeclaresOrEmpty) {
    std::vector<float> frames(2 * 1000, 0.25f);
    // With 64 the shortage shows up in the sixteenth block, after 960 frames; with 4096 already in
    // the first. The message must give the frames actually read, not a multiple of the block size.
    for (const int32_t block : {64, 4096}) {
        MemorySource shortSource(frames, 1500);
        MemorySink sink;
        RenderSettings settings;
        settings.blockSize = block;
        const std::string why = errorOf([&] { renderFile(shortSource, sink, settings); });
        EXPECT_NE(why.find("ended after 1000 frames"), std::string::npos) << why;
        EXPECT_NE(why.find("declares 1500"), std::string::npos) << why;
    }
    MemorySource empty({}, 0);
    MemorySink sink;
    EXPECT_NE(errorOf([&] { renderFile(empty, sink, RenderSettings{}); }).find("holds no audio"),
              std::string::npos);
    // More than declared: only the declared frames (and the tail) are rendered.
    MemorySource longer(frames, 600);
    RenderSettings settings;
    settings.tailSeconds = 100.0 / 44100.0;
    renderFile(longer, sink, settings);
    // 600 declared frames plus 100 of tail, two samples each. The sink was also given to the empty
    // source above, so this count holds only if that refusal came before anything was written.
    EXPECT_EQ(sink.samples.size(), 2u * 700u);
}

// ---- headers read on their own -------------------------------------------------------------

TEST(DeclaredHeader, ReadsRatesAndSizesOfWavRf64AiffAndFlac) {
    // Writes the low n bytes of a value, lowest first, as RIFF files store numbers; the one below
    // writes them highest first for AIFF and FLAC.
    auto le = [](uint64_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    auto be = [](uint64_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xff);
        return s;
    };
    const std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(48000, 4) + le(192000, 4) +
                            le(4, 2) + le(16, 2);
    // The LIST chunk declares 3 bytes but takes up 4, because RIFF chunks are padded to an even
    // length. A parser that ignored the pad byte would look for the data chunk one byte too early.
    const std::string wav = "RIFF" + le(0, 4) + "WAVE" + fmt + "LIST" + le(3, 4) + "abc" + std::string(1, '\0') +
                            "data" + le(4000, 4);
    // The second argument is the size of the whole file, of which the text is just the beginning.
    // The chunk declares 4000 bytes while 1000 follow it, and both numbers are reported as they
    // are.
    auto h = parseDeclaredHeader(wav, wav.size() + 1000);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->kind, DeclaredHeader::Kind::kWav);
    EXPECT_EQ(h->sampleRate, 48000.0);
    EXPECT_EQ(h->dataBytes, 4000u);
    EXPECT_EQ(h->bytesAfterDataStart, 1000u);

    // In RF64 a 32-bit size of ffffffff means that the real one is in the ds64 chunk, here the
    // second 64-bit field: 6 << 30 is 6442450944 bytes, too large for 32 bits.
    const std::string ds64 = "ds64" + le(28, 4) + le(0, 8) + le(uint64_t{6} << 30, 8) + le(0, 8) + le(0, 4);
    const std::string rf64 = "RF64" + le(0xffffffffu, 4) + "WAVE" + ds64 + fmt + "data" + le(0xffffffffu, 4);
    h = parseDeclaredHeader(rf64, rf64.size());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->dataBytes, uint64_t{6} << 30);

    // 44100 Hz as an 80-bit float: exponent 16383 + 15, mantissa 44100 << 48.
    const std::string comm = "COMM" + be(18, 4) + be(2, 2) + be(4410, 4) + be(16, 2) + be(16383 + 15, 2) +
                             be(uint64_t{44100} << 48, 8);
    // The chunk size includes two 4-byte fields, offset and block size, before the samples. They
    // must not count as audio: 4410 frames of 2 channels at 2 bytes are 17640.
    const std::string ssnd = "SSND" + be(8 + 17640, 4) + be(0, 4) + be(0, 4);
    const std::string aiff = "FORM" + be(0, 4) + "AIFF" + comm + ssnd;
    h = parseDeclaredHeader(aiff, aiff.size() + 17640);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->kind, DeclaredHeader::Kind::kAiff);
    EXPECT_EQ(h->sampleRate, 44100.0);
    EXPECT_EQ(h->commFrames, 4410u);
    EXPECT_EQ(h->dataBytes, 17640u);
    EXPECT_EQ(h->bytesAfterDataStart, 17640u);

    // STREAMINFO: rate 20 bits, channels - 1 3 bits, bits - 1 5 bits, total samples 36 bits.
    const uint64_t packed = uint64_t{96000} << 44 | uint64_t{1} << 41 | uint64_t{23} << 36 | 123456;
    // The first word marks the last metadata block, type 0, with a length of 0x22 = 34 bytes,
    // which are the 10, 8 and 16 that follow.
    const std::string flac = "fLaC" + be(0x80000022u, 4) + std::string(10, '\0') + be(packed, 8) +
                             std::string(16, '\0');
    h = parseDeclaredHeader(flac, flac.size());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->kind, DeclaredHeader::Kind::kFlac);
    EXPECT_EQ(h->sampleRate, 96000.0);
    // FLAC's total sample count, which is per channel, is reported in the same field as the frame
    // count of AIFF.
    EXPECT_EQ(h->commFrames, 123456u);

    EXPECT_FALSE(parseDeclaredHeader("OggS and more bytes", 100));
    // A known tag with nothing behind it gives no result, so the length has to be checked before
    // any field is read.
    EXPECT_FALSE(parseDeclaredHeader("RIFF", 4));
}

// The optimised engine against the literal model, bit for bit: random block sequences from a
// fixed-seed generator (every body, odd and hostile rates, parameters and inputs, both sample
// types, body and rate changes between blocks), then the noise states and the network views
// after every block. NaN payloads may differ; NaN-ness may not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "literal_engine.h"
#include "resonator.h"
#include "splitmix64.h"
#include "stereo_lanes.h"

namespace {

using halvenor::ResonatorState;
namespace model = halvenor::model;

// The same sequence on every target and standard library.
using Rng = halvenor::support::SplitMix64;

// Copies the bytes rather than casting a pointer, which the aliasing rules would forbid. Working
// on bits lets a comparison tell 0.0 (all bits clear) from -0.0 (top bit set), which == treats as
// equal.
uint64_t bitsOf(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// NaNs are settled first, so two NaNs match whatever their payload or sign and a NaN never matches
// a number. Everything else has to agree in every bit: 0.0 against -0.0 is a mismatch, and no
// tolerance is applied.
template <class T>
bool sameValue(T a, T b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return bitsOf(a) == bitsOf(b);
}

// Seventeen significant digits are enough to restore any double, and so any float. The bit pattern
// is printed beside them because differing values can still be hard to tell apart in decimal.
template <class T>
std::string describe(T x) {
    std::ostringstream s;
    s.precision(17);
    s << x << " (0x" << std::hex << bitsOf(x) << ")";
    return s.str();
}

const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const float kInff = std::numeric_limits<float>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

::testing::AssertionResult sameState(const model::ModelState& m, const ResonatorState& f) {
    // Serves the double fields only; the integer fields below build their own messages. The first
    // mismatch ends the comparison, so a report names one field even when several have diverged.
    auto fail = [](const std::string& what, double expected, double actual) {
        return ::testing::AssertionFailure()
               << what << ": model " << describe(expected) << ", engine " << describe(actual);
    };
    // Both noise generators have to have taken the same number of steps from the same seeds, so an
    // engine that advances once too often or too seldom in a block is caught here even if its
    // output happened to agree.
    if (m.ditherStateL != f.ditherStateL || m.ditherStateR != f.ditherStateR) {
        return ::testing::AssertionFailure() << "noise states: model " << m.ditherStateL << "/"
                                             << m.ditherStateR << ", engine " << f.ditherStateL
                                             << "/" << f.ditherStateR;
    }
    if (m.activeBody != f.activeBody) {
        return ::testing::AssertionFailure()
               << "activeBody: model " << m.activeBody << ", engine " << f.activeBody;
    }
    if (!sameValue(m.stepPhase, f.stepPhase)) return fail("stepPhase", m.stepPhase, f.stepPhase);
    if (!sameValue(m.inputSumL, f.inputSumL)) return fail("inputSumL", m.inputSumL, f.inputSumL);
    if (!sameValue(m.inputSumR, f.inputSumR)) return fail("inputSumR", m.inputSumR, f.inputSumR);
    for (int age = 0; age < 3; ++age) {
        for (int ch = 0; ch < 2; ++ch) {
            if (!sameValue(m.outputHistory[age][ch], f.outputHistory[age][ch])) {
                return fail("outputHistory[" + std::to_string(age) + "][" + std::to_string(ch) + "]",
                            m.outputHistory[age][ch], f.outputHistory[age][ch]);
            }
        }
    }
    for (int p = 0; p < 4; ++p) {
        // Each feedback value is read twice from the engine, through feedbackValue and straight
        // from the array, so the accessor and the storage are both held to the model.
        if (!sameValue(m.feedbackL[p], halvenor::feedbackValue(f, halvenor::kLeft, p)) ||
            !sameValue(m.feedbackL[p], f.feedbackL[p])) {
            return fail("feedbackL[" + std::to_string(p) + "]", m.feedbackL[p], f.feedbackL[p]);
        }
        if (!sameValue(m.feedbackR[p], halvenor::feedbackValue(f, halvenor::kRight, p)) ||
            !sameValue(m.feedbackR[p], f.feedbackR[p])) {
            return fail("feedbackR[" + std::to_string(p) + "]", m.feedbackR[p], f.feedbackR[p]);
        }
    }
    for (int line = 1; line <= halvenor::kNumLines; ++line) {
        // Lengths are compared before contents because the model's length sets the ring size with
        // which both engines are read below. The accessors count lines from 1 and the arrays from
        // 0, hence line - 1.
        if (m.lineLength[line - 1] != f.lineLength[line - 1]) {
            return ::testing::AssertionFailure() << "length of line " << line << ": model "
                                                 << m.lineLength[line - 1] << ", engine "
                                                 << f.lineLength[line - 1];
        }
        // The model's ring of n + 1 entries, read by age: the entry `age` places before its
        // position took its value `age` steps ago (the one at the position, n + 1 steps ago).
        const model::Channel mch[2] = {model::kLeft, model::kRight};
        const halvenor::Channel fch[2] = {halvenor::kLeft, halvenor::kRight};
        const int32_t ring = m.lineLength[line - 1] + 1;
        for (int c = 0; c < 2; ++c) {
            const int32_t position = model::linePosition(m, mch[c], line);
            for (int age = 1; age <= ring; ++age) {
                // In C++ the remainder keeps the sign of the dividend, so a negative difference
                // needs the second step. With ring 5, position 1 and age 3, -2 % 5 is -2, adding 5
                // gives 3, and the index is 3. Age equal to ring lands on the position itself, the
                // oldest entry.
                const int32_t index = ((position - age) % ring + ring) % ring;
                const double me = model::lineEntry(m, mch[c], line, index);
                const double fe = halvenor::lineValue(f, fch[c], line, age);
                if (!sameValue(me, fe)) {
                    return fail("line " + std::to_string(line) + " channel " + std::to_string(c) +
                                    " age " + std::to_string(age),
                                me, fe);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Output conditioning on its own.

TEST(LiteralModel, DitherMatchesAcrossTheFloatRange) {
    // The large values sit around the overflow point of float. 3.4028235677973366e38 lies halfway
    // between the largest float and 2^128 and narrows to infinity; the double just below it
    // narrows to the largest float.
    std::vector<double> values = {0.0,  -0.0,  kInf,    -kInf, kNaN, -kNaN,
                                  1e-300, -1e-300, 4.9e-324, std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(), 3.4028235677973366e38,
                                  3.4028235677973362e38, 3.4028234663852886e38 * 1.0000001};
    // Every float binade, subnormal ones included, at its edges and inside, both signs; and
    // doubles that round up into the next binade when narrowed.
    for (int e = -160; e <= 130; ++e) {
        // For a normal float p, p * (1 - 2^-24) is exactly the float below p. p * (1 - 2^-25) lies
        // halfway between that float and p, and ties to even take it up to p, into the next
        // binade. p * (1 + 2^-24) is a tie too, and falls back to p.
        const double p = std::ldexp(1.0, e);
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, kInf), p * 1.5,
                         p * (1.0 - 0x1.0p-25), p * (1.0 - 0x1.0p-24), p * (1.0 + 0x1.0p-24)}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    for (int bit = 0; bit < 23; ++bit) {  // subnormal floats with their top bit at each place
        uint32_t pattern = 1u << bit;
        float f;
        std::memcpy(&f, &pattern, sizeof f);
        values.push_back(f);
        values.push_back(-static_cast<double>(f));
        // Fills every bit below the top one: bit 3 turns 0x8 into 0xF, and bit 22 gives 0x7FFFFF,
        // the largest subnormal float. For bit 0 the pattern stays 1.
        pattern |= pattern - 1;
        std::memcpy(&f, &pattern, sizeof f);
        values.push_back(f);
    }
    Rng rng(0x5eed0001);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(rng.symmetric() * std::ldexp(1.0, rng.below(300) - 160));
    }
    // The two-lane form the block loop uses, with each value once in each lane; the first
    // states centre the noise to zero or an extreme.
    const uint32_t fixedStates[] = {1u, 2147483647u, 2147483648u, 4294967295u, 0x7FFFFFFEu, 3u};
    // Neighbouring values share a frame and the index moves by one, so a value sits in the right
    // lane on one pass and in the left lane on the next. The bound i + 1 < size keeps the right
    // lane inside the vector.
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        // The first five passes take adjacent pairs from the six fixed states, so index i + 1
        // reaches 5 at most. Later states are random, with the low bit set so that neither is
        // zero.
        uint32_t left = i < 5 ? fixedStates[i] : rng.next32() | 1u;
        uint32_t right = i < 5 ? fixedStates[i + 1] : rng.next32() | 1u;
        halvenor::lanes::StereoNoise noise = halvenor::lanes::noiseOf(left, right);
        // The lanes advance the noise as a separate step before dithering with it, while the
        // model's ditherToFloat advances the state it is handed. After one sample both must have
        // moved exactly one step, which the last two assertions check.
        halvenor::lanes::advance(noise);
        const halvenor::lanes::StereoFloat both = halvenor::lanes::dither(
            halvenor::lanes::stereo(values[i], values[i + 1]), halvenor::lanes::ditherNoise(noise));
        float lanesOut[2];
        halvenor::lanes::storeFrame(&lanesOut[0], &lanesOut[1], both);
        const float expectedLeft = model::ditherToFloat(values[i], left);
        const float expectedRight = model::ditherToFloat(values[i + 1], right);
        ASSERT_TRUE(sameValue(expectedLeft, lanesOut[0])) << "left y = " << describe(values[i]);
        ASSERT_TRUE(sameValue(expectedRight, lanesOut[1]))
            << "right y = " << describe(values[i + 1]);
        ASSERT_EQ(left, halvenor::lanes::leftNoise(noise));
        ASSERT_EQ(right, halvenor::lanes::rightNoise(noise));
    }
}

// Every noise state that centres to zero or an extreme, with samples that make the noise
// exactly cancel or dominate.
TEST(LiteralModel, GuardAndNoiseStepMatch) {
    Rng rng(0x5eed0002);
    // The values close in on the guard's threshold, 1.18e-23: the threshold itself, the largest
    // double below it, and its negative. A strict comparison in one engine and a non-strict one in
    // the other would show at the exact value.
    const double inputs[] = {0.0, -0.0, 1.18e-23, -1.18e-23, std::nextafter(1.18e-23, 0.0),
                             4.9e-324, 1e-310, 1e-30, kNaN, kInf, -kInf, 1.0, -1e300};
    for (int i = 0; i < 5000; ++i) {
        uint32_t left = rng.next32() | 1u, right = rng.next32();
        // The right state may be even, unlike the left one, so only zero has to be replaced here.
        if (right == 0) right = 1;
        const double xL = rng.pick(inputs), xR = rng.pick(inputs);
        halvenor::lanes::StereoNoise noise = halvenor::lanes::noiseOf(left, right);
        double guarded[2];
        // Guarding reads the noise without moving it: the model's guardInput takes the state by
        // value. Both sides therefore guard with the same state and advance only afterwards;
        // advancing first would compare different noise.
        halvenor::lanes::storePair(guarded, halvenor::lanes::guard(halvenor::lanes::stereo(xL, xR), noise));
        ASSERT_TRUE(sameValue(model::guardInput(xL, left), guarded[0])) << describe(xL);
        ASSERT_TRUE(sameValue(model::guardInput(xR, right), guarded[1])) << describe(xR);
        halvenor::lanes::advance(noise);
        model::advanceNoise(left);
        model::advanceNoise(right);
        ASSERT_EQ(left, halvenor::lanes::leftNoise(noise));
        ASSERT_EQ(right, halvenor::lanes::rightNoise(noise));
    }
}

// ---------------------------------------------------------------------------------------------
// Whole blocks.

struct BlockPlan {
    float sampleRate;
    float select;
    float reso;
    float depth;
    // May be zero or negative. Comparison::run then sizes its buffers for no samples but still
    // passes the raw count to both engines, which must both leave the output untouched.
    int32_t frames;
    // Comparison::run does not read this; the caller picks the sample type by the template
    // argument or the vectors it passes. It has to be kept in step with that choice, or a failure
    // message names the wrong type.
    bool useDouble;
    // Applies to the optimised engine only. The model keeps separate input and output buffers, so
    // its result is the reference for both ways of connecting.
    bool inPlace;
};

// The order matters: the random test turns a number drawn with below(6) into a kind and relies on
// kHostile being the seventh, so that it is chosen only on purpose. Failure messages print the
// kind as its number.
enum class InputKind { kZero, kTiny, kAudio, kLoud, kMixed, kImpulse, kHostile };

// Common rates appear twice in the table to be drawn more often. The rest includes zero, negative,
// NaN, infinite and subnormal rates, which both engines must turn into the same block setup.
float pickRate(Rng& rng) {
    const float rates[] = {0.0f,       8000.0f,   22050.0f,  44100.0f, 48000.0f,  88200.0f,
                           96000.0f,   176400.0f, 192000.0f, 384000.0f, -44100.0f, kNaNf,
                           kInff,      -kInff,    1e30f,     4.41e8f,   1e-30f,    1e-45f,
                           44100.0f,   48000.0f,  96000.0f,  1.0f,      400000.0f, 441000.0f};
    if (rng.chance(15)) return static_cast<float>(1000.0 + rng.uniform() * 500000.0);
    return rng.pick(rates);
}

float pickSelect(Rng& rng) {
    if (rng.chance(30)) {  // either side of a body boundary
        const int k = rng.below(18);
        // The division is rounded to float, so the result may fall just under or just over the
        // true boundary. Taking the float on each side as well makes sure both bodies are reached;
        // for k = 8 the edge is about 0.4706.
        const float edge = static_cast<float>(k / 16.999);
        const float near[] = {edge, std::nextafter(edge, 2.0f), std::nextafter(edge, -1.0f)};
        return rng.pick(near);
    }
    // The small negatives probe truncation toward zero: -0.03 scales by 16.999 to about -0.51 and
    // gives body 0, while -0.07 scales to about -1.19 and gives body -1.
    const float odd[] = {0.0f, 0.5f, 1.0f, -0.07f, -0.03f, -1.0f, 1.5f, 2.0f, 100.0f,
                         kNaNf, kInff, -kInff, 1e30f, -1e30f, 1e-40f};
    if (rng.chance(25)) return rng.pick(odd);
    return static_cast<float>(rng.uniform());
}

float pickControl(Rng& rng) {
    const float odd[] = {0.0f, 0.5f, 1.0f, -1.0f, 3.0f, kNaNf, kInff, -kInff, 1e20f, 1e-40f};
    if (rng.chance(15)) return rng.pick(odd);
    return static_cast<float>(rng.uniform());
}

int32_t pickFrames(Rng& rng) {
    // Sizes on and beside powers of two catch mistakes where a loop changes over to its remainder,
    // and the negative counts check that neither engine processes anything.
    const int32_t sizes[] = {0, 1, 2, 3, 5, 17, 63, 64, 127, 511, 512, 513, -1, -64};
    if (rng.chance(30)) return rng.below(2500);
    return rng.pick(sizes);
}

// Draws in double whatever the sample type, and the caller narrows the result. index matters only
// to kImpulse, and wide only to kHostile.
double inputSample(Rng& rng, InputKind kind, bool wide, int32_t index) {
    const double tinyValues[] = {0.0, -0.0, 1e-24, -1e-24, 4.9e-324, 1e-310, 1.4e-45, 1e-38,
                                 std::nextafter(1.18e-23, 0.0), 1.18e-23, -1.18e-23};
    const double hostile[] = {kNaN, kInf, -kInf, 1e30, -3.4e38, 1e300, -1e300, 1.7e308};
    switch (kind) {
    case InputKind::kZero:
        return 0.0;
    case InputKind::kTiny:
        return rng.pick(tinyValues);
    case InputKind::kAudio:
        return rng.symmetric();
    case InputKind::kLoud:
        return rng.symmetric() * (rng.chance(10) ? 3.0e38 : 1e6);
    case InputKind::kImpulse:
        return index == 0 ? 1.0 : 0.0;
    case InputKind::kMixed:
        if (rng.chance(30)) return rng.pick(tinyValues);
        if (rng.chance(5)) return rng.symmetric() * 1e30;
        return rng.symmetric() * std::ldexp(1.0, -rng.below(40));
    case InputKind::kHostile:
        if (rng.chance(3)) return rng.pick(hostile);
        // 1e-320 is offered to double blocks only, since narrowing it to float would give plain
        // zero. For float blocks the && stops before the second draw, so the two types use up the
        // generator at different rates.
        return wide && rng.chance(3) ? 1e-320 : rng.symmetric();
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return 0.0;
}

template <class Sample>
struct Buffers {
    std::vector<Sample> in[2], outModel[2], outEngine[2];
};

class Comparison {
public:
    Comparison(uint32_t seedL, uint32_t seedR)
        : model_(std::make_unique<model::ModelState>()),
          engine_(std::make_unique<ResonatorState>()) {
        model::initState(*model_, seedL, seedR);
        halvenor::initState(*engine_);
        // The engine's initState takes no seeds, so they are stored after it has run. Both engines
        // must start from the same noise, or the first comparison already fails.
        engine_->ditherStateL = seedL;
        engine_->ditherStateR = seedR;
    }

    // Runs one block of input drawn as `kind` through both engines and compares every output
    // sample and the states.
    template <class Sample>
    ::testing::AssertionResult run(const BlockPlan& plan, Rng& rng, InputKind kind) {
        const size_t n = plan.frames > 0 ? static_cast<size_t>(plan.frames) : 0;
        std::vector<Sample> in[2];
        for (int c = 0; c < 2; ++c) {
            in[c].resize(n);
            for (size_t i = 0; i < n; ++i) {
                // The samples are drawn once and then handed to both engines. Drawing separately
                // for each would feed them different input.
                in[c][i] = static_cast<Sample>(
                    inputSample(rng, kind, sizeof(Sample) == 8, static_cast<int32_t>(i)));
            }
        }
        return run(plan, in);
    }

    // The same with the given input (at least plan.frames samples per channel).
    template <class Sample>
    ::testing::AssertionResult run(const BlockPlan& plan, const std::vector<Sample> (&in)[2]) {
        const size_t n = plan.frames > 0 ? static_cast<size_t>(plan.frames) : 0;
        Buffers<Sample> b;
        for (int c = 0; c < 2; ++c) {
            b.in[c].assign(in[c].begin(), in[c].begin() + static_cast<std::ptrdiff_t>(n));
            b.in[c].push_back(static_cast<Sample>(12345.0));  // guard past the end
            // The outputs start at a value that is unlikely as a result and have one element to
            // spare. A sample that one engine skips, or writes past the end, then differs from the
            // other engine's buffer.
            b.outModel[c].assign(n + 1, static_cast<Sample>(-777.0));
            b.outEngine[c].assign(n + 1, static_cast<Sample>(-777.0));
        }
        const Sample* inModel[2] = {b.in[0].data(), b.in[1].data()};
        Sample* outModel[2] = {b.outModel[0].data(), b.outModel[1].data()};
        model::processBlock(*model_, plan.sampleRate, plan.select, plan.reso, plan.depth, inModel,
                            outModel, plan.frames);

        Sample* outEngine[2] = {b.outEngine[0].data(), b.outEngine[1].data()};
        if (plan.inPlace) {
            // The copy brings the input's end marker along, so the buffer holds n samples and then
            // 12345. The pointers are taken again because assigning a vector may move its storage,
            // and b.in stays intact for the failure message.
            for (int c = 0; c < 2; ++c) b.outEngine[c] = b.in[c];
            outEngine[0] = b.outEngine[0].data();
            outEngine[1] = b.outEngine[1].data();
            const Sample* inEngine[2] = {outEngine[0], outEngine[1]};
            halvenor::processBlock(*engine_, plan.sampleRate, plan.select, plan.reso, plan.depth,
                                   inEngine, outEngine, plan.frames);
            // The engine's spare element now holds 12345 instead of -777, so the model's is set to
            // match. Without this each in-place block would fail at index n.
            for (int c = 0; c < 2; ++c) b.outModel[c][n] = b.in[c][n];
        } else {
            const Sample* inEngine[2] = {b.in[0].data(), b.in[1].data()};
            halvenor::processBlock(*engine_, plan.sampleRate, plan.select, plan.reso, plan.depth,
                                   inEngine, outEngine, plan.frames);
        }
        for (int c = 0; c < 2; ++c) {
            // Runs to n inclusive, so the spare element is compared too, and a block without
            // frames still checks one element per channel.
            for (size_t i = 0; i <= n; ++i) {
                if (!sameValue(b.outModel[c][i], b.outEngine[c][i])) {
                    return ::testing::AssertionFailure()
                           << "output channel " << c << " sample " << i << " of " << n
                           << ": model " << describe(b.outModel[c][i]) << ", engine "
                           << describe(b.outEngine[c][i]) << ", input "
                           << describe(b.in[c][i < n ? i : 0]);
                }
            }
        }
        // The states are checked even when the outputs agree, because a difference deep in a delay
        // line might reach the output only blocks later.
        return sameState(*model_, *engine_);
    }

    model::ModelState& modelState() { return *model_; }
    ResonatorState& engineState() { return *engine_; }

private:
    std::unique_ptr<model::ModelState> model_;
    std::unique_ptr<ResonatorState> engine_;
};

// Nine significant digits restore any float, so the settings of a failing block can be copied from
// the message exactly.
std::string describe(const BlockPlan& p, InputKind kind) {
    std::ostringstream s;
    s.precision(9);
    s << "rate " << p.sampleRate << " select " << p.select << " reso " << p.reso << " depth "
      << p.depth << " frames " << p.frames << (p.useDouble ? " double" : " float")
      << (p.inPlace ? " in place" : "") << " input kind " << static_cast<int>(kind);
    return s.str();
}

TEST(LiteralModel, RandomBlockSequencesMatchBitForBit) {
    Rng rng(0x4a1e5eed);
    constexpr int kScenarios = 360;
    for (int scenario = 0; scenario < kScenarios; ++scenario) {
        const bool hostile = rng.chance(12);
        // Covers 0xFFFFFFFF down to 0xFFFF8001, that is 2^32 - 1 to 2^32 - 32767, when
        // below(32767) yields 0 to 32766. The right seed is either the lowest of these or an
        // arbitrary odd number.
        const uint32_t seedL = 0xFFFFFFFFu - static_cast<uint32_t>(rng.below(32767));
        const uint32_t seedR = rng.chance(50) ? rng.next32() | 1u : 0xFFFF8001u;
        Comparison cmp(seedL, seedR);

        // Inside braces the draws are evaluated from left to right, which keeps the sequence the
        // same on every compiler. The frame count and in-place flag given here are placeholders,
        // replaced in every block.
        BlockPlan plan{pickRate(rng), pickSelect(rng), pickControl(rng), pickControl(rng), 0,
                       rng.chance(50), false};
        const int blocks = 4 + rng.below(10);
        for (int block = 0; block < blocks; ++block) {
            // Mostly keep the previous block's settings, so the network runs long enough to ring.
            if (block > 0) {
                if (rng.chance(30)) plan.sampleRate = pickRate(rng);
                if (rng.chance(35)) plan.select = pickSelect(rng);
                if (rng.chance(40)) plan.reso = pickControl(rng);
                if (rng.chance(40)) plan.depth = pickControl(rng);
                if (rng.chance(30)) plan.useDouble = !plan.useDouble;
            }
            plan.frames = pickFrames(rng);
            plan.inPlace = rng.chance(25);
            InputKind kind = static_cast<InputKind>(rng.below(6));
            if (hostile && rng.chance(50)) kind = InputKind::kHostile;

            // The sample type cannot be deduced from these arguments, so it is named. Both engines
            // carry their state on when the type changes between blocks.
            const auto result = plan.useDouble ? cmp.run<double>(plan, rng, kind)
                                               : cmp.run<float>(plan, rng, kind);
            // The assertion leaves the test at the first mismatch; once the states differ, later
            // blocks would only report consequences.
            ASSERT_TRUE(result) << "scenario " << scenario << " block " << block << ": "
                                << describe(plan, kind);
        }
    }
}

// Long runs at one setting per body: the lines wrap many times and the feedback rings.
TEST(LiteralModel, EveryBodyRingsIdentically) {
    Rng rng(0x4a1e0017);
    for (int body = -2; body <= 17; ++body) {
        // The middle of the body's span of Select; below zero, truncation toward zero moves the
        // span down. Body -1 is the fresh engine's longest lengths, which nothing loads.
        const float select = static_cast<float>((body < 0 ? body - 0.5 : body + 0.5) / 16.999);
        // Confirms that Select really reaches the intended body. Body 3 gives 3.5 / 16.999, about
        // 0.206, which scales back to 3.5 and truncates to 3; body -2 gives -2.5 and truncates to
        // -2. The loop runs past both ends of 0 to 16, the bodies that Select from 0 to 1 can
        // reach.
        ASSERT_EQ(halvenor::bodyIndexOf(select), body);
        for (bool wide : {false, true}) {
            Comparison cmp(0xFFFFFFFFu - static_cast<uint32_t>(body + 3), 0xFFFF0000u + 77u);
            BlockPlan plan{44100.0f, select, 1.0f, 0.7f, 4096, wide, false};
            const float rates[] = {44100.0f, 96000.0f, 192000.0f, 8000.0f};
            for (int block = 0; block < 6; ++block) {
                plan.sampleRate = rates[block % 4];
                // One impulse, three blocks of noise, then two of silence in which only what is
                // stored in the network still sounds. The rates wrap round, so the silent blocks
                // run at 44100 and 96000.
                const InputKind kind = block == 0 ? InputKind::kImpulse
                                       : block < 4 ? InputKind::kAudio
                                                   : InputKind::kZero;
                const auto result = wide ? cmp.run<double>(plan, rng, kind)
                                         : cmp.run<float>(plan, rng, kind);
                ASSERT_TRUE(result) << "body " << body << " block " << block << ": "
                                    << describe(plan, kind);
            }
        }
    }
}

// Fixed hostile settings, each from a fresh engine: a float block with a NaN, an infinity and a
// subnormal in its input, then a double block with the largest double and the smallest
// negative subnormal.
TEST(LiteralModel, HostileSettingsFollowTheArithmetic) {
    const float params[][4] = {  // rate, Select, Reso, Depth
        {44100.0f, kNaNf, kNaNf, kNaNf}, {kNaNf, 0.5f, 0.5f, 0.5f},    {-1.0f, kInff, -kInff, kInff},
        {0.0f, 1e30f, 1e30f, -1e30f},    {1e38f, -0.5f, 3.0f, 0.5f}, {44100.0f, 0.5f, 50.0f, 1.0f},
    };
    Rng rng(0x4a1e0055);
    for (const auto& p : params) {
        // One pair of engines serves both blocks of a row, so the double block starts from
        // whatever state the hostile float block left behind.
        Comparison cmp(0xFFFFFFD7u, 0xFFFFB7DDu);
        BlockPlan plan{p[0], p[1], p[2], p[3], 1024, false, false};
        std::vector<float> in[2] = {std::vector<float>(1024), std::vector<float>(1024)};
        for (int c = 0; c < 2; ++c) {
            for (float& v : in[c]) v = static_cast<float>(rng.symmetric());
        }
        in[0][3] = kNaNf;
        in[1][9] = kInff;
        in[0][10] = 1e-45f;
        ASSERT_TRUE(cmp.run(plan, in)) << describe(plan, InputKind::kHostile);
        plan.useDouble = true;
        std::vector<double> wide[2] = {std::vector<double>(1024), std::vector<double>(1024)};
        wide[0][0] = std::numeric_limits<double>::max();
        wide[1][0] = -std::numeric_limits<double>::denorm_min();
        ASSERT_TRUE(cmp.run(plan, wide)) << describe(plan, InputKind::kHostile);
    }
}

// The public step and body loading, driven directly with arbitrary sums and gains.
TEST(LiteralModel, DirectStepsAndLoadsMatch) {
    Rng rng(0x4a1e0033);
    Comparison cmp(0xFFFFFFF0u, 0xFFFFFF0Fu);
    model::ModelState& m = cmp.modelState();
    ResonatorState& f = cmp.engineState();
    for (int round = 0; round < 60; ++round) {
        // The first round steps the fresh engine's longest lengths.
        const int32_t body = rng.chance(80) ? rng.below(17) : static_cast<int32_t>(rng.next32());
        if (round > 0) {
            model::loadBody(m, body);
            halvenor::loadBody(f, body);
            ASSERT_TRUE(sameState(m, f)) << "after loading body " << body;
        }
        const int steps = rng.below(700);
        for (int s = 0; s < steps; ++s) {
            const double sumL = rng.symmetric(), sumR = rng.chance(10) ? 0.0 : rng.symmetric();
            // stepNetwork takes its input from these fields of the state, so each step writes the
            // same sums into both engines before calling it.
            m.inputSumL = sumL;
            f.inputSumL = sumL;
            m.inputSumR = sumR;
            f.inputSumR = sumR;
            // Most gains stay below 0.0336, the model's feedback scale. The others reach about 4
            // in size with either sign, so the network is also stepped where its contents can grow
            // quickly.
            const double gain = rng.chance(90) ? rng.uniform() * 0.0336 : rng.symmetric() * 4.0;
            model::stepNetwork(m, gain);
            halvenor::stepNetwork(f, gain);
        }
        ASSERT_TRUE(sameState(m, f)) << "round " << round << " body " << f.activeBody << " after "
                                     << steps << " steps";
    }
}

// A state set up by initStateSeeded runs like the model's with the seeds the draws give.
int scriptedDraw() {
    // The zeros have to be passed over: the expected seeds below come from 7 for the left channel
    // and 32767 for the right. The position outlives the test, and seeding that uses all four
    // draws brings it back to the start.
    static const int draws[] = {0, 7, 0, 32767};
    static int next = 0;
    return draws[next++ % 4];
}

TEST(LiteralModel, SeededStateRunsLikeTheModel) {
    auto engine = std::make_unique<ResonatorState>();
    halvenor::initStateSeeded(*engine, scriptedDraw);
    auto m = std::make_unique<model::ModelState>();
    model::initState(*m, 0xFFFFFFF9u, 0xFFFF8001u);  // 2^32 - 7 and 2^32 - 32767
    ASSERT_TRUE(sameState(*m, *engine));

    // Each output vector holds both channels, left in the first 150 samples and right in the last
    // 150, so one loop compares them all. Both input channels point at the same impulse, of which
    // 150 samples are read.
    std::vector<float> in(300, 0.0f), outModel(300), outEngine(300);
    in[0] = 1.0f;
    const float* inputs[2] = {in.data(), in.data()};
    float* modelOutputs[2] = {outModel.data(), outModel.data() + 150};
    float* engineOutputs[2] = {outEngine.data(), outEngine.data() + 150};
    model::processBlock(*m, 48000.0f, 0.3f, 0.9f, 0.6f, inputs, modelOutputs, 150);
    halvenor::processBlock(*engine, 48000.0f, 0.3f, 0.9f, 0.6f, inputs, engineOutputs, 150);
    for (size_t i = 0; i < outModel.size(); ++i) {
        ASSERT_TRUE(sameValue(outModel[i], outEngine[i])) << "sample " << i;
    }
    ASSERT_TRUE(sameState(*m, *engine));
}

TEST(LiteralModel, BlockSetupMatches) {
    Rng rng(0x4a1e0044);
    for (int i = 0; i < 4000; ++i) {
        // The rates and controls include NaN and infinities, so the double results go through
        // sameValue, as a plain equality would reject two matching NaNs. rateMultiple is an
        // integer and has to be equal for hostile rates too.
        const float rate = pickRate(rng), reso = pickControl(rng), depth = pickControl(rng);
        const model::ModelBlockSetup m = model::makeBlockSetup(rate, reso, depth);
        const halvenor::BlockSetup f = halvenor::makeBlockSetup(rate, reso, depth);
        ASSERT_TRUE(sameValue(m.rateScale, f.rateScale)) << rate;
        ASSERT_TRUE(sameValue(m.feedbackGain, f.feedbackGain)) << reso;
        ASSERT_EQ(m.rateMultiple, f.rateMultiple) << rate;
        ASSERT_TRUE(sameValue(m.phaseIncrement, f.phaseIncrement)) << rate;
        ASSERT_TRUE(sameValue(m.interpScale, f.interpScale)) << rate;
        ASSERT_TRUE(sameValue(m.wetGain, f.wetGain)) << depth;
        ASSERT_TRUE(sameValue(m.dryGain, f.dryGain)) << depth;
        const float select = pickSelect(rng);
        ASSERT_EQ(model::bodyIndexOf(select), halvenor::bodyIndexOf(select)) << select;
    }
}

}  // namespace

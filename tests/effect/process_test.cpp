// Effect::process with parameter changes inside a block: the result must be exactly what
// plain blocks give with the values set in between (the engine gives the same output however
// a block is cut), for both sample types.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effect.h"

using namespace halvenor;

namespace {

// The same noise seeds for every effect made after reset().
struct Draw {
    // Unsigned arithmetic wraps modulo 2^32; the assignment stores the new state and the shift
    // keeps its top 15 bits, so a draw lies in 0..32767.
    static int next() { return static_cast<int>((state = state * 1103515245u + 12345u) >> 17); }
    // The state is one static shared by all effects that draw from next(). Without a reset before
    // each construction, a second effect would carry on the sequence where the first one left it.
    static void reset() { state = 7; }
    static uint32_t state;
};
uint32_t Draw::state = 7;

// Hands the changes out in the order given, without sorting, so an out-of-order list reaches
// process() as written. The position only moves forward, so a list serves one process() call.
class ChangeList : public ParameterChanges {
public:
    explicit ChangeList(std::vector<ParameterChange> changes) : changes_(std::move(changes)) {}
    bool next(ParameterChange& change) override {
        if (at_ >= changes_.size()) return false;
        change = changes_[at_++];
        return true;
    }

private:
    std::vector<ParameterChange> changes_;
    std::size_t at_ = 0;
};

template <typename Sample>
struct Signal {
    // The outputs start at -3, so frames that process() leaves unwritten can be recognised
    // afterwards.
    explicit Signal(int32_t frames) : l(frames), r(frames), outL(frames, Sample(-3)), outR(frames, Sample(-3)) {
        // The fixed seed gives two signals of the same type and length the same input, which is
        // what makes their outputs comparable.
        uint32_t s = 5;
        for (int32_t i = 0; i < frames; ++i) {
            s = s * 1664525u + 1013904223u;
            // Reading the 32 bits as signed and dividing by 2^31 gives noise from -1 to 1.
            l[i] = static_cast<Sample>(static_cast<int32_t>(s) / 2147483648.0);
            // Frames 0, 50, 100 and so on hold a peak of 0.75, above the 0.5 that the other frames
            // reach, and the right channel differs from the left.
            r[i] = i % 50 == 0 ? Sample(0.75) : Sample(-0.5) * l[i];
        }
    }
    // Runs frames [from, to) of the signal.
    void run(Effect& fx, int32_t from, int32_t to) {
        // Offsetting the pointers lets consecutive runs fill one buffer: run(0, 100) and then
        // run(100, 301) leave the output of frames 0 to 300 as one stretch.
        const Sample* ins[2] = {l.data() + from, r.data() + from};
        Sample* outs[2] = {outL.data() + from, outR.data() + from};
        fx.process(ins, outs, to - from);
    }
    // Starts at frame 0 of the signal, so the frame numbers in the changes are also positions in
    // the buffers.
    void run(Effect& fx, int32_t frames, ParameterChanges& changes) {
        const Sample* ins[2] = {l.data(), r.data()};
        Sample* outs[2] = {outL.data(), outR.data()};
        fx.process(ins, outs, frames, changes);
    }
    // Compares bits, not values: 0.0 and -0.0 count as different, and NaNs with the same bits as
    // equal.
    bool sameOutput(const Signal& other) const {
        if (outL.size() != other.outL.size()) return false;
        // An empty vector's data() may be null, which memcmp must not get even for size 0. The
        // case with 0 frames comes through here.
        if (outL.empty()) return true;
        return std::memcmp(outL.data(), other.outL.data(), outL.size() * sizeof(Sample)) == 0 &&
               std::memcmp(outR.data(), other.outR.data(), outR.size() * sizeof(Sample)) == 0;
    }
    std::vector<Sample> l, r, outL, outR;
};

// One step of the plain way: set a value, or run frames [from, to).
struct Step {
    bool set;
    int32_t a;  // index, or first frame
    // Read only when set is true; run() fills in 0.
    float value;
    // One past the last frame, read only when set is false.
    int32_t to;
};
Step set(int32_t index, float value) { return {true, index, value, 0}; }
Step run(int32_t from, int32_t to) { return {false, from, 0.0f, to}; }

struct Case {
    const char* name;
    int32_t frames;
    // Each entry is frame, index, value, in the order process() receives them.
    std::vector<ParameterChange> changes;
    std::vector<Step> plain;  // what the changes must amount to
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"inside the block", 512,
         {{100, kParamSelect, 0.9f}, {100, kParamReso, 0.2f}, {301, kParamDepth, 0.1f}},
         {run(0, 100), set(kParamSelect, 0.9f), set(kParamReso, 0.2f), run(100, 301), set(kParamDepth, 0.1f),
          run(301, 512)}},
        {"every frame a change", 6,
         {{0, 1, 0.1f}, {1, 1, 0.2f}, {2, 1, 0.3f}, {3, 1, 0.4f}, {4, 1, 0.5f}, {5, 1, 0.6f}},
         {set(1, 0.1f), run(0, 1), set(1, 0.2f), run(1, 2), set(1, 0.3f), run(2, 3), set(1, 0.4f), run(3, 4),
          set(1, 0.5f), run(4, 5), set(1, 0.6f), run(5, 6)}},
        {"at frame 0", 256, {{0, kParamSelect, 0.05f}, {0, kParamDepth, 1.0f}},
         {set(kParamSelect, 0.05f), set(kParamDepth, 1.0f), run(0, 256)}},
        {"at the end", 256, {{256, kParamSelect, 0.2f}}, {run(0, 256), set(kParamSelect, 0.2f)}},
        {"past the end", 256, {{100, kParamReso, 0.3f}, {99999, kParamSelect, 0.2f}},
         {run(0, 100), set(kParamReso, 0.3f), run(100, 256), set(kParamSelect, 0.2f)}},
        // A change that comes after a later one takes effect where the later one did.
        {"out of order", 400, {{300, kParamSelect, 0.8f}, {100, kParamDepth, 0.0f}, {350, kParamReso, 0.7f}},
         {run(0, 300), set(kParamSelect, 0.8f), set(kParamDepth, 0.0f), run(300, 350), set(kParamReso, 0.7f),
          run(350, 400)}},
        {"unknown index", 128, {{64, 7, 0.1f}, {64, -1, 0.1f}}, {run(0, 128)}},
        {"in a block of 0 frames", 0, {{0, kParamSelect, 0.95f}, {10, kParamReso, 0.1f}},
         {set(kParamSelect, 0.95f), set(kParamReso, 0.1f), run(0, 0)}},
    };
    return all;
}

// Sends one effect the changes inside a single block and a twin the plain steps, then compares
// output, parameters and the block that follows.
template <typename Sample>
void checkCases() {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Draw::reset();
        Effect cut(Draw::next);
        Draw::reset();
        Effect plain(Draw::next);
        // A block before and after, so that any difference in the engine state shows.
        Signal<Sample> before(64), withChanges(c.frames), steps(c.frames), after(300), afterPlain(300);
        Signal<Sample> beforePlain(64);
        // Gives both effects the same past, so the block under test doesn't start from a fresh
        // engine.
        before.run(cut, 0, 64);
        beforePlain.run(plain, 0, 64);

        ChangeList changes(c.changes);
        withChanges.run(cut, c.frames, changes);
        for (const Step& step : c.plain) {
            if (step.set)
                plain.setParameter(step.a, step.value);
            else
                steps.run(plain, step.a, step.to);
        }
        EXPECT_TRUE(withChanges.sameOutput(steps));
        // A change at or past the end of the block can't show in that block's output; this check
        // and the next block catch it.
        for (int32_t i = 0; i < kNumParameters; ++i) EXPECT_EQ(cut.parameter(i), plain.parameter(i)) << i;

        after.run(cut, 0, 300);
        afterPlain.run(plain, 0, 300);
        EXPECT_TRUE(after.sameOutput(afterPlain)) << "the next block";
    }
}

TEST(EffectProcess, ChangesEqualPlainBlocksWithTheValuesSetInBetweenFloat) { checkCases<float>(); }
TEST(EffectProcess, ChangesEqualPlainBlocksWithTheValuesSetInBetweenDouble) { checkCases<double>(); }

// A null channel or a negative count runs no frames; the changes still take effect.
TEST(EffectProcess, NullChannelOrNegativeCountRunsNoFrames) {
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        Draw::reset();
        Effect fx(Draw::next);
        Draw::reset();
        Effect reference(Draw::next);
        Signal<float> block(64);
        const float* ins[2] = {block.l.data(), block.r.data()};
        float* outs[2] = {block.outL.data(), block.outR.data()};
        int32_t frames = 64;
        // Each variant spoils one argument and leaves the others valid.
        if (variant == 0) ins[1] = nullptr;
        if (variant == 1) outs[0] = nullptr;
        if (variant == 2) frames = -64;
        ChangeList changes({{10, kParamSelect, 0.1f}});
        fx.process(ins, outs, frames, changes);
        // The right output is a valid buffer in all three variants, so -3 throughout means that a
        // null in another channel stops the whole run, not just that channel.
        for (float v : block.outR) ASSERT_EQ(v, -3.0f);
        EXPECT_EQ(fx.parameter(kParamSelect), 0.1f);

        reference.setParameter(kParamSelect, 0.1f);
        // A bare nullptr carries no sample type, so the cast names float.
        reference.process(static_cast<const float* const*>(nullptr), nullptr, 0);
        Signal<float> next(200), nextReference(200);
        // Equal output here shows that the refused block left the engine where a block of 0 frames
        // leaves it.
        next.run(fx, 0, 200);
        nextReference.run(reference, 0, 200);
        EXPECT_TRUE(next.sameOutput(nextReference));
    }
}

// reset: the engine as the instance was created (its own noise seeds), the values and the rate
// kept; the same input then gives what a fresh effect with those values gives, in either type.
TEST(EffectProcess, ResetGivesAFreshEnginesOutput) {
    Draw::reset();
    Effect fx(Draw::next);
    Draw::reset();
    Effect fresh(Draw::next);
    fx.setSampleRate(96000.0f);
    fresh.setSampleRate(96000.0f);
    for (Effect* e : {&fx, &fresh}) {
        e->setParameter(kParamSelect, 0.3f);
        e->setParameter(kParamReso, 0.95f);
    }
    Signal<float> history(3000), again(3000), reference(3000);
    history.run(fx, 0, 3000);
    fx.setParameter(kParamSelect, 0.7f);  // a body that differs from the first block's
    fresh.setParameter(kParamSelect, 0.7f);
    Signal<double> doubles(500);
    doubles.run(fx, 0, 500);
    fx.reset();
    EXPECT_EQ(fx.sampleRate(), 96000.0f);
    EXPECT_EQ(fx.parameter(kParamSelect), 0.7f);
    EXPECT_EQ(fx.parameter(kParamReso), 0.95f);
    again.run(fx, 0, 3000);
    reference.run(fresh, 0, 3000);
    EXPECT_TRUE(again.sameOutput(reference));
}

}  // namespace

namespace {

// A change list that asks the effect for a reset from inside its block, as a second thread
// calling reset while a block runs would: the reset must wait for the next block's start.
class ResetInside final : public ParameterChanges {
public:
    explicit ResetInside(Effect& fx) : fx_(fx) {}
    bool next(ParameterChange&) override {
        fx_.reset();
        return false;
    }

private:
    Effect& fx_;
};

// What every activation and reset must give: the output of a fresh effect.
template <typename Sample>
void expectResetRules() {
    const int32_t frames = 600;
    Draw::reset();
    Effect fresh(Draw::next);
    Signal<Sample> reference(frames);
    fresh.setParameter(kParamReso, 0.95f);
    reference.run(fresh, 0, frames);

    struct Case {
        const char* what;
        void (*before)(Effect&, Signal<Sample>&);
        bool clean;
    };
    const Case cases[] = {
        {"reset", [](Effect& fx, Signal<Sample>& s) { s.run(fx, 0, frames); fx.reset(); }, true},
        {"blocks before the first activation", [](Effect& fx, Signal<Sample>& s) { s.run(fx, 0, frames); fx.activate(); }, true},
        {"deactivate, activate",
         [](Effect& fx, Signal<Sample>& s) {
             fx.activate();
             s.run(fx, 0, frames);
             fx.deactivate();
             fx.activate();
         },
         true},
        {"activate twice", [](Effect& fx, Signal<Sample>& s) { fx.activate(); s.run(fx, 0, frames); fx.activate(); }, false},
        // The reset asked for inside a block is done at the next block's start: that block
        // still runs on, and the next starts clean.
        {"reset asked while a block runs",
         [](Effect& fx, Signal<Sample>& s) {
             ResetInside inside(fx);
             s.run(fx, frames, inside);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Draw::reset();
        Effect fx(Draw::next);
        fx.setParameter(kParamReso, 0.95f);
        Signal<Sample> before(frames), after(frames);
        c.before(fx, before);
        after.run(fx, 0, frames);
        EXPECT_EQ(after.sameOutput(reference), c.clean);
    }
}

TEST(EffectLifecycle, ActivationsAndResetsStartFromAFreshEngine) {
    expectResetRules<float>();
    expectResetRules<double>();
}

// The block in which the reset was asked for is not cut short: it is the block of an effect
// that was never reset.
TEST(EffectLifecycle, AResetAskedForInsideABlockLeavesThatBlockAlone) {
    const int32_t frames = 300;
    Draw::reset();
    Effect plain(Draw::next);
    Draw::reset();
    Effect asked(Draw::next);
    Signal<float> a(frames), b(frames);
    ChangeList none({});
    ResetInside inside(asked);
    a.run(plain, frames, none);
    b.run(asked, frames, inside);
    EXPECT_TRUE(a.sameOutput(b));
}

}  // namespace

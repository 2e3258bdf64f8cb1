// Concurrent use of one instance, as hosts do it: the audio thread processes while another
// thread sets parameters, restores chunks, changes the sample rate and reads displays and
// chunks. Run under ThreadSanitizer (preset tsan) these show any data race in the effect and
// its base classes; in every build they check that nothing torn or non-finite comes out.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "chunk.h"
#include "factory.h"
#include "vst2_effect.h"

namespace {

using halvenor::support::chunkOf;

// Deletes the object directly instead of sending effClose. Each test declares its Instance before
// its threads and joins them before returning, so no thread still uses the effect when it goes.
struct Closer {
    void operator()(AudioEffect* fx) const { delete fx; }
};
using Instance = std::unique_ptr<AudioEffect, Closer>;

// Instances made this way draw the same noise seeds: rand is reset before each.
Instance makeMatched() {
    // rand has one state for the whole process, so the lock spans both the reseeding and the
    // construction; otherwise another call could reseed or draw in between.
    static std::mutex randMutex;
    std::lock_guard<std::mutex> lock(randMutex);
    std::srand(1);
    return Instance(createEffectInstance());
}

// Stereo noise input with separate output buffers of the same length. The seed fixes the noise, so
// two blocks of the same type, length and seed hold equal input, and repeated runs pass the same
// buffers again.
template <typename Sample>
struct Block {
    explicit Block(std::size_t n, unsigned seed) : inL(n), inR(n), outL(n), outR(n) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (std::size_t i = 0; i < n; ++i) {
            inL[i] = static_cast<Sample>(u(rng));
            inR[i] = static_cast<Sample>(u(rng));
        }
    }
    void run(AudioEffect& fx) {
        Sample* ins[2] = {inL.data(), inR.data()};
        Sample* outs[2] = {outL.data(), outR.data()};
        // Chosen at compile time: the branch not taken is discarded, which it must be, because
        // float buffers do not convert to the double call's arguments or the reverse.
        if constexpr (sizeof(Sample) == sizeof(float))
            fx.processReplacing(ins, outs, static_cast<VstInt32>(inL.size()));
        else
            fx.processDoubleReplacing(ins, outs, static_cast<VstInt32>(inL.size()));
    }
    bool finite() const {
        for (std::size_t i = 0; i < outL.size(); ++i)
            if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) return false;
        return true;
    }
    std::vector<Sample> inL, inR, outL, outR;
};

TEST(ConcurrentUse, ProcessingWhileAnotherThreadControls) {
    Instance fx = makeMatched();
    ASSERT_NE(fx, nullptr);
    fx->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);
    std::atomic<bool> done{false};
    std::atomic<int> nonFiniteBlocks{0};

    std::thread audio([&] {
        Block<float> f(256, 1);
        Block<double> d(256, 2);
        for (int b = 0; b < 500; ++b) {
            // Even blocks run in float and odd ones in double, so both processing paths of one
            // instance meet the other thread's calls.
            if (b % 2 == 0) {
                f.run(*fx);
                if (!f.finite()) ++nonFiniteBlocks;
            } else {
                d.run(*fx);
                if (!d.finite()) ++nonFiniteBlocks;
            }
        }
        done.store(true);
    });

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int operations = 0, badTexts = 0, badChunks = 0;
    // Goes on for at least 100 operations even if the audio thread finishes early, so each of the
    // six cases runs 16 times or more.
    while (!done.load() || operations < 100) {
        switch (operations % 6) {
            case 0:
                fx->setParameter(static_cast<VstInt32>(rng() % 3), unit(rng));
                break;
            case 1: {
                const float values[3] = {unit(rng), unit(rng), unit(rng)};
                std::vector<unsigned char> chunk = chunkOf(values[0], values[1], values[2]);
                fx->dispatcher(effSetChunk, operations & 1, 12, chunk.data(), 0.0f);
                break;
            }
            case 2: {
                // Eight spare bytes follow the longest allowed text and its terminator. The fill
                // of 0x55 shows what the effect wrote: the byte at the limit must have become 0,
                // and the one after it must be untouched.
                char text[kVstMaxParamStrLen + 1 + 8];
                std::memset(text, 0x55, sizeof(text));
                fx->dispatcher(effGetParamDisplay, static_cast<VstInt32>(rng() % 3), 0, text, 0.0f);
                if (text[kVstMaxParamStrLen] != 0 || text[kVstMaxParamStrLen + 1] != 0x55) ++badTexts;
                break;
            }
            case 3: {
                void* data = nullptr;
                const VstIntPtr size = fx->dispatcher(effGetChunk, 0, 0, &data, 0.0f);
                // Twelve bytes are three floats of four bytes, one per parameter.
                if (size != 12 || data == nullptr) {
                    ++badChunks;
                    break;
                }
                for (int v = 0; v < 3; ++v) {
                    float value;
                    std::memcpy(&value, static_cast<unsigned char*>(data) + 4 * v, 4);
                    // Written as a negated range test so that NaN, which fails both comparisons,
                    // counts as bad too.
                    if (!(value >= 0.0f && value <= 1.0f)) ++badChunks;
                }
                break;
            }
            case 4:
                fx->dispatcher(effSetSampleRate, 0, 0, nullptr, (rng() & 1) ? 48000.0f : 96000.0f);
                break;
            default:
                (void)fx->getParameter(static_cast<VstInt32>(rng() % 3));
                break;
        }
        ++operations;
    }
    audio.join();
    EXPECT_EQ(nonFiniteBlocks.load(), 0);
    EXPECT_EQ(badTexts, 0);
    EXPECT_EQ(badChunks, 0);
}

// A host may rename the program on one thread while another shows the name.
TEST(ConcurrentUse, RenamingWhileAnotherThreadReadsTheName) {
    Instance fx = makeMatched();
    ASSERT_NE(fx, nullptr);
    std::atomic<bool> done{false};
    std::thread renamer([&] {
        char a[] = "First name of the program, long";
        char b[] = "Second";
        // The last pass, i = 1999, is odd and sets the long name, which makes the final check
        // below predictable.
        for (int i = 0; i < 2000; ++i) fx->dispatcher(effSetProgramName, 0, 0, (i & 1) ? a : b, 0.0f);
        done.store(true);
    });
    int badTexts = 0;
    while (!done.load()) {
        char text[kVstMaxProgNameLen + 1 + 8];
        std::memset(text, 0x55, sizeof(text));
        fx->dispatcher(effGetProgramName, 0, 0, text, 0.0f);
        // Any complete name may be current here, so only the bounds are checked: a terminator at
        // the limit and nothing written past it.
        if (text[kVstMaxProgNameLen] != 0 || text[kVstMaxProgNameLen + 1] != 0x55) ++badTexts;
    }
    renamer.join();
    EXPECT_EQ(badTexts, 0);
    char text[kVstMaxProgNameLen + 1];
    fx->dispatcher(effGetProgramName, 0, 0, text, 0.0f);
    // The long name cut to its first 24 characters, the limit for a program name.
    EXPECT_STREQ(text, "First name of the progra");
}

// Hosts switch an instance on from the audio thread while another thread still queries it.
TEST(ConcurrentUse, SwitchingOnWhileAnotherThreadQueries) {
    Instance fx = makeMatched();
    ASSERT_NE(fx, nullptr);
    std::thread audio([&] {
        Block<float> f(64, 4);
        for (int b = 0; b < 300; ++b) {
            // Alternates off and on, starting with off at b = 0, and a block runs after each
            // switch, so processing is also called while the effect is off.
            fx->dispatcher(effMainsChanged, 0, b & 1, nullptr, 0.0f);
            f.run(*fx);
        }
    });
    int answers = 0;
    for (int i = 0; i < 300; ++i) {
        char cap[] = "plugAsSend";
        answers += fx->dispatcher(effCanDo, 0, 0, cap, 0.0f) == 1 ? 1 : 0;
        char name[kVstMaxEffectNameLen + 1];
        fx->dispatcher(effGetEffectName, 0, 0, name, 0.0f);
    }
    audio.join();
    // One yes for each query, whichever state the audio thread had just set.
    EXPECT_EQ(answers, 300);
}

// Instances share nothing: two processing at once on two threads give what one gives alone.
TEST(ConcurrentUse, InstancesOnTwoThreadsRenderAsAlone) {
    constexpr int kBlocks = 200;
    auto render = [](AudioEffect& fx, std::vector<float>& out) {
        // Made inside render with a fixed seed, so every instance is fed identical noise.
        Block<float> block(512, 9);
        fx.setParameter(halvenor::kParamSelect, 0.8f);
        for (int b = 0; b < kBlocks; ++b) {
            block.run(fx);
            out.insert(out.end(), block.outL.begin(), block.outL.end());
            out.insert(out.end(), block.outR.begin(), block.outR.end());
        }
    };
    // The reference is rendered to the end before the pair exists, so nothing runs beside it.
    Instance alone = makeMatched();
    std::vector<float> expected;
    render(*alone, expected);

    // makeMatched reseeds before each of the two, so both start with the same noise seeds as
    // alone; without that the outputs could not match bit for bit.
    Instance pair[2] = {makeMatched(), makeMatched()};
    std::vector<float> outs[2];
    std::thread workers[2];
    // w is captured by value because the loop changes it while the thread may still be starting.
    // The instances and outputs are captured by reference and outlive the join below.
    for (int w = 0; w < 2; ++w) workers[w] = std::thread([&, w] { render(*pair[w], outs[w]); });
    for (std::thread& t : workers) t.join();
    for (int w = 0; w < 2; ++w) {
        // Has to stop the test on a mismatch, since memcmp below reads expected's length from both
        // buffers.
        ASSERT_EQ(outs[w].size(), expected.size());
        // Compares bits, not values, so even 0.0 against -0.0 counts as a difference.
        EXPECT_EQ(std::memcmp(outs[w].data(), expected.data(), expected.size() * sizeof(float)), 0)
            << "instance " << w;
    }
}

}  // namespace

// The built Halvenor.clap of this build, loaded through the CLAP test host's library: identity,
// ports, parameters and their texts, state rules, events and block splitting, tail, and what
// process does with buffers it cannot use.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "clap_host.h"
#include "description.h"
#include "host_dump.h"
#include "host_float_mode.h"
#include "msvcrt_rand.h"
#include "narrow.h"
#include "parameters.h"
#include "state.h"
#include "tail.h"

using namespace halvenor;
using namespace halvenor::claphost;
using halvenor::support::bitsOf;

namespace {

// The library is loaded once for the whole suite, while each test gets its own host and an
// instance that is initialised but not yet activated; a test that needs audio activates it itself.
// Members are destroyed in reverse order of declaration, so fx goes before the host it was created
// with. The suite deletes the library last, after the instances of the tests are gone, because
// unloading the file would take away the code they run on.
class ClapPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Instances made first on a fresh thread draw the same seeds (Windows: always).
        support::setMsvcrtRandMode(true);
        library = new ClapLibrary(HALVENOR_CLAP_PATH);
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
    }

    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use fx and
        // the library without checking them again.
        ASSERT_TRUE(library->ok()) << library->error();
        fx = Instance::create(*library, host);
        ASSERT_TRUE(fx != nullptr);
        ASSERT_TRUE(fx->init());
    }

    std::unique_ptr<Instance> fresh() {
        auto other = Instance::create(*library, host);
        EXPECT_TRUE(other && other->init());
        return other;
    }

    static ClapLibrary* library;
    Host host;
    std::unique_ptr<Instance> fx;
};

ClapLibrary* ClapPlugin::library = nullptr;

using support::bitsText;
using support::digestText;

// A stereo signal whose samples are exact in float and double.
template <class Sample>
struct Stereo {
    explicit Stereo(uint32_t frames) : l(frames), r(frames) {
        // A linear congruential sequence with a fixed seed, so two signals of the same length are
        // equal and a test may build its input anew for each instance. Shifting the signed state
        // right by 8 leaves 24 bits, which a float holds exactly, and dividing by 2^24 gives
        // values in [-0.5, 0.5). The first state is 99 * 1664525 + 1013904223 = 1178692198: the
        // left sample is 4604266 / 2^24, about 0.274, and the right one, from three times the
        // state wrapped to 32 bits, about -0.177.
        uint32_t s = 99u;
        for (uint32_t i = 0; i < frames; ++i) {
            s = s * 1664525u + 1013904223u;
            l[i] = static_cast<Sample>(static_cast<double>(static_cast<int32_t>(s) >> 8) / 16777216.0);
            r[i] = static_cast<Sample>(static_cast<double>(static_cast<int32_t>(s * 3u) >> 8) / 16777216.0);
        }
    }
    Sample* at(int c, uint32_t offset) { return (c == 0 ? l.data() : r.data()) + offset; }
    std::vector<Sample> l, r;
};

// ---------------------------------------------------------------------------------------------

// The descriptor as a host reads it is the description: identity, the project's version, and
// the features of the effect's kind and bus layout.
TEST_F(ClapPlugin, DescribesTheEffect) {
    const clap_plugin_factory_t* factory = library->factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    // Compares addresses: the instance must point at the very record the factory hands out, not at
    // an equal copy.
    EXPECT_EQ(fx->plugin()->desc, d);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    EXPECT_STREQ(d->id, kClapId);
    EXPECT_STREQ(d->name, kEffectName);
    EXPECT_STREQ(d->vendor, kVendorName);
    EXPECT_STREQ(d->url, kProjectUrl);
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, kContactUrl);
    EXPECT_STREQ(d->version, HALVENOR_PROJECT_VERSION);
    EXPECT_STREQ(d->description, kDescription);
    std::vector<std::string> features;
    // The feature list is an array of strings ended by a null pointer. The whole list is compared,
    // so an extra feature or another order fails too.
    for (const char* const* f = d->features; *f != nullptr; ++f) features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", kClapLayoutFeature, kCategories.clapFeature}));
    // From here on, each request names something the plug-in does not offer, or nothing at all,
    // and must be answered with null.
    EXPECT_EQ(library->entry()->get_factory("clap.plugin-factory-x"), nullptr);
    EXPECT_EQ(library->entry()->get_factory(nullptr), nullptr);
    EXPECT_EQ(Instance::create(*library, host, "com.quillmere.halvenor2"), nullptr);
    EXPECT_EQ(fx->plugin()->get_extension(fx->plugin(), "clap.gui"), nullptr);
    EXPECT_EQ(fx->plugin()->get_extension(fx->plugin(), nullptr), nullptr);
}

TEST_F(ClapPlugin, RefusesAHostOfAnIncompatibleVersion) {
    // A copy of the working host table with only the version changed, so nothing but the version
    // can be the reason for the refusal. CLAP counts versions below 1.0.0 as incompatible.
    clap_host_t old = *host.table();
    old.clap_version = {0, 9, 0};
    const clap_plugin_factory_t* factory = library->factory();
    EXPECT_EQ(factory->create_plugin(factory, &old, kClapId), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, nullptr, kClapId), nullptr);
}

TEST_F(ClapPlugin, HasOneStereoPortEachWay) {
    const clap_plugin_audio_ports_t* ports = fx->ports();
    ASSERT_NE(ports, nullptr);
    for (bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        const MainBus& bus = input ? kInputBus : kOutputBus;
        EXPECT_EQ(ports->count(fx->plugin(), input), 1u);
        clap_audio_port_info_t info;
        // Fills the record with a pattern that matches none of the expected values, so a field the
        // plug-in leaves unwritten shows up: the id would read 0x55555555 instead of 0.
        std::memset(&info, 0x55, sizeof info);
        ASSERT_TRUE(ports->get(fx->plugin(), 0, input, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.name, bus.name);
        // The flags are compared as a whole, so a flag too many fails as well. The common sample
        // size declared here is the rule that ProcessAnswersAnErrorForBuffersItCannotUse breaks
        // with 32-bit input and 64-bit output.
        EXPECT_EQ(info.flags, static_cast<uint32_t>(CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS |
                                                    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE));
        EXPECT_EQ(info.channel_count, static_cast<uint32_t>(bus.channels));
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_FALSE(ports->get(fx->plugin(), 1, input, &info));
    }
}

// Each parameter's info is its row of the table.
TEST_F(ClapPlugin, ParametersAreTheEffectsThree) {
    const clap_plugin_params_t* params = fx->params();
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(fx->plugin()), static_cast<uint32_t>(kNumParameters));
    for (uint32_t i = 0; i < static_cast<uint32_t>(kNumParameters); ++i) {
        const ParameterInfo& row = kParameters[i];
        clap_param_info_t info;
        std::memset(&info, 0x55, sizeof info);
        ASSERT_TRUE(params->get_info(fx->plugin(), i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(info.flags, row.automatable ? static_cast<uint32_t>(CLAP_PARAM_IS_AUTOMATABLE) : 0u);
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.name, row.name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.min_value, row.minimum);
        EXPECT_EQ(info.max_value, row.maximum);
        EXPECT_EQ(info.default_value, row.defaultValue);
        EXPECT_EQ(fx->value(i), row.defaultValue);
    }
    clap_param_info_t info;
    EXPECT_FALSE(params->get_info(fx->plugin(), 3, &info));
    double v = 7.0;
    EXPECT_FALSE(params->get_value(fx->plugin(), 3, &v));
    EXPECT_FALSE(params->get_value(fx->plugin(), CLAP_INVALID_ID, &v));
    EXPECT_EQ(v, 7.0);
}

TEST_F(ClapPlugin, ValueTextsAreTheCoresTexts) {
    struct Case {
        clap_id id;
        double value;
        const char* text;
    };
    // Decimals rounded to the digits shown; values outside 0..1 shown as the value they would be
    // stored as, a NaN not at all.
    const Case cases[] = {
        {0, 0.0, "0"},           {0, 0.03, "0"},          {0, 0.5, "8"},           {0, 1.0, "16"},
        {0, 2.0, "16"},          {0, -1.0, "0"},          {1, 0.5, "0.500000"},    {1, 0.0, "0.000000"},
        {2, 1.0, "1.000000"},    {1, 0.7, "0.700000"},    {2, 0.005, "0.005000"},  {2, 0.0589, "0.058900"},
        {1, 0.9999996, "1.000000"}, {2, 1e300, "1.000000"}, {2, -1e300, "0.000000"}, {1, NAN, "<false>"},
        {0, NAN, "<false>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Checked twice: against the literal, and against what the core's valueText writes for the
        // same value. When valueText answers false, only the literal counts, which is then the
        // marker the wrapper returns for a refused text.
        EXPECT_EQ(fx->text(c.id, c.value), c.text);
        char core[64];
        if (valueText(static_cast<int32_t>(c.id), c.value, core, sizeof core)) {
            EXPECT_EQ(fx->text(c.id, c.value), core);
        }
    }
    // Every decimal text reads back as a value that shows the same text.
    for (int n = 0; n <= 2000; ++n) {
        const std::string text = fx->text(1, n / 2000.0);
        double v = -1.0;
        ASSERT_TRUE(fx->params()->text_to_value(fx->plugin(), 1, text.c_str(), &v)) << text;
        ASSERT_EQ(fx->text(1, v), text);
        // Rounding to six decimals allows an error of half the last digit, 0.5e-6. The steps of
        // 1/2000 need only four decimals, 0.0005 being shown as 0.000500 for n = 1, so a right
        // text is well inside the limit.
        ASSERT_LT(std::fabs(std::stod(text) - n / 2000.0), 0.5e-6) << text << " rounded from " << n / 2000.0;
    }
    // A small buffer takes a cut, terminated text; none at all and an unknown id answer false.
    char small[4] = {'x', 'x', 'x', 'x'};
    // The whole text would be 0.250000. Four bytes hold three characters and the terminator, which
    // leaves 0.2; the array starts full of x, so a missing terminator could not pass unnoticed.
    ASSERT_TRUE(fx->params()->value_to_text(fx->plugin(), 1, 0.25, small, 4));
    EXPECT_STREQ(small, "0.2");
    EXPECT_FALSE(fx->params()->value_to_text(fx->plugin(), 1, 0.25, small, 0));
    EXPECT_EQ(fx->text(3, 0.5), "<false>");
}

TEST_F(ClapPlugin, TextsReadBack) {
    struct Case {
        clap_id id;
        const char* text;
        bool ok;
        double value;
    };
    // Parameter 0 is read as a whole body number, with spaces around it allowed; 17 and 1.5 are
    // refused. The other two are read as decimals and limited instead: 2 gives 1.0 and -3 gives
    // 0.0. Text left after the number is refused, and so is an id that does not exist.
    const Case cases[] = {
        {0, "0", true, selectForBody(0)},   {0, "8", true, selectForBody(8)}, {0, " 16 ", true, selectForBody(16)},
        {0, "17", false, 0},                {0, "1.5", false, 0},             {0, "x", false, 0},
        {1, "0.25", true, 0.25},            {1, "2", true, 1.0},              {2, "-3", true, 0.0},
        {2, "0.5abc", false, 0},            {3, "0.5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A value outside every range, so the last check can show that a refused text leaves the
        // caller's variable alone.
        double v = -9.0;
        EXPECT_EQ(fx->params()->text_to_value(fx->plugin(), c.id, c.text, &v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : -9.0);
    }
    // Every body's text gives back a value that shows the same text.
    for (int32_t body = 0; body < 17; ++body) {
        const std::string text = fx->text(0, selectForBody(body));
        double v = -1.0;
        ASSERT_TRUE(fx->params()->text_to_value(fx->plugin(), 0, text.c_str(), &v));
        EXPECT_EQ(fx->text(0, v), text);
    }
}

// ---------------------------------------------------------------------------------------------
// State

TEST_F(ClapPlugin, SavesTheTwelveStateBytes) {
    // Each event is frame, parameter id, value. The second and third lie outside the range and are
    // stored as 0 and 1, which is what the saved bytes must show.
    fx->flush({{0, 0, 0.25}, {0, 1, -0.5}, {0, 2, 2.0}});
    const std::vector<unsigned char> saved = fx->saveState();
    unsigned char expected[kStateSize];
    encodeState(ParameterValues{{0.25f, 0.0f, 1.0f}}, expected);  // as stored: limited to 0..1
    EXPECT_EQ(saved, std::vector<unsigned char>(expected, expected + kStateSize));

    // A stream that takes one byte at a time gets all of them; one that fails does not.
    OutStream byteByByte(1);
    // The stream takes less than it is offered, so save has to keep writing until all 12 bytes are
    // through; a single write with its count ignored would leave one byte.
    EXPECT_TRUE(fx->state()->save(fx->plugin(), byteByByte.table()));
    EXPECT_EQ(byteByByte.bytes(), saved);
    OutStream failing(UINT64_MAX, 5);
    EXPECT_FALSE(fx->state()->save(fx->plugin(), failing.table()));
    EXPECT_FALSE(fx->state()->save(fx->plugin(), nullptr));
}

TEST_F(ClapPlugin, LoadsWithTheLimitingRuleOrNotAtAll) {
    unsigned char bytes[kStateSize];
    // Two of the three values lie outside the range. A successful load gives 1.0, 0.0 and 0.75,
    // none of which the instance holds before it.
    encodeState(ParameterValues{{1.5f, -0.25f, 0.75f}}, bytes);
    const std::vector<unsigned char> state(bytes, bytes + kStateSize);
    std::vector<unsigned char> longer = state;
    longer.resize(40, 0xEE);

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        uint64_t step, failAt;
        bool ok;
    };
    const Case cases[] = {
        {"whole", state, UINT64_MAX, UINT64_MAX, true},
        {"byte by byte", state, 1, UINT64_MAX, true},
        {"longer stream: the first 12 bytes", longer, 5, UINT64_MAX, true},
        {"short", std::vector<unsigned char>(state.begin(), state.begin() + 11), UINT64_MAX, UINT64_MAX, false},
        {"empty", {}, UINT64_MAX, UINT64_MAX, false},
        {"fails after 6 bytes", state, 3, 6, false},
        {"fails at once", state, UINT64_MAX, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto other = fresh();
        // Known values to start from, so a refused load can be seen to change none of them, even
        // when part of the state had been read. They are sums of powers of two, exact as floats,
        // so the comparisons with the double literals below are exact.
        other->flush({{0, 0, 0.125}, {0, 1, 0.375}, {0, 2, 0.625}});
        InStream stream(c.bytes, c.step, c.failAt);
        EXPECT_EQ(other->state()->load(other->plugin(), stream.table()), c.ok);
        if (c.ok) {
            EXPECT_EQ(other->value(0), 1.0);
            EXPECT_EQ(other->value(1), 0.0);
            EXPECT_EQ(other->value(2), 0.75);
            EXPECT_LE(stream.consumed(), 12u);
        } else {
            EXPECT_EQ(other->value(0), 0.125);
            EXPECT_EQ(other->value(1), 0.375);
            EXPECT_EQ(other->value(2), 0.625);
        }
    }
    EXPECT_FALSE(fx->state()->load(fx->plugin(), nullptr));
}

// A NaN in a loaded state gives the parameter's default, and the audio stays finite; -0.0 is
// taken bit for bit.
TEST_F(ClapPlugin, ALoadedNaNGivesTheDefaultAndMinusZeroStays) {
    const std::vector<unsigned char> resoNaN = {0, 0, 0, 0x3f, 0, 0, 0xc0, 0x7f, 0, 0, 0, 0x3f};
    const std::vector<unsigned char> depthNaN = {0, 0, 0, 0x80, 0, 0, 0x70, 0x3f, 0, 0, 0xc0, 0xff};
    for (const auto* bytes : {&resoNaN, &depthNaN}) {
        auto other = fresh();
        ASSERT_TRUE(other->activate(44100.0, 1, 4096) && other->start());
        // Starting values that differ from the defaults: after the second load Depth must read
        // 0.5, not the 0.25 set here, so a load that merely kept the old value would fail. In an
        // event, by contrast, a NaN leaves the value as it was.
        other->flush({{0, 1, 0.95}, {0, 2, 0.25}});
        ASSERT_TRUE(other->loadState(*bytes));
        Stereo<float> buffer(16384);
        float* io[2] = {buffer.at(0, 0), buffer.at(1, 0)};
        for (uint32_t at = 0; at < 16384; at += 4096) {
            float* part[2] = {io[0] + at, io[1] + at};
            ASSERT_EQ(other->process(4096, part, part), CLAP_PROCESS_CONTINUE);
        }
        for (float v : buffer.l) ASSERT_TRUE(std::isfinite(v));
        for (float v : buffer.r) ASSERT_TRUE(std::isfinite(v));
        if (bytes == &resoNaN) {
            EXPECT_EQ(other->saveState(), (std::vector<unsigned char>{0, 0, 0, 0x3f, 0, 0, 0, 0x3f, 0, 0, 0, 0x3f}));
        } else {
            // Compared by bits because -0.0 == 0.0 holds: a load that dropped the sign would pass
            // a plain comparison.
            EXPECT_EQ(bitsOf(static_cast<float>(other->value(0))), bitsOf(-0.0f));
            EXPECT_EQ(other->value(2), 0.5);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Events, splitting, flush

// Renders one block with events through one instance, and the same block cut at the events'
// frames (each change at frame 0 of the piece that starts there) through another: the same bits.
template <class Sample>
void expectSplittingEqualsCutting(ClapLibrary& library, Host& host, const std::vector<ParamEvent>& events,
                                  uint32_t frames) {
    Stereo<Sample> input(frames);
    std::vector<Sample> wholeL(frames), wholeR(frames), cutL(frames), cutR(frames);
    std::vector<unsigned char> wholeState, cutState;
    // Each rendering has a thread of its own. The rand behind the noise seeds keeps its state per
    // thread and starts from 1, so the first instance made on each thread draws the same seeds,
    // and any difference left comes from the cutting.
    onFreshThread([&] {
        auto fx = Instance::create(library, host);
        ASSERT_TRUE(fx && fx->init() && fx->activate(48000.0, 1, frames) && fx->start());
        Sample* in[2] = {input.at(0, 0), input.at(1, 0)};
        Sample* out[2] = {wholeL.data(), wholeR.data()};
        ASSERT_EQ(fx->process(frames, in, out, events), CLAP_PROCESS_CONTINUE);
        wholeState = fx->saveState();
    });
    onFreshThread([&] {
        auto fx = Instance::create(library, host);
        ASSERT_TRUE(fx && fx->init() && fx->activate(48000.0, 1, frames) && fx->start());
        uint32_t done = 0;
        std::size_t next = 0;
        while (done < frames) {
            std::vector<ParamEvent> now;
            while (next < events.size() && events[next].frame <= done) now.push_back({0, events[next].id, events[next++].value});
            // The piece ends at the next event's frame or at the block's end. With the events of
            // the test below and 1000 frames the pieces are 0-100, 100-350, 350-351, 351-999 and
            // 999-1000; both changes at 350 go in front of the third piece. All events up to done
            // have been taken by now, so end lies beyond done and the loop moves on.
            const uint32_t end = next < events.size() && events[next].frame < frames ? events[next].frame : frames;
            Sample* in[2] = {input.at(0, done), input.at(1, done)};
            Sample* out[2] = {cutL.data() + done, cutR.data() + done};
            ASSERT_EQ(fx->process(end - done, in, out, now), CLAP_PROCESS_CONTINUE);
            done = end;
        }
        // Changes at or past the end take effect after the block.
        std::vector<ParamEvent> rest;
        for (; next < events.size(); ++next) rest.push_back({0, events[next].id, events[next].value});
        fx->stop();
        fx->flush(rest);
        cutState = fx->saveState();
    });
    // Compared as memory and not by value, so that 0.0 against -0.0 counts as a difference.
    EXPECT_EQ(std::memcmp(wholeL.data(), cutL.data(), frames * sizeof(Sample)), 0);
    EXPECT_EQ(std::memcmp(wholeR.data(), cutR.data(), frames * sizeof(Sample)), 0);
    // The saved states show that changes past the last frame, which no sample can reveal, were
    // stored by both instances.
    EXPECT_EQ(wholeState, cutState);
}

TEST_F(ClapPlugin, SplittingAtEventsEqualsApplyingTheValuesAtThoseFrames) {
    // Two changes of one parameter share frame 350, so the later one has to win; 350 and 351 leave
    // a piece of a single frame, as do 999 and the end at 1000. The events at 1000 and 4000 lie
    // past the block and can show in the saved state alone.
    const std::vector<ParamEvent> events = {
        {0, 2, 0.9},  {100, 1, 0.95}, {350, 0, 0.05}, {350, 0, 0.9}, {351, 2, 0.2},
        {999, 1, 0.1}, {1000, 0, 0.3}, {4000, 2, 0.7},
    };
    expectSplittingEqualsCutting<float>(*library, host, events, 1000);
    expectSplittingEqualsCutting<double>(*library, host, events, 1000);
}

TEST_F(ClapPlugin, SkipsEventsThatAreNotItsParameterValues) {
    const uint32_t frames = 600;
    const std::vector<ParamEvent> events = {{10, 0, 0.2}, {300, 1, 0.9}, {301, 2, 0.1}};
    Stereo<float> input(frames);
    std::vector<float> plain[2], mixed[2];
    for (bool foreign : {false, true}) {
        onFreshThread([&] {
            auto other = Instance::create(*library, host);
            ASSERT_TRUE(other && other->init() && other->activate(44100.0, 1, frames) && other->start());
            std::vector<float>* out = foreign ? mixed : plain;
            out[0].resize(frames);
            out[1].resize(frames);
            float* in[2] = {input.at(0, 0), input.at(1, 0)};
            float* outs[2] = {out[0].data(), out[1].data()};
            // Unknown parameter ids as well.
            std::vector<ParamEvent> list = events;
            list.push_back({20, 3, 0.5});
            list.push_back({21, CLAP_INVALID_ID, 0.5});
            // The flag is the only difference between the two runs: both lists hold the unknown
            // ids, and both instances draw the same seeds. Equal outputs therefore show that what
            // the flag changes in the list does not touch the audio.
            EventList inEvents(list, foreign);
            OutputList outEvents;
            clap_audio_buffer_t inBuffer{in, nullptr, 2, 0, 0}, outBuffer{outs, nullptr, 2, 0, 0};
            clap_process_t data{0, frames, nullptr, &inBuffer, &outBuffer, 1, 1, inEvents.table(), outEvents.table()};
            EXPECT_EQ(other->processData(data), CLAP_PROCESS_CONTINUE);
            EXPECT_EQ(outEvents.pushed(), 0u);
        });
    }
    EXPECT_EQ(plain[0], mixed[0]);
    EXPECT_EQ(plain[1], mixed[1]);
}

// Event values are limited to the declared 0..1 and stored as the nearest float; a NaN is
// ignored (the parameter keeps its value).
TEST_F(ClapPlugin, StoresEventValuesLimitedToTheRange) {
    struct Case {
        double value;
        float stored;
    };
    // The order of the rows matters, since fx keeps its value from one to the next: NaN is
    // expected to leave -0.0 because the row before it stored that. Moved elsewhere, the NaN row
    // would need another expected value.
    const Case cases[] = {
        {0.1, 0.1f}, {0.7, 0.7f}, {-2.5, 0.0f}, {3.4028235e38, 1.0f}, {1e300, 1.0f}, {-1e300, 0.0f},
        {HUGE_VAL, 1.0f}, {-HUGE_VAL, 0.0f}, {-0.0, -0.0f}, {NAN, -0.0f}, {1.0000001, 1.0f},
    };
    for (const Case& c : cases) {
        fx->flush({{0, 1, c.value}});
        EXPECT_EQ(bitsOf(static_cast<float>(fx->value(1))), bitsOf(c.stored)) << c.value;
    }
}

// Events holding NaN, infinities or huge values give the audio of the values they are taken as:
// finite, and the same bits as those values sent plainly.
TEST_F(ClapPlugin, EventsOutsideTheRangeGiveTheAudioOfTheLimitedValues) {
    const uint32_t frames = 10240;
    // The NaN events, at frames 100 and 4000, have no counterpart in the plain list, since they
    // change nothing. The others appear there limited: 1e300 and plus infinity as 1.0, -1e300 and
    // minus infinity as 0.0.
    const std::vector<ParamEvent> odd = {{0, 1, 0.9},     {0, 2, 1e300},  {100, 1, NAN},  {2000, 1, HUGE_VAL},
                                         {2000, 2, -1e300}, {4000, 2, NAN}, {5000, 0, -HUGE_VAL}, {6000, 1, -1e300}};
    const std::vector<ParamEvent> plain = {{0, 1, 0.9}, {0, 2, 1.0},  {2000, 1, 1.0},
                                           {2000, 2, 0.0}, {5000, 0, 0.0}, {6000, 1, 0.0}};
    std::vector<float> out[2][2];
    for (int k = 0; k < 2; ++k) {
        onFreshThread([&] {
            auto other = Instance::create(*library, host);
            ASSERT_TRUE(other && other->init() && other->activate(48000.0, 1, frames) && other->start());
            Stereo<float> input(frames);
            out[k][0].resize(frames);
            out[k][1].resize(frames);
            float* in[2] = {input.at(0, 0), input.at(1, 0)};
            float* o[2] = {out[k][0].data(), out[k][1].data()};
            ASSERT_EQ(other->process(frames, in, o, k == 0 ? odd : plain), CLAP_PROCESS_CONTINUE);
        });
    }
    for (float v : out[0][0]) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(out[0][0], out[1][0]);
    EXPECT_EQ(out[0][1], out[1][1]);
}

// A rate that would run as 0 Hz or as a subnormal float is refused, like every other rate the
// effect cannot run at.
TEST_F(ClapPlugin, RefusesRatesThatAreNoNormalFloat) {
    // As floats, 1e-50 and 1e-300 round to 0, 1e-40 is subnormal and 1e300 overflows to infinity,
    // although as doubles all four are ordinary finite numbers. The smallest normal float, about
    // 1.18e-38, must be accepted, and the last check holds that border.
    for (double rate : {1e-50, 1e-40, 1e-300, 0.0, -48000.0, static_cast<double>(NAN), HUGE_VAL, 1e300}) {
        auto other = fresh();
        EXPECT_FALSE(other->activate(rate, 1, 64)) << rate;
    }
    auto low = fresh();
    EXPECT_TRUE(low->activate(static_cast<double>(FLT_MIN), 1, 64));
}

// A block longer than the activation announced runs in full: the same output as the same
// frames in blocks within the bounds.
TEST_F(ClapPlugin, ABlockLongerThanAnnouncedRunsInFull) {
    const uint32_t frames = 3000;
    Stereo<float> input(frames);
    std::vector<float> longer[2], within[2];
    for (bool cut : {false, true}) {
        onFreshThread([&] {
            auto other = Instance::create(*library, host);
            ASSERT_TRUE(other && other->init() && other->activate(44100.0, 1, 256) && other->start());
            std::vector<float>* out = cut ? within : longer;
            // -3.0 marks frames nobody has written: were the long block stopped at the 256 frames
            // announced, the remaining 2744 would still hold it and the comparison would fail.
            out[0].assign(frames, -3.0f);
            out[1].assign(frames, -3.0f);
            for (uint32_t at = 0; at < frames; at += cut ? 250 : frames) {
                const uint32_t n = cut ? 250 : frames;
                float* in[2] = {input.at(0, at), input.at(1, at)};
                float* o[2] = {out[0].data() + at, out[1].data() + at};
                ASSERT_EQ(other->process(n, in, o, at == 0 ? std::vector<ParamEvent>{{0, 1, 0.9}} : std::vector<ParamEvent>{}),
                          CLAP_PROCESS_CONTINUE);
            }
        });
    }
    EXPECT_EQ(longer[0], within[0]);
    EXPECT_EQ(longer[1], within[1]);
}

TEST_F(ClapPlugin, FlushAppliesEventsWhileNotProcessing) {
    fx->flush({{0, 0, 0.1}, {5, 1, 0.2}});
    // Values are kept as floats: 0.1 comes back as the float nearest to it, widened, which is not
    // equal to the double 0.1.
    EXPECT_EQ(fx->value(0), static_cast<double>(0.1f));
    EXPECT_EQ(fx->value(1), static_cast<double>(0.2f));
    ASSERT_TRUE(fx->activate(44100.0, 1, 256));
    fx->flush({{0, 2, 0.3}, {0, 7, 0.9}});
    EXPECT_EQ(fx->value(2), static_cast<double>(0.3f));
    // A null or empty list changes nothing.
    fx->params()->flush(fx->plugin(), nullptr, nullptr);
    fx->flush({});
    EXPECT_EQ(fx->value(2), static_cast<double>(0.3f));
}

// ---------------------------------------------------------------------------------------------
// Buffers, latency, tail

TEST_F(ClapPlugin, ProcessAnswersAnErrorForBuffersItCannotUse) {
    ASSERT_TRUE(fx->activate(44100.0, 1, 64) && fx->start());
    Stereo<float> in32(64);
    Stereo<double> in64(64);
    float* in[2] = {in32.at(0, 0), in32.at(1, 0)};
    double* out64[2] = {in64.at(0, 0), in64.at(1, 0)};
    EventList events({{3, 1, 0.25}});
    OutputList outEvents;
    clap_audio_buffer_t input{in, nullptr, 2, 0, 0};
    clap_audio_buffer_t mixedOutput{nullptr, out64, 2, 0, 0};
    // The input has 32-bit and the output 64-bit samples. Each buffer would do on its own; the
    // mixture is what process refuses.
    clap_process_t mixed{0, 64, nullptr, &input, &mixedOutput, 1, 1, events.table(), outEvents.table()};
    EXPECT_EQ(fx->processData(mixed), CLAP_PROCESS_ERROR);
    // The events of that block still apply.
    EXPECT_EQ(fx->value(1), 0.25);

    clap_audio_buffer_t mono{in, nullptr, 1, 0, 0};
    clap_process_t oneChannel{0, 64, nullptr, &input, &mono, 1, 1, events.table(), outEvents.table()};
    EXPECT_EQ(fx->processData(oneChannel), CLAP_PROCESS_ERROR);
    clap_process_t noPorts{0, 64, nullptr, nullptr, nullptr, 0, 0, events.table(), outEvents.table()};
    EXPECT_EQ(fx->processData(noPorts), CLAP_PROCESS_ERROR);
    // Without ports, 64 frames are an error but a block of 0 frames, here even with null event
    // lists, is not: there is nothing to read or write.
    clap_process_t empty{0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
    EXPECT_EQ(fx->processData(empty), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(fx->plugin()->process(fx->plugin(), nullptr), CLAP_PROCESS_ERROR);

    // The output buffer is not constant after a block.
    clap_audio_buffer_t output{in, nullptr, 2, 0, 3};
    clap_process_t inPlace{0, 64, nullptr, &input, &output, 1, 1, events.table(), outEvents.table()};
    EXPECT_EQ(fx->processData(inPlace), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(output.constant_mask, 0u);
}

TEST_F(ClapPlugin, ReportsNoLatencyAndTheCoresTail) {
    ASSERT_NE(fx->latency(), nullptr);
    ASSERT_NE(fx->tail(), nullptr);
    struct Case {
        double rate;
        double select, reso, depth;
    };
    const Case cases[] = {
        {44100.0, 0.5, 0.5, 0.5}, {96000.0, 0.0, 1.0, 1.0}, {22050.0, 1.0, 0.0, 0.25},
        {48000.0, 0.5, 0.5, 0.0}, {44100.0, 0.5, 1.0, 0.5}, {192000.0, 0.7, 0.9, 0.9},
    };
    for (const Case& c : cases) {
        auto other = fresh();
        ASSERT_TRUE(other->activate(c.rate, 1, 512));
        EXPECT_EQ(other->latency()->get(other->plugin()), 0u);
        ASSERT_TRUE(other->start());
        Stereo<float> buffer(16);
        float* io[2] = {buffer.at(0, 0), buffer.at(1, 0)};
        // The values go in as events of a short block and the tail is read after it, so the answer
        // must be that of the new values and not of the defaults the instance was activated with.
        other->process(16, io, io, {{0, 0, c.select}, {0, 1, c.reso}, {0, 2, c.depth}});
        // tailFrames is given the floats the instance stores, not the doubles of the table: 0.7
        // and 0.9 are not exact, and the rounding could change the frame count.
        const ParameterValues values{{static_cast<float>(c.select), static_cast<float>(c.reso),
                                      static_cast<float>(c.depth)}};
        EXPECT_EQ(other->tail()->get(other->plugin()), tailFrames(values, c.rate));
    }
}

TEST_F(ClapPlugin, TellsTheHostWhenTheTailChanges) {
    ASSERT_TRUE(fx->activate(44100.0, 1, 64) && fx->start());
    Stereo<float> buffer(64);
    float* io[2] = {buffer.at(0, 0), buffer.at(1, 0)};
    fx->process(64, io, io);
    EXPECT_EQ(host.tailChangedCalls(), 0);
    fx->process(64, io, io, {{10, 1, 1.0}});
    EXPECT_EQ(host.tailChangedCalls(), 1);
    // A change that leaves the tail as it was is not told.
    fx->process(64, io, io, {{10, 1, 1.0}});
    EXPECT_EQ(host.tailChangedCalls(), 1);
    // Silence from a wet share of zero; an infinite tail for feedback that does not decay.
    fx->process(64, io, io, {{0, 2, 0.0}});
    EXPECT_EQ(fx->tail()->get(fx->plugin()), 0u);
    // A Reso beyond the range is taken as 1: a finite tail.
    fx->process(64, io, io, {{0, 2, 0.5}, {1, 1, 3.5}});
    EXPECT_EQ(fx->tail()->get(fx->plugin()), tailFrames(ParameterValues{{0.5f, 1.0f, 0.5f}}, 44100.0));
    // One call for Depth going to 0 and one for its return to 0.5, on top of the first. Reso 3.5
    // is limited to the 1.0 it already has and adds none.
    EXPECT_EQ(host.tailChangedCalls(), 3);
    // A state load is told from the next block on.
    unsigned char bytes[kStateSize];
    encodeState(ParameterValues{{0.5f, 0.25f, 0.5f}}, bytes);
    ASSERT_TRUE(fx->loadState(std::vector<unsigned char>(bytes, bytes + kStateSize)));
    EXPECT_EQ(host.tailChangedCalls(), 3);
    fx->process(64, io, io);
    EXPECT_EQ(host.tailChangedCalls(), 4);
}

// ---------------------------------------------------------------------------------------------
// Activation

// Eight blocks of the signal at 48000 with Reso 0.95 and Depth 1, from the activation on (or,
// for an instance left active, from where it stands), after the host did `before`.
std::vector<float> sessionAfter(ClapLibrary& library, Host& host, const std::function<void(Instance&)>& before) {
    std::vector<float> result;
    onFreshThread([&] {
        auto fx = Instance::create(library, host);
        ASSERT_TRUE(fx && fx->init());
        // Whatever the callback leaves running is used as it stands; the two checks below supply
        // only the missing steps. That lets the reset case go on without a new activation, which
        // would clear the engine by itself and hide a reset that does nothing.
        before(*fx);
        if (!fx->active()) {
            ASSERT_TRUE(fx->activate(48000.0, 1, 512));
        }
        if (!fx->processing()) {
            ASSERT_TRUE(fx->start());
        }
        // Sets all three parameters, since ringLoudly leaves parameter 0 at 0.3; without this the
        // sessions would differ by their values and not only by the engine's state.
        fx->flush({{0, 0, 0.5}, {0, 1, 0.95}, {0, 2, 1.0}});
        Stereo<float> input(8 * 512);
        std::vector<float> l(input.l.size()), r(input.r.size());
        for (uint32_t at = 0; at < 8 * 512; at += 512) {
            float* in[2] = {input.at(0, at), input.at(1, at)};
            float* out[2] = {l.data() + at, r.data() + at};
            ASSERT_EQ(fx->process(512, in, out), CLAP_PROCESS_CONTINUE);
        }
        result = l;
        result.insert(result.end(), r.begin(), r.end());
    });
    return result;
}

// Loud blocks at high feedback, which leave a long ring in the engine.
void ringLoudly(Instance& fx) {
    Stereo<float> input(4096);
    for (uint32_t at = 0; at < 4096; at += 512) {
        float* io[2] = {input.at(0, at), input.at(1, at)};
        // The answer is not checked, because the first case of the test below calls this before
        // any activation.
        fx.process(512, io, io, {{0, 0, 0.3}, {0, 1, 0.95}, {0, 2, 1.0}});
    }
}

TEST_F(ClapPlugin, EveryActivationStartsFromACleanEngine) {
    struct Case {
        const char* what;
        std::function<void(Instance&)> before;
    };
    const Case cases[] = {
        {"blocks before the first activation", [](Instance& fx) { ringLoudly(fx); }},
        {"deactivate and activate again",
         [](Instance& fx) {
             ASSERT_TRUE(fx.activate(48000.0, 1, 512) && fx.start());
             ringLoudly(fx);
             fx.stop();
             fx.deactivate();
         }},
        {"at another rate before",
         [](Instance& fx) {
             ASSERT_TRUE(fx.activate(96000.0, 1, 512) && fx.start());
             ringLoudly(fx);
             fx.deactivate();
         }},
        {"a reset while active",
         [](Instance& fx) {
             ASSERT_TRUE(fx.activate(48000.0, 1, 512) && fx.start());
             ringLoudly(fx);
             fx.reset();
         }},
    };
    const std::vector<float> fresh = sessionAfter(*library, host, [](Instance&) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared inside EXPECT_TRUE, so a mismatch does not print the vectors.
        EXPECT_TRUE(sessionAfter(*library, host, c.before) == fresh);
    }
    // Without the clear the ring would show: the check can tell.
    const std::vector<float> ringing = sessionAfter(*library, host, [](Instance& fx) {
        ASSERT_TRUE(fx.activate(48000.0, 1, 512) && fx.start());
        ringLoudly(fx);
    });
    EXPECT_FALSE(ringing == fresh);
}

// ---------------------------------------------------------------------------------------------
// Floating-point modes

// Every entry of the plug-in that computes with floats, called in the log's mode, with values
// and texts where rounding, flushing or a trap would change the answer: creation, rates a float
// cannot hold, texts both ways, flushed and loaded values, NaN state bytes, blocks with events,
// the tail, a reset and a reactivation.
void callEveryEntry(ClapLibrary& library, Host& host, support::EntryLog& log) {
    const auto yes = [](bool b) { return std::string(b ? "true" : "false"); };
    std::unique_ptr<Instance> fx;
    log.call("create_plugin", [&] {
        fx = Instance::create(library, host);
        return yes(fx && fx->init());
    });
    if (!fx) return;
    const clap_plugin_t* p = fx->plugin();
    const clap_plugin_params_t* params = fx->params();
    log.call("activate NaN", [&] { return yes(p->activate(p, NAN, 1, 256)); });
    log.call("activate 1e-300, tail", [&] {
        const bool ok = p->activate(p, 1e-300, 1, 256);
        const uint32_t tail = fx->tail()->get(p);
        // Should this rate be accepted, the activation is undone, so that the one at 48000 starts
        // from an inactive instance in every mode.
        if (ok) p->deactivate(p);
        return yes(ok) + " " + std::to_string(tail);
    });
    log.call("activate 48000", [&] { return yes(fx->activate(48000.0, 1, 256) && fx->start()); });
    // 5e-7 is stored as a float just below 0.0000005: rounded at single precision, it would
    // show "0.000001".
    const double values[] = {0.1, 0.7, 0.005, 1.0 / 3.0, 5e-7, -0.3, 1e300, 1e-310, NAN};
    for (clap_id id = 0; id < 3; ++id) {
        log.call("get_info " + std::to_string(id), [&] {
            clap_param_info_t info{};
            const bool ok = params->get_info(p, id, &info);
            return yes(ok) + " " + bitsText(info.default_value);
        });
        for (double v : values)
            log.call("value_to_text " + std::to_string(id) + " " + bitsText(v), [&] { return fx->text(id, v); });
        for (const char* text : {"16", "8", "0.1", "0.7", "0.3333333", "1e-7", "-0"}) {
            log.call(std::string("text_to_value ") + std::to_string(id) + " " + text, [&] {
                double v = -1.0;
                const bool ok = params->text_to_value(p, id, text, &v);
                return yes(ok) + " " + bitsText(v);
            });
        }
    }
    const auto valuesNow = [&] {
        std::string all;
        for (clap_id id = 0; id < 3; ++id) {
            double v = 0.0;
            params->get_value(p, id, &v);
            all += bitsText(v) + " ";
        }
        return all;
    };
    for (double v : values)
        log.call("flush " + bitsText(v), [&] {
            // For the NaN, the last of the values, parameter 1 keeps what the flush before it
            // stored. The tail is read along with the values, since it follows from them.
            fx->flush({{0, 1, v}, {0, 2, 1.0 - 0.9}, {0, 0, 1.0 / 3.0}});
            return valuesNow() + std::to_string(fx->tail()->get(p));
        });
    for (const char* hex : {"0000003f0000c07f0000003f", "cdcccc3d0000003f01000000", "0000c07f0000c07f0000c07f"}) {
        std::vector<unsigned char> bytes;
        support::parseHex(hex, bytes);
        log.call(std::string("state load ") + hex, [&] {
            const bool ok = fx->loadState(bytes);
            return yes(ok) + " " + valuesNow();
        });
        log.call("state save", [&] {
            const std::vector<unsigned char> saved = fx->saveState();
            return support::hexOf(saved.data(), saved.size());
        });
    }
    Stereo<float> in32(256);
    Stereo<double> in64(256);
    // Room for both channels one after the other, 256 frames each, so one digest covers left and
    // right.
    std::vector<float> out32(512);
    std::vector<double> out64(512);
    const std::vector<ParamEvent> events = {{0, 0, 0.3}, {17, 1, 0.95}, {100, 2, 1.0 / 3.0}, {200, 1, 0.1}, {201, 2, NAN}};
    const auto block32 = [&] {
        float* in[2] = {in32.at(0, 0), in32.at(1, 0)};
        float* out[2] = {out32.data(), out32.data() + 256};
        // A statement of its own: operands of + are evaluated in no fixed order, and the digest
        // has to be taken after the block has run.
        const int32_t answer = fx->process(256, in, out, events);
        return std::to_string(answer) + " " + digestText(out32.data(), out32.size() * sizeof(float));
    };
    const auto block64 = [&] {
        double* in[2] = {in64.at(0, 0), in64.at(1, 0)};
        double* out[2] = {out64.data(), out64.data() + 256};
        const int32_t answer = fx->process(256, in, out, events);
        return std::to_string(answer) + " " + digestText(out64.data(), out64.size() * sizeof(double));
    };
    log.call("process 32", block32);
    log.call("process 64", block64);
    log.call("tail", [&] { return std::to_string(fx->tail()->get(p)); });
    log.call("reset, process", [&] {
        fx->reset();
        return block32();
    });
    log.call("deactivate, activate 44100, process", [&] {
        fx->stop();
        fx->deactivate();
        const bool ok = fx->activate(44100.0, 1, 256) && fx->start();
        // Kept out of the return expression so that the tail there is read after the block's
        // events have been applied.
        const std::string block = block64();
        return yes(ok) + " " + block + " " + std::to_string(fx->tail()->get(p));
    });
    log.call("destroy", [&] {
        fx->destroy();
        return std::string();
    });
}

TEST_F(ClapPlugin, EveryEntryAnswersAlikeInAnyFloatingPointModeAndHandsTheModeBack) {
    std::vector<std::string> expected;
    for (const support::HostFloatMode& mode : support::kHostFloatModes) {
        SCOPED_TRACE(mode.name);
        support::EntryLog log(mode);
        // A new thread for each mode gives every pass the same noise seeds, without which the
        // block digests could not agree.
        onFreshThread([&] { callEveryEntry(*library, host, log); });
        EXPECT_EQ(log.notHandedBack(), std::vector<std::string>{});
        // The first mode of the table supplies the reference, and comparing addresses finds it.
        // Its own comparison below is trivially equal; the later modes are measured against it.
        if (&mode == &support::kHostFloatModes[0]) expected = log.answers();
        ASSERT_EQ(log.answers().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log.answers()[i], expected[i]);
    }
    // A full pass makes 76 calls: 4 up to the activation at 48000, 17 for each of the 3
    // parameters, 9 flushes, 6 for the states and 6 after them. If creation failed in every mode,
    // all the lists would hold one equal answer; this bound catches that.
    EXPECT_GT(expected.size(), 60u);
}

}  // namespace

// The LV2 bundle as a host sees it, through the host library most LV2 hosts use: its
// description (ports, ranges, scale points, features, class), and its output against the
// VST 2.4 .so of the same build, loaded in the same process with the same noise seeds.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "description.h"
#include "fresh_thread.h"
#include "host_dump.h"
#include "host_float_mode.h"
#include "lv2_test_support.h"
#include "msvcrt_rand.h"
#include "parameters.h"
#include "resonator.h"
#include "vst2_loader.h"
#include "ports.h"
#include "state.h"

using namespace halvenor;
using halvenor::support::bitsOf;
using halvenor::support::onFreshThread;
using halvenor::support::setMsvcrtRandMode;
using namespace halvenor::support::vst2;
using halvenor::lv2test::Lv2Instance;
using halvenor::lv2test::Node;
using halvenor::lv2test::World;
using halvenor::lv2test::world;

namespace {

constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kDoap = "http://usefulinc.com/ns/doap#";
constexpr const char* kRdfs = "http://www.w3.org/2000/01/rdf-schema#";

// The one value of a property of the plug-in, as text ("" when there is none or more than one).
std::string pluginValue(const World& w, const std::string& property) {
    Node predicate(w.node(property));
    LilvNodes* values = lilv_plugin_get_value(w.plugin, predicate);
    std::string text;
    if (values != nullptr && lilv_nodes_size(values) == 1) text = lilv_node_as_string(lilv_nodes_get_first(values));
    lilv_nodes_free(values);
    return text;
}

// What the host library reads of the plug-in is the description: identity, home and contact,
// the description text under each property hosts read it from, the project's version, and the
// class of the effect's kind.
TEST(Lv2Description, IdentityClassAndFeatures) {
    World& w = world();
    ASSERT_NE(w.plugin, nullptr) << "the bundle does not describe " << kLv2Uri;
    EXPECT_TRUE(lilv_plugin_verify(w.plugin));
    Node name(lilv_plugin_get_name(w.plugin));
    EXPECT_STREQ(lilv_node_as_string(name), kEffectName);
    Node author(lilv_plugin_get_author_name(w.plugin));
    ASSERT_NE(author.node, nullptr);
    EXPECT_STREQ(lilv_node_as_string(author), kVendorName);
    Node email(lilv_plugin_get_author_email(w.plugin));
    ASSERT_NE(email.node, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(email), kContactUrl);
    Node homepage(lilv_plugin_get_author_homepage(w.plugin));
    ASSERT_NE(homepage.node, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(homepage), kProjectUrl);
    EXPECT_EQ(pluginValue(w, std::string(kDoap) + "homepage"), kProjectUrl);
    EXPECT_EQ(pluginValue(w, std::string(kDoap) + "shortdesc"), kDescription);
    EXPECT_EQ(pluginValue(w, std::string(kRdfs) + "comment"), kDescription);
    EXPECT_EQ(pluginValue(w, std::string(kLv2) + "minorVersion"), std::to_string(HALVENOR_PROJECT_VERSION_MINOR));
    EXPECT_EQ(pluginValue(w, std::string(kLv2) + "microVersion"), std::to_string(HALVENOR_PROJECT_VERSION_PATCH));
    const LilvPluginClass* cls = lilv_plugin_get_class(w.plugin);
    EXPECT_EQ(std::string(lilv_node_as_uri(lilv_plugin_class_get_uri(cls))), std::string(kLv2) + kCategories.lv2Class);

    LilvNodes* required = lilv_plugin_get_required_features(w.plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u) << "a host without extras must be able to load it";
    lilv_nodes_free(required);
    Node hardRt(w.node(std::string(kLv2) + "hardRTCapable"));
    Node inPlaceBroken(w.node(std::string(kLv2) + "inPlaceBroken"));
    LilvNodes* optional = lilv_plugin_get_optional_features(w.plugin);
    EXPECT_TRUE(lilv_nodes_contains(optional, hardRt));
    lilv_nodes_free(optional);
    EXPECT_FALSE(lilv_plugin_has_feature(w.plugin, inPlaceBroken));
    EXPECT_FALSE(lilv_plugin_has_latency(w.plugin));

    const std::string library = lilv_node_as_uri(lilv_plugin_get_library_uri(w.plugin));
    EXPECT_EQ(library.substr(library.rfind('/') + 1), "halvenor.so");
}

TEST(Lv2Description, PortsFollowTheParameterTable) {
    World& w = world();
    ASSERT_NE(w.plugin, nullptr);
    ASSERT_EQ(lilv_plugin_get_num_ports(w.plugin), lv2::kNumPorts);
    Node audio(w.node(std::string(kLv2) + "AudioPort"));
    Node control(w.node(std::string(kLv2) + "ControlPort"));
    Node input(w.node(std::string(kLv2) + "InputPort"));
    Node output(w.node(std::string(kLv2) + "OutputPort"));
    for (const lv2::AudioPortInfo& info : lv2::kAudioPorts) {
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, info.index);
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, port)), info.symbol);
        EXPECT_TRUE(lilv_port_is_a(w.plugin, port, audio));
        EXPECT_TRUE(lilv_port_is_a(w.plugin, port, info.input ? input : output));
    }
    for (int32_t i = 0; i < kNumParameters; ++i) {
        SCOPED_TRACE(kParameters[i].name);
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, lv2::controlPort(i));
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(lilv_port_is_a(w.plugin, port, control));
        EXPECT_TRUE(lilv_port_is_a(w.plugin, port, input));
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, port)), lv2::kControlSymbols[i]);
        Node portName(lilv_port_get_name(w.plugin, port));
        EXPECT_STREQ(lilv_node_as_string(portName), kParameters[i].name);
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(w.plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        EXPECT_EQ(bitsOf(lilv_node_as_float(def)), bitsOf(kParameters[i].defaultValue));
        EXPECT_EQ(bodyIndexOf(lilv_node_as_float(def)), bodyIndexOf(kParameters[i].defaultValue));
        EXPECT_EQ(bitsOf(lilv_node_as_float(min)), bitsOf(kParameters[i].minimum));
        EXPECT_EQ(bitsOf(lilv_node_as_float(max)), bitsOf(kParameters[i].maximum));
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }
}

// Select is an enumeration with one point per body, at the exact value in the middle of its
// span, labelled with the text the effect shows for it, so that hosts offer the bodies; the
// other controls are plain numbers.
TEST(Lv2Description, SelectHasAScalePointPerBody) {
    World& w = world();
    ASSERT_NE(w.plugin, nullptr);
    Node enumeration(w.node(std::string(kLv2) + "enumeration"));
    for (int32_t i = 0; i < kNumParameters; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, lv2::controlPort(i));
        EXPECT_EQ(lilv_port_has_property(w.plugin, port, enumeration), kParameters[i].display == Display::kBodyIndex)
            << kParameters[i].name;
        LilvScalePoints* points = lilv_port_get_scale_points(w.plugin, port);
        if (kParameters[i].display != Display::kBodyIndex) {
            EXPECT_EQ(points == nullptr ? 0u : lilv_scale_points_size(points), 0u) << kParameters[i].name;
            lilv_scale_points_free(points);
            continue;
        }
        ASSERT_NE(points, nullptr);
        EXPECT_EQ(lilv_scale_points_size(points), static_cast<unsigned>(kNumBodies));
        std::vector<int> seen(kNumBodies, 0);
        LILV_FOREACH(scale_points, it, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, it);
            const float value = lilv_node_as_float(lilv_scale_point_get_value(point));
            const int32_t body = bodyIndexOf(value);
            ASSERT_GE(body, 0);
            ASSERT_LT(body, kNumBodies);
            ++seen[body];
            EXPECT_EQ(bitsOf(value), bitsOf(listedSelect(body))) << "body " << body;
            char text[32];
            valueText(i, value, text, sizeof text);
            EXPECT_STREQ(lilv_node_as_string(lilv_scale_point_get_label(point)), text);
        }
        for (int32_t body = 0; body < kNumBodies; ++body) EXPECT_EQ(seen[body], 1) << "body " << body;
        lilv_scale_points_free(points);
    }
}

// --- output against the VST 2.4 .so -------------------------------------------------------

// Instances are made on a fresh thread (onFreshThread) with the Windows runtime's rand played
// by this executable: every instance, of either format, draws the same two seeds.
struct SeedMode {
    SeedMode() { setMsvcrtRandMode(true); }
    ~SeedMode() { setMsvcrtRandMode(false); }
};

// The input of every run: a linear congruential sequence, a stretch of digital silence (which
// the engine fills with noise) and an impulse.
struct Signal {
    uint32_t state;
    long long frame = 0;
    explicit Signal(uint32_t seed) : state(seed) {}
    float next() {
        state = state * 1664525u + 1013904223u;
        const long long f = frame++;
        if (f >= 1500 && f < 1700) return 0.0f;
        if (f == 2000) return 1.0f;
        return static_cast<float>(static_cast<double>(static_cast<int32_t>(state) >> 8) / 8388608.0 * 0.5);
    }
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One block: its length and, when set, the three values the host sets before it.
struct Block {
    uint32_t frames;
    bool change;
    float values[3];
};

const std::vector<Block> kPlan = {
    {512, false, {}},      {512, false, {}},       {100, true, {0.1f, 0.9f, 0.75f}},
    {1, false, {}},        {0, false, {}},         {1024, false, {}},
    {333, true, {0.95f, 0.2f, 1.0f}}, {777, false, {}}, {64, true, {1.0f, 1.0f, 0.0f}},
    {512, false, {}},      {256, true, {0.0f, 0.0f, 0.5f}}, {37, false, {}},
};

// The interleaved output of a run.
using Output = std::vector<float>;

// How the host connects the audio ports.
enum class Wiring { kSeparate, kInPlace, kCrossed };

// The LV2 instance of a run and the control values the host keeps for it.
struct Lv2Side {
    std::unique_ptr<Lv2Instance> fx;

    explicit Lv2Side(double rate, bool activated = true) {
        onFreshThread([&] { fx = Lv2Instance::create(world().bundle, rate, activated); });
    }

    void setValues(const float values[3]) {
        for (std::size_t i = 0; i < 3; ++i) fx->setControl(i, values[i]);
    }

    // Runs the blocks with the wiring; appends the output.
    void run(const std::vector<Block>& plan, Wiring wiring, Output& out) {
        Signal left(12345u), right(777u);
        for (const Block& block : plan) {
            if (block.change) setValues(block.values);
            std::vector<float> a(block.frames + 1), b(block.frames + 1), c(block.frames + 1, -7.0f),
                d(block.frames + 1, -7.0f);
            for (uint32_t i = 0; i < block.frames; ++i) {
                a[i] = left.next();
                b[i] = right.next();
            }
            // Where the outputs end up: separate buffers, the inputs themselves, or each
            // input's buffer used for the other channel's output.
            float* outL = wiring == Wiring::kSeparate ? c.data() : wiring == Wiring::kInPlace ? a.data() : b.data();
            float* outR = wiring == Wiring::kSeparate ? d.data() : wiring == Wiring::kInPlace ? b.data() : a.data();
            fx->run(a.data(), b.data(), outL, outR, block.frames);
            for (uint32_t i = 0; i < block.frames; ++i) {
                out.push_back(outL[i]);
                out.push_back(outR[i]);
            }
        }
    }
};

struct VstSide {
    std::unique_ptr<PluginLibrary> library = std::make_unique<PluginLibrary>(HALVENOR_VST2_PATH);
    std::unique_ptr<EffectInstance> fx;

    explicit VstSide(float rate) {
        if (!library->ok()) return;
        VstPluginMainProc entry = library->entry();
        onFreshThread([&] { fx = EffectInstance::create(entry); });
        if (!fx) return;
        fx->dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        fx->dispatch(effSetBlockSize, 0, 1024);
        fx->dispatch(effOpen);
        fx->dispatch(effMainsChanged, 0, 1);
    }
    ~VstSide() {
        if (fx) fx->dispatch(effMainsChanged, 0, 0);
        fx.reset();
    }

    void setValues(const float values[3]) {
        for (VstInt32 i = 0; i < 3; ++i) fx->setParameter(i, values[i]);
    }

    void run(const std::vector<Block>& plan, Output& out) {
        Signal left(12345u), right(777u);
        for (const Block& block : plan) {
            if (block.change) setValues(block.values);
            std::vector<float> a(block.frames + 1), b(block.frames + 1), c(block.frames + 1), d(block.frames + 1);
            for (uint32_t i = 0; i < block.frames; ++i) {
                a[i] = left.next();
                b[i] = right.next();
            }
            float* ins[2] = {a.data(), b.data()};
            float* outs[2] = {c.data(), d.data()};
            fx->processReplacing(ins, outs, static_cast<VstInt32>(block.frames));
            for (uint32_t i = 0; i < block.frames; ++i) {
                out.push_back(c[i]);
                out.push_back(d[i]);
            }
        }
    }
};

// The first position where two runs differ, or -1.
long firstDifference(const Output& a, const Output& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (bitsOf(a[i]) != bitsOf(b[i])) return static_cast<long>(i);
    return -1;
}

struct OutputCase {
    const char* name;
    double rate;
    Wiring wiring;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class Lv2Output : public ::testing::TestWithParam<OutputCase> {};

// Every rate is a new instance on both sides; every wiring gives the VST 2.4 output.
TEST_P(Lv2Output, BitIdenticalToTheVst2So) {
    const OutputCase& c = GetParam();
    ASSERT_NE(world().plugin, nullptr);
    SeedMode seeds;
    Output lv2Out, vstOut;
    {
        Lv2Side lv2(c.rate);
        ASSERT_TRUE(lv2.fx);
        lv2.run(kPlan, c.wiring, lv2Out);
    }
    {
        VstSide vst(static_cast<float>(c.rate));
        ASSERT_TRUE(vst.fx) << HALVENOR_VST2_PATH;
        vst.run(kPlan, vstOut);
    }
    ASSERT_FALSE(vstOut.empty());
    EXPECT_EQ(firstDifference(lv2Out, vstOut), -1) << "interleaved sample index";
    // The effect did something: the output is not the input passed through.
    Output dry;
    Signal left(12345u), right(777u);
    for (const Block& block : kPlan)
        for (uint32_t i = 0; i < block.frames; ++i) {
            dry.push_back(left.next());
            dry.push_back(right.next());
        }
    EXPECT_NE(firstDifference(lv2Out, dry), -1);
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndWirings, Lv2Output,
    ::testing::Values(OutputCase{"separate_44100", 44100.0, Wiring::kSeparate},
                      OutputCase{"in_place_44100", 44100.0, Wiring::kInPlace},
                      OutputCase{"crossed_44100", 44100.0, Wiring::kCrossed},
                      OutputCase{"separate_48000", 48000.0, Wiring::kSeparate},
                      OutputCase{"in_place_96000", 96000.0, Wiring::kInPlace},
                      OutputCase{"separate_22050", 22050.0, Wiring::kSeparate}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// deactivate then activate starts the engine afresh with the instance's own seeds: the same
// input gives the same output as the first time.
TEST(Lv2Lifecycle, ReactivationForgetsTheHistory) {
    ASSERT_NE(world().plugin, nullptr);
    SeedMode seeds;
    Lv2Side lv2(48000.0);
    ASSERT_TRUE(lv2.fx);
    const std::vector<Block> plan(kPlan.begin(), kPlan.begin() + 6);
    Output first, again;
    lv2.run(plan, Wiring::kSeparate, first);
    const float start[3] = {0.5f, 0.5f, 0.5f};
    lv2.setValues(start);
    lv2.fx->deactivate();
    lv2.fx->activate();
    lv2.run(plan, Wiring::kSeparate, again);
    EXPECT_EQ(firstDifference(first, again), -1);
}

// Blocks run before the first activation leave nothing behind: from the activation on, the
// output is that of an instance activated at once.
TEST(Lv2Lifecycle, BlocksBeforeTheFirstActivationLeaveNothing) {
    ASSERT_NE(world().plugin, nullptr);
    SeedMode seeds;
    const std::vector<Block> plan(kPlan.begin(), kPlan.begin() + 6);
    Output fresh, early, after;
    {
        Lv2Side lv2(48000.0);
        ASSERT_TRUE(lv2.fx);
        lv2.run(plan, Wiring::kSeparate, fresh);
    }
    Lv2Side lv2(48000.0, false);
    ASSERT_TRUE(lv2.fx);
    lv2.run(plan, Wiring::kSeparate, early);
    const float start[3] = {0.5f, 0.5f, 0.5f};
    lv2.setValues(start);
    lv2.fx->activate();
    lv2.run(plan, Wiring::kSeparate, after);
    EXPECT_EQ(firstDifference(fresh, after), -1);
    EXPECT_EQ(firstDifference(fresh, early), -1);  // the same seeds before the activation too
}

// Every entry of the descriptor that computes with floats, made in each floating-point mode a
// host may have set: instantiation at rates a float cannot hold and at a plain one, blocks with
// control values that round or flush differently (NaN and a subnormal among them), activation.
// The same answers and samples as in the default mode, and the host's mode back every time.
TEST(Lv2FloatModes, EveryEntryAnswersAlikeInAnyFloatingPointModeAndHandsTheModeBack) {
    ASSERT_NE(world().plugin, nullptr);
    SeedMode seeds;
    std::vector<std::string> expected;
    for (const support::HostFloatMode& mode : support::kHostFloatModes) {
        SCOPED_TRACE(mode.name);
        support::EntryLog log(mode);
        onFreshThread([&] {
            for (double rate : {std::numeric_limits<double>::quiet_NaN(), 1e-300, 1e-40}) {
                log.call("instantiate " + support::bitsText(rate), [&] {
                    LilvInstance* instance = lilv_plugin_instantiate(world().plugin, rate, nullptr);
                    if (instance != nullptr) lilv_instance_free(instance);
                    return std::string(instance != nullptr ? "made" : "null");
                });
            }
            std::unique_ptr<Lv2Instance> fx;
            log.call("instantiate 48000, activate", [&] {
                fx = Lv2Instance::create(world().bundle, 48000.0);
                return std::string(fx ? "made" : "null");
            });
            if (!fx) return;
            Signal left(12345u), right(777u);
            std::vector<float> inL(300), inR(300), outL(300), outR(300);
            for (std::size_t i = 0; i < 300; ++i) {
                inL[i] = i % 7 == 0 ? 1e-39f : left.next();
                inR[i] = right.next();
            }
            const float values[][3] = {{0.3f, 0.95f, 0.7f}, {0.1f, 1.0f / 3.0f, 1e-40f},
                                       {std::numeric_limits<float>::quiet_NaN(), 0.7f, 0.999999f}};
            for (const auto& v : values) {
                for (std::size_t i = 0; i < 3; ++i) fx->setControl(i, v[i]);
                log.call("run " + support::bitsText(v[0]) + " " + support::bitsText(v[1]) + " " + support::bitsText(v[2]),
                         [&] {
                             fx->run(inL.data(), inR.data(), outL.data(), outR.data(), 300);
                             return support::digestText(outL.data(), 300 * sizeof(float)) + " " +
                                    support::digestText(outR.data(), 300 * sizeof(float));
                         });
            }
            log.call("deactivate, activate, run", [&] {
                fx->deactivate();
                fx->activate();
                fx->run(inL.data(), inR.data(), outL.data(), outR.data(), 300);
                return support::digestText(outL.data(), 300 * sizeof(float));
            });
            log.call("cleanup", [&] {
                fx.reset();
                return std::string();
            });
        });
        EXPECT_EQ(log.notHandedBack(), std::vector<std::string>{});
        if (&mode == &support::kHostFloatModes[0]) expected = log.answers();
        ASSERT_EQ(log.answers().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log.answers()[i], expected[i]);
    }
}

// Control ports holding NaN, infinities or huge values give the audio of the values the rule for
// incoming values takes them as: each limited to 0..1, a NaN ignored (the port's parameter keeps
// its value, the default before any other).
TEST(Lv2Lifecycle, ControlValuesOutsideTheRangeGiveTheAudioOfTheLimitedValues) {
    ASSERT_NE(world().plugin, nullptr);
    SeedMode seeds;
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Block> odd = {{3000, true, {0.3f, kNaN, inf}},
                                    {3000, true, {kNaN, 0.9f, -inf}},
                                    {3000, true, {1e30f, -1e30f, kNaN}},
                                    {1240, true, {-inf, 1.5f, 2.0f}}};
    const std::vector<Block> limited = {{3000, true, {0.3f, 0.5f, 1.0f}},
                                        {3000, true, {0.3f, 0.9f, 0.0f}},
                                        {3000, true, {1.0f, 0.0f, 0.0f}},
                                        {1240, true, {0.0f, 1.0f, 1.0f}}};
    Output got, expected;
    {
        Lv2Side lv2(44100.0);
        ASSERT_TRUE(lv2.fx);
        lv2.run(odd, Wiring::kSeparate, got);
    }
    {
        Lv2Side lv2(44100.0);
        ASSERT_TRUE(lv2.fx);
        lv2.run(limited, Wiring::kSeparate, expected);
    }
    for (float v : got) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(firstDifference(got, expected), -1);
}

// A rate the effect cannot run at gives no instance; a low one that is a float runs.
TEST(Lv2Lifecycle, ImpossibleRatesGiveNoInstance) {
    ASSERT_NE(world().plugin, nullptr);
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1e300, 1e-50}) {
        LilvInstance* instance = lilv_plugin_instantiate(world().plugin, rate, nullptr);
        EXPECT_EQ(instance, nullptr) << rate;
        if (instance != nullptr) lilv_instance_free(instance);
    }
    std::unique_ptr<Lv2Instance> low = Lv2Instance::create(world().bundle, 1.0);
    ASSERT_TRUE(low);
    std::vector<float> left(64, 0.5f), right(64, -0.5f);
    low->run(left.data(), right.data(), left.data(), right.data(), 64);
    for (float v : left) EXPECT_TRUE(std::isfinite(v));
}

// --- state across the formats --------------------------------------------------------------

struct StateCase {
    const char* name;
    float values[3];
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class Lv2State : public ::testing::TestWithParam<StateCase> {};

// The LV2 build's state is its control ports. A VST 2.4 chunk restored there gives the values
// the host puts on the ports (the chunk's values after the limiting rule, bit for bit), and the
// two then sound the same; values saved from the ports load into the VST 2.4 build as a chunk
// of the same 12 bytes and give the same values there.
TEST_P(Lv2State, ChunkAndControlPortsCarryTheSameValues) {
    const StateCase& c = GetParam();
    ASSERT_NE(world().plugin, nullptr);
    SeedMode seeds;
    ParameterValues values{};
    std::memcpy(values.value, c.values, sizeof values.value);
    unsigned char chunk[kStateSize];
    encodeState(values, chunk);

    // VST 2.4 chunk -> LV2 ports.
    VstSide vst(44100.0f);
    ASSERT_TRUE(vst.fx);
    vst.fx->setChunk(chunk, kStateSize);
    ParameterValues restored{};
    ASSERT_TRUE(decodeState(chunk, kStateSize, &restored));
    Block first{700, true, {}};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bitsOf(vst.fx->getParameter(i)), bitsOf(restored.value[i])) << "parameter " << i;
        first.values[i] = restored.value[i];
    }
    const std::vector<Block> plan = {first, {300, false, {}}};
    Output vstOut, lv2Out;
    Block vstFirst = first;
    vstFirst.change = false;  // the VST side has its values from the chunk
    vst.run({vstFirst, plan[1]}, vstOut);
    {
        Lv2Side lv2(44100.0);
        ASSERT_TRUE(lv2.fx);
        lv2.run(plan, Wiring::kSeparate, lv2Out);
    }
    EXPECT_EQ(firstDifference(lv2Out, vstOut), -1);

    // LV2 ports -> VST 2.4 chunk: the same 12 bytes, read with the same rule.
    VstSide other(44100.0f);
    ASSERT_TRUE(other.fx);
    unsigned char fromPorts[kStateSize];
    encodeState(restored, fromPorts);
    other.fx->setChunk(fromPorts, kStateSize);
    const std::vector<unsigned char> saved = other.fx->getChunk();
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(kStateSize));
    EXPECT_EQ(std::memcmp(saved.data(), fromPorts, kStateSize), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Lv2State,
    ::testing::Values(StateCase{"plain", {0.5f, 0.5f, 0.5f}}, StateCase{"outside", {-0.5f, 2.0f, 0.25f}},
                      StateCase{"nan", {0.25f, 1.5f, kNaN}},
                      StateCase{"signs", {-0.0f, std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity()}},
                      StateCase{"cut", {0.999999f, 0.0589f, 0.94f}}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

}  // namespace

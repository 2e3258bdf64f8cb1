// The checks of halvenor-validate that apply to an LV2 bundle: the description a host reads,
// loading and unloading, processing (matched seeds, block sizes, wirings, rates), reactivation,
// control values of every kind, the audio path's heap and locks, and two instances on two
// threads. What LV2 has no counterpart for (texts, chunks, the double path, host callbacks)
// is left to the VST 2.4 checks.
#include <lilv/lilv.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_path_hooks.h"
#include "description.h"
#include "lilv_node.h"
#include "lv2_loader.h"
#include "lv2_validate.h"
#include "parameters.h"
#include "resonator.h"
#include "validate.h"

namespace halvenor::validate {
namespace {

using support::lv2::Lv2Bundle;
using support::lv2::Lv2Instance;
using support::lv2::Node;

constexpr const char* kCore = "http://lv2plug.in/ns/lv2core#";
// Whole numbers, since checkProcessing casts them to long for its texts and to an integer for the
// seed of its block sizes; a fraction would be lost there.
constexpr double kLv2Rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 22050.0};

// An instance whose noise seeds are those of every other instance made this way: the plug-in
// draws them from the C library's rand at instantiation, which is reset first.
std::unique_ptr<Lv2Instance> createMatchedLv2(const Lv2Bundle& bundle, double rate) {
    // rand has one state for the whole process, so the reset and the draws during create must not
    // be interleaved with those of another thread. The lock covers just the callers of this
    // function; a direct call to Lv2Instance::create is outside it.
    static std::mutex randMutex;
    std::lock_guard<std::mutex> lock(randMutex);
    std::srand(1);
    return Lv2Instance::create(bundle, rate);
}

// A matched instance at rate; null, with check reported as failed, when there is none.
std::unique_ptr<Lv2Instance> matchedOrFail(const Lv2Bundle& bundle, double rate, Report& report, const std::string& check) {
    auto fx = createMatchedLv2(bundle, rate);
    if (!fx) report.fail(check, {"no instance"});
    return fx;
}

// The control numbers follow the order of the parameter table: Select, Reso, Depth.
// checkDescription tests that the bundle lists its control ports in that order.
void setAll(Lv2Instance& fx, float select, float reso, float depth) {
    fx.setControl(0, select);
    fx.setControl(1, reso);
    fx.setControl(2, depth);
}

// The fuzz and audio path checks choose a wiring by casting a random number modulo 3, so the
// values must stay 0, 1 and 2, and a fourth wiring needs those two places changed.
enum class Wiring { kSeparate, kInPlace, kCrossed };

// Runs frames [start, start + frames) of in into the same range of out with the wiring: in
// place copies the input into out and passes out as both; crossed passes each input's copy as
// the other channel's output.
void runRange(Lv2Instance& fx, const Stereo<float>& in, Stereo<float>& out, std::size_t start,
              std::size_t frames, Wiring wiring = Wiring::kSeparate) {
    const float* inL = in.left.data() + start;
    const float* inR = in.right.data() + start;
    float* outL = out.left.data() + start;
    float* outR = out.right.data() + start;
    // Separate buffers return before the copies below. Otherwise out would already hold the input,
    // and frames the plug-in failed to write could pass for output.
    if (wiring == Wiring::kSeparate) {
        fx.run(inL, inR, outL, outR, static_cast<uint32_t>(frames));
        return;
    }
    // In the two shared wirings the plug-in reads its input from out, so in stays unchanged and
    // can serve other runs. For a run of 0 frames nothing is copied.
    std::memcpy(outL, inL, frames * sizeof(float));
    std::memcpy(outR, inR, frames * sizeof(float));
    if (wiring == Wiring::kInPlace) {
        fx.run(outL, outR, outL, outR, static_cast<uint32_t>(frames));
    } else {
        // outL holds the left input and receives the right output, and the other way round.
        fx.run(outL, outR, outR, outL, static_cast<uint32_t>(frames));
        // The crossed call leaves the right output in outL and the left in outR. Swapping them
        // back gives out the same layout as the other wirings, so callers can compare it with a
        // reference without knowing the wiring.
        for (std::size_t i = 0; i < frames; ++i) std::swap(outL[i], outR[i]);
    }
}

// Works on the description alone and makes no instance. Each mismatch is added as a reason and the
// reading goes on, so one run lists everything that differs from the parameter table and the names
// compiled into the plug-in.
void checkDescription(const Lv2Bundle& bundle, Report& report) {
    Reasons why;
    const LilvPlugin* plugin = bundle.plugin();
    if (!lilv_plugin_verify(plugin)) why.add("the host library does not accept the description");
    Node name(lilv_plugin_get_name(plugin));
    if (name.node == nullptr || std::strcmp(lilv_node_as_string(name), kEffectName) != 0)
        why.add(std::string("name is not ") + kEffectName);
    Node author(lilv_plugin_get_author_name(plugin));
    if (author.node == nullptr || std::strcmp(lilv_node_as_string(author), kVendorName) != 0)
        why.add(std::string("author is not ") + kVendorName);
    // The set belongs to the caller and is freed by hand, after its size has been read. Any entry
    // at all is a fault, because a host lacking a required feature could not load the plug-in.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    if (lilv_nodes_size(required) != 0) why.add("it requires host features");
    lilv_nodes_free(required);
    Node hardRt(bundle.uri(std::string(kCore) + "hardRTCapable"));
    Node inPlaceBroken(bundle.uri(std::string(kCore) + "inPlaceBroken"));
    if (!lilv_plugin_has_feature(plugin, hardRt)) why.add("not declared hard-RT capable");
    if (lilv_plugin_has_feature(plugin, inPlaceBroken)) why.add("declares in-place connection broken");

    Node audio(bundle.uri(std::string(kCore) + "AudioPort"));
    Node control(bundle.uri(std::string(kCore) + "ControlPort"));
    Node input(bundle.uri(std::string(kCore) + "InputPort"));
    Node output(bundle.uri(std::string(kCore) + "OutputPort"));
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // The class list is a variable argument list closed by a null pointer. Such a call does not
    // convert a Node to the library's pointer type, which is why the node member is passed here,
    // unlike in the calls with ordinary parameters.
    if (lilv_plugin_get_num_ports_of_class(plugin, audio.node, input.node, nullptr) != 2 ||
        lilv_plugin_get_num_ports_of_class(plugin, audio.node, output.node, nullptr) != 2)
        why.add("not two audio inputs and two audio outputs");
    if (lilv_plugin_get_num_ports_of_class(plugin, control.node, input.node, nullptr) != kNumParameters)
        why.add("not three control inputs");
    // The counts above cover audio ports and control inputs only. Comparing the total finds any
    // further port, for example a control output or an event port.
    if (ports != 4 + kNumParameters) why.add("ports other than audio and the three controls");
    // Pairs the nth control port with the nth entry of kParameters, skipping the audio ports, so
    // the order of the controls in the bundle is tested too. The index is compared with
    // kNumParameters before it is used, which keeps surplus control ports from reading past the
    // table.
    int32_t controlIndex = 0;
    for (uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        if (!lilv_port_is_a(plugin, port, control) || controlIndex >= kNumParameters) continue;
        const ParameterInfo& info = kParameters[controlIndex];
        Node portName(lilv_port_get_name(plugin, port));
        if (portName.node == nullptr || std::strcmp(lilv_node_as_string(portName), info.name) != 0)
            why.add("control " + std::to_string(controlIndex) + " is not named " + info.name);
        // The pointers start as null and are tested before they are read, so a bound missing from
        // the description becomes a reason. The nodes handed out belong to the caller and are
        // freed below.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        if (!def || !min || !max || lilv_node_as_float(min) != info.minimum ||
            lilv_node_as_float(max) != info.maximum || lilv_node_as_float(def) != info.defaultValue)
            why.add(std::string(info.name) + ": range is not " + formatFloat(info.minimum) + ".." +
                    formatFloat(info.maximum) + " with default " + formatFloat(info.defaultValue));
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        // A port without scale points may give a null list, which counts as 0. That is what the
        // parameters other than Select must have.
        const unsigned count = points != nullptr ? lilv_scale_points_size(points) : 0;
        if (info.display == Display::kBodyIndex) {
            if (count != static_cast<unsigned>(kNumBodies)) why.add("Select has " + std::to_string(count) + " scale points");
            LILV_FOREACH(scale_points, it, points) {
                const float value = lilv_node_as_float(lilv_scale_point_get_value(lilv_scale_points_get(points, it)));
                // The value is turned into a body and the body back into its listed value, and the
                // two must be exactly equal. A point lying elsewhere within a body's share of the
                // range would select that body and still be reported. The range of body is tested
                // before listedSelect is called with it.
                const int32_t body = bodyIndexOf(value);
                if (body < 0 || body >= kNumBodies || value != listedSelect(body))
                    why.add("scale point " + formatFloat(value) + " is not the listed value of a body");
            }
        } else if (count != 0) {
            why.add(std::string(info.name) + " has scale points");
        }
        lilv_scale_points_free(points);
        ++controlIndex;
    }
    report.verdict("lv2 description", why.list(),
                   "name, author, features, 2 + 2 audio ports, 3 controls 0..1, a scale point per body");
}

// Each cycle reads the bundle anew and lets everything go at its end. A cycle that cannot load or
// instantiate ends the loop, since the following ones would most likely repeat the same reason.
void checkColdStarts(const std::string& folder, Report& report) {
    Reasons why;
    constexpr int kCycles = 20;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Lv2Bundle bundle(folder, kLv2Uri);
        if (!bundle.ok()) {
            why.add("cycle " + std::to_string(cycle) + ": " + bundle.error());
            break;
        }
        // Declared after bundle and therefore destroyed before it: the instance must be gone
        // before the library holding its code is unloaded. The seeds are not matched, as the
        // output is tested for being finite and not compared.
        auto fx = Lv2Instance::create(bundle, 44100.0);
        if (!fx) {
            why.add("cycle " + std::to_string(cycle) + ": no instance");
            break;
        }
        const Stereo<float> in = noiseSignal<float>(256, 100 + cycle);
        Stereo<float> out(256);
        runRange(*fx, in, out, 0, 256);
        const std::string bad = sampleProblem(out, 0, 256, false);
        if (!bad.empty()) why.add("cycle " + std::to_string(cycle) + ": " + bad);
    }
    report.verdict("lv2 cold start", why.list(),
                   std::to_string(kCycles) + " cycles of read, instantiate, run, free, unload");
}

// The same input through instances with matched seeds must give the same samples however the
// host cuts the blocks and connects the buffers, at every rate.
void checkProcessing(const Lv2Bundle& bundle, Report& report) {
    Reasons why;
    constexpr std::size_t kFrames = 48000;
    const Stereo<float> in = noiseSignal<float>(kFrames, 7);
    std::size_t runs = 0;
    for (double rate : kLv2Rates) {
        const std::string at = std::to_string(static_cast<long>(rate)) + " Hz";
        // Rendered in blocks of 4096 as the standard for this rate: eleven full blocks and one of
        // 2944 frames make up the 48000. If no instance can be made, the wirings at this rate are
        // left out, having nothing to be compared with.
        Stereo<float> reference(kFrames);
        {
            auto fx = createMatchedLv2(bundle, rate);
            if (!fx) {
                why.add(at + ": no instance");
                continue;
            }
            setAll(*fx, 0.3f, 0.8f, 0.7f);
            for (std::size_t start = 0; start < kFrames; start += 4096)
                runRange(*fx, in, reference, start, std::min<std::size_t>(4096, kFrames - start));
            // Bad samples are looked for in the reference alone, since the other renderings must
            // equal it frame by frame.
            const std::string bad = sampleProblem(reference, 0, kFrames, true);
            if (!bad.empty()) why.add(at + ": " + bad);
        }
        const Wiring wirings[] = {Wiring::kSeparate, Wiring::kInPlace, Wiring::kCrossed};
        const char* wiringNames[] = {"separate buffers", "in place", "crossed in place"};
        for (int w = 0; w < 3; ++w) {
            auto fx = createMatchedLv2(bundle, rate);
            if (!fx) continue;
            setAll(*fx, 0.3f, 0.8f, 0.7f);
            // The output starts at -7 rather than 0, so with separate buffers a frame that the
            // plug-in never writes stands out as a difference instead of passing for silence.
            Stereo<float> out(kFrames, -7.0f);
            // Rate and wiring both enter the seed, so the runs at a rate are cut differently from
            // each other, yet in the same way every time the program runs.
            Noise sizes(static_cast<uint64_t>(rate) + w);
            std::size_t start = 0;
            while (start < kFrames) {
                // Gives 0 to 1499 frames, cut to what is left of the signal. After a 0 start stays
                // where it is and the loop draws again, so an empty run must leave the plug-in's
                // state untouched or the next samples differ.
                const std::size_t frames = std::min<std::size_t>(kFrames - start, sizes.next64() % 1500);
                runRange(*fx, in, out, start, frames, wirings[w]);  // 0-frame runs too
                start += frames;
            }
            const long long at2 = firstDifference(reference, out, kFrames);
            if (at2 >= 0)
                why.add(at + ", random blocks, " + wiringNames[w] + ": differs from 4096-frame blocks at frame " +
                        std::to_string(at2));
            ++runs;
        }
    }
    report.verdict("lv2 processing", why.list(),
                   std::to_string(runs) + " runs at " + std::to_string(std::size(kLv2Rates)) +
                       " rates: matched seeds, random block sizes, separate / in-place / crossed buffers alike");
}

// deactivate then activate forgets the history: the same input gives the same output again.
void checkReactivation(const Lv2Bundle& bundle, Report& report) {
    Reasons why;
    auto fx = matchedOrFail(bundle, 48000.0, report, "lv2 reactivation");
    if (!fx) return;
    // The controls are set once and not again after activate, so all four renderings share the
    // same values.
    setAll(*fx, 0.9f, 0.95f, 1.0f);
    const Stereo<float> in = noiseSignal<float>(8192, 9);
    Stereo<float> first(8192), again(8192);
    runRange(*fx, in, first, 0, 8192);
    // Each round is compared with the first rendering, made by an instance that had processed
    // nothing before. Three rounds also show remains that build up from one activation to the
    // next. A match requires the noise to start over as well, not just the signal history.
    for (int round = 0; round < 3; ++round) {
        fx->deactivate();
        fx->activate();
        runRange(*fx, in, again, 0, 8192);
        const long long at = firstDifference(first, again, 8192);
        if (at >= 0) why.add("round " + std::to_string(round) + ": differs at frame " + std::to_string(at));
    }
    report.verdict("lv2 reactivation", why.list(), "deactivate + activate gives a fresh instance's output, 3 rounds");
}

// Control values of every kind: the run must not crash; in-range values afterwards are
// reported as a fact (recovery from non-finite values is the engine's).
void checkControlFuzz(const Lv2Bundle& bundle, Report& report) {
    // Nothing is added to this list: reaching the verdict is the pass, as a crash would end the
    // program before it.
    Reasons why;
    auto fx = matchedOrFail(bundle, 44100.0, report, "lv2 control fuzz");
    if (!fx) return;
    // Besides NaN and the infinities, these are values at the edge of a conversion or range:
    // 2147483648 is one past the largest 32-bit integer, -2147483904 is the next float below the
    // smallest, and 1.0000001 is the first float above 1.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                              std::numeric_limits<float>::denorm_min(), -0.0f, 1e8f, -1e7f,
                              2147483648.0f, -2147483904.0f, 1.0000001f, -1e-30f};
    Noise noise(31);
    const Stereo<float> in = noiseSignal<float>(64, 32);
    Stereo<float> out(64);
    std::size_t steps = 0;
    for (int step = 0; step < 4000; ++step) {
        const float value = fuzzValue(noise, step, specials, std::size(specials));
        // The steps go round the three controls, and the two not set keep their earlier values, so
        // unusual values also occur together.
        fx->setControl(static_cast<std::size_t>(step % 3), value);
        runRange(*fx, in, out, 0, 1 + noise.next64() % 64, static_cast<Wiring>(noise.next64() % 3));
        ++steps;
    }
    setAll(*fx, 0.5f, 0.5f, 0.5f);
    // Two runs with in-range values, of which the second is judged because it overwrites the
    // first. The plug-in thus has one full run to settle after the last fuzzed value.
    runRange(*fx, in, out, 0, 64);
    runRange(*fx, in, out, 0, 64);
    const std::string bad = sampleProblem(out, 0, 64, false);
    report.info("lv2 control fuzz", bad.empty() ? "in-range values afterwards give finite output"
                                                : "in-range values afterwards still give non-finite output (" + bad + ")");
    report.verdict("lv2 control fuzz", why.list(),
                   std::to_string(steps) + " control values (random bits, NaN, infinities), a run after each");
}

void checkAudioPathHeap(const Lv2Bundle& bundle, Report& report) {
    if (!hooksAvailable()) {
        report.skip("lv2 audio path heap and locks", "allocator hooks exist only in the native Linux build");
        return;
    }
    Reasons why;
    // Counting applies to the current thread, so instantiation and the later runs all take place
    // on this one. The figure for instantiation proves that the hooks are reached; without it,
    // zero counts below would mean nothing.
    beginCounting();
    auto fx = createMatchedLv2(bundle, 44100.0);
    const AudioPathCounts creation = endCounting();
    if (!fx) {
        report.fail("lv2 audio path heap and locks", {"no instance"});
        return;
    }
    if (creation.allocations == 0) why.add("instantiating allocates nothing the hooks see: the library does not bind to them");
    const Stereo<float> in = noiseSignal<float>(4096, 41);
    Stereo<float> out(4096);
    Noise noise(42);
    AudioPathCounts total;
    std::size_t runs = 0;
    // Counted from the very first run: set-up done lazily on a first call is a fault too.
    for (int b = 0; b < 400; ++b) {
        // Setting the controls and drawing the sizes happen before counting starts. The counted
        // span holds runRange alone, whose own copying and swapping neither allocates nor locks,
        // so whatever is counted comes from the plug-in.
        setAll(*fx, static_cast<float>(noise.uniform01()), static_cast<float>(noise.uniform01()),
               static_cast<float>(noise.uniform01()));
        const std::size_t frames = noise.next64() % 4097;
        const Wiring wiring = static_cast<Wiring>(noise.next64() % 3);
        beginCounting();
        runRange(*fx, in, out, 0, frames, wiring);
        total += endCounting();
        ++runs;
    }
    if (total.any()) why.add(madeText(std::to_string(runs) + " runs", total));
    report.verdict("lv2 audio path heap and locks", why.list(),
                   std::to_string(runs) + " runs (0 to 4096 frames, every wiring): no malloc, free or mutex lock; "
                   "instantiation made " + std::to_string(creation.allocations) + " allocations");
}

// Two instances running at once on two threads give what each gives alone.
void checkThreads(const Lv2Bundle& bundle, Report& report) {
    Reasons why;
    constexpr std::size_t kFrames = 96000;
    const Stereo<float> inA = noiseSignal<float>(kFrames, 61), inB = noiseSignal<float>(kFrames, 62);
    // Renders the signal in blocks of 512. It writes to nothing but the out and fx it is given, so
    // two threads can use it at once with different ones; 96000 frames make 187 full blocks and
    // one of 256.
    auto render = [&](const Stereo<float>& in, Stereo<float>& out, std::unique_ptr<Lv2Instance>& fx) {
        for (std::size_t start = 0; start < kFrames; start += 512)
            runRange(*fx, in, out, start, std::min<std::size_t>(512, kFrames - start));
    };
    Stereo<float> aloneA(kFrames), aloneB(kFrames), togetherA(kFrames), togetherB(kFrames);
    {
        // Both have the same seeds and settings and differ only in their input. They run one after
        // the other on this thread to give the reference, and the scope frees them before the
        // second pair is made.
        auto a = createMatchedLv2(bundle, 48000.0);
        auto b = createMatchedLv2(bundle, 48000.0);
        if (!a || !b) {
            report.fail("lv2 threads", {"no instance"});
            return;
        }
        render(inA, aloneA, a);
        render(inB, aloneB, b);
    }
    // The second pair is made before either thread starts, so instantiation does not overlap with
    // processing and the test concerns run alone. With matched seeds, state shared between the
    // instances would show as a difference from the reference.
    auto a = createMatchedLv2(bundle, 48000.0);
    auto b = createMatchedLv2(bundle, 48000.0);
    std::thread first([&] { render(inA, togetherA, a); });
    std::thread second([&] { render(inB, togetherB, b); });
    first.join();
    second.join();
    if (firstDifference(aloneA, togetherA, kFrames) >= 0 || firstDifference(aloneB, togetherB, kFrames) >= 0)
        why.add("an instance run beside another gives other samples than alone");
    report.verdict("lv2 threads", why.list(), "two instances on two threads, each as alone");
}

}  // namespace

// The cold starts come first, while no other bundle is open, because they are meant to see the
// plug-in being loaded and unloaded. The bundle opened after them serves the remaining checks. The
// result is 1 if it cannot be opened or any check failed, otherwise 0.
int validateLv2(const std::string& folder) {
    Report report;
    checkColdStarts(folder, report);
    Lv2Bundle bundle(folder, kLv2Uri);
    if (!bundle.ok()) {
        report.fail("lv2 load", {bundle.error()});
        report.summary();
        return 1;
    }
    checkDescription(bundle, report);
    checkProcessing(bundle, report);
    checkReactivation(bundle, report);
    checkControlFuzz(bundle, report);
    checkThreads(bundle, report);
    checkAudioPathHeap(bundle, report);
    report.summary();
    return report.failed() == 0 ? 0 : 1;
}

}  // namespace halvenor::validate

// The validator's checks. Each drives the plug-in only through its AEffect record, as a host.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

#include "audio_path_hooks.h"
#include "validate.h"

namespace halvenor::validate {
namespace {

using Clock = std::chrono::steady_clock;
using support::vst2::PluginLibrary;

// Compared for equality in checkIdentity, so an extra flag fails just as a missing one does.
constexpr VstInt32 kExpectedFlags = effFlagsCanReplacing | effFlagsProgramChunks |
                                    effFlagsCanDoubleReplacing;
// The position of a rate also picks its settings and noise seeds in checkProcessing. A seventh
// rate would make settingsFor give a select above 1 (19.5 / 16.999 is about 1.15), and the summary
// there spells out "6 rates" as fixed text.
constexpr float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 8000.0f};
// 4096 is the largest size the buffers allow: processingFor prepares kBlocksPerRun * 4096 frames
// of input and checkAudioPathHeap 4096, so a larger entry would run past them.
constexpr std::size_t kBlockSizes[] = {1, 32, 64, 512, 1024, 4096};
constexpr std::size_t kBlocksPerRun = 10;

// A duration counted in double keeps the fractions of a microsecond that an integer count would
// drop.
double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Without the fixed flag the precision would count significant digits, and 1234.5 with one decimal
// would print as 1e+03.
std::string fixed(double v, int decimals = 1) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << v;
    return out.str();
}

// Takes a copy because sorting reorders it. For an even count it gives the upper of the two middle
// values: for 1, 2, 3, 4 the index is 2 and the answer 3. An empty list gives 0, as there is no
// element to read.
double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Keeps a host's order: rate and block size are told while the effect is still off, and
// effMainsChanged with value 1 switches it on last.
void startInstance(EffectInstance& fx, float rate, VstInt32 blockSize) {
    fx.dispatch(effOpen);
    fx.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    fx.dispatch(effSetBlockSize, 0, blockSize);
    fx.dispatch(effMainsChanged, 0, 1);
}

void setAll(EffectInstance& fx, float select, float reso, float depth) {
    fx.setParameter(0, select);
    fx.setParameter(1, reso);
    fx.setParameter(2, depth);
}

// The body number the Select display shows ("" is body 0).
int shownBody(EffectInstance& fx) {
    // atoi gives 0 for text that does not start with a number, so such a display counts as body 0
    // too.
    const std::string text = fx.text(effGetParamDisplay, 0, kVstMaxParamStrLen);
    return text.empty() ? 0 : std::atoi(text.c_str());
}

}  // namespace

// --- open and close -------------------------------------------------------------------------

namespace {
// Filled by checkColdStarts and read by checkOpenClose, so the cold check has to run first for the
// creation time line to appear. Both grow together, one entry for each cycle that got an instance.
std::vector<double> gColdLoad, gColdCreate;
}  // namespace

// Has to run before anything keeps the module loaded, or the load time would only measure finding
// it in memory. A cycle that gets no instance ends the loop, while a wrong answer to effClose is
// noted and the cycles go on.
void checkColdStarts(Context& ctx) {
    Reasons why;
    constexpr int kColdCycles = 20;
    // Cold: load the file (nothing else holds it yet), create one instance, use it a little,
    // close it, unload.
    for (int cycle = 0; cycle < kColdCycles; ++cycle) {
        const Clock::time_point t0 = Clock::now();
        // Declared before fx and so destroyed after it: the plug-in's code is still loaded when
        // the instance goes.
        PluginLibrary library(ctx.pluginPath);
        const Clock::time_point t1 = Clock::now();
        if (!library.ok()) {
            why.add("cold cycle " + std::to_string(cycle) + ": " + library.error());
            break;
        }
        VstPluginMainProc entry = library.entry(ctx.entryName.c_str());
        if (entry == nullptr) {
            why.add("cold cycle " + std::to_string(cycle) + ": no entry " + ctx.entryName);
            break;
        }
        auto fx = EffectInstance::create(entry);
        // The creation time is taken from t1, so it includes looking up the entry as well as
        // making the instance.
        const Clock::time_point t2 = Clock::now();
        if (!fx) {
            why.add("cold cycle " + std::to_string(cycle) + ": the entry answered null");
            break;
        }
        gColdLoad.push_back(microseconds(t1 - t0));
        gColdCreate.push_back(microseconds(t2 - t1));
        startInstance(*fx, 44100.0f, 64);
        fx->dispatch(effMainsChanged, 0, 0);
        const VstIntPtr closed = fx->close();
        if (closed != 1) why.add("cold cycle " + std::to_string(cycle) + ": effClose answered " + std::to_string(closed));
    }
    ctx.report.verdict("cold start", why.list(), std::to_string(kColdCycles) + " cycles of load, create, open, close, unload");
}

// Tries repeated creation, many instances at once, the second entry and a refusing host, all
// adding to one list of reasons. The warm times gathered on the way are set against the cold ones
// from checkColdStarts at the end.
void checkOpenClose(Context& ctx) {
    Reasons why;
    constexpr int kWarmCycles = 500;
    constexpr int kAlive = 64;
    std::vector<double> warmCreate;

    // Warm: the file stays loaded; create, open, switch on and off, close.
    for (int cycle = 0; cycle < kWarmCycles; ++cycle) {
        const Clock::time_point t0 = Clock::now();
        // Creation alone lies between the two clock readings; opening, switching and closing are
        // left out of the warm time.
        auto fx = EffectInstance::create(ctx.entry);
        const Clock::time_point t1 = Clock::now();
        if (!fx) {
            why.add("warm cycle " + std::to_string(cycle) + ": the entry answered null");
            break;
        }
        warmCreate.push_back(microseconds(t1 - t0));
        AEffect* e = fx->effect();
        if (e->magic != kEffectMagic || e->object == nullptr)
            why.add("warm cycle " + std::to_string(cycle) + ": record without magic or object");
        startInstance(*fx, 48000.0f, 512);
        fx->dispatch(effMainsChanged, 0, 1);  // twice in a row, as some hosts do
        fx->dispatch(effMainsChanged, 0, 0);
        const VstIntPtr closed = fx->close();
        if (closed != 1) why.add("warm cycle " + std::to_string(cycle) + ": effClose answered " + std::to_string(closed));
    }

    // Many at once: distinct records and objects; closing one leaves the others usable.
    {
        std::vector<std::unique_ptr<EffectInstance>> alive;
        std::set<void*> records, objects;
        for (int i = 0; i < kAlive; ++i) {
            auto fx = EffectInstance::create(ctx.entry);
            if (!fx) {
                why.add("instance " + std::to_string(i) + " of " + std::to_string(kAlive) + " not created");
                break;
            }
            // Each instance gets its own depth, i / 64. Such fractions are exact in float, so the
            // later comparison can demand equality: instance 5 must still hold 0.078125.
            fx->setParameter(2, static_cast<float>(i) / kAlive);
            records.insert(fx->effect());
            objects.insert(fx->effect()->object);
            alive.push_back(std::move(fx));
        }
        // A set drops repeats, so two instances with one address make it smaller than alive. All
        // of them are still open here, so an address cannot have been freed and handed out again.
        if (records.size() != alive.size() || objects.size() != alive.size())
            why.add("instances share a record or an object");
        // Closes instances 0, 2, 4 and so on first. The odd ones must then still hold their own
        // values, which they would lose if closing released state shared between instances.
        for (std::size_t i = 0; i < alive.size(); i += 2) alive[i]->close();
        for (std::size_t i = 1; i < alive.size(); i += 2) {
            const float expected = static_cast<float>(i) / kAlive;
            if (alive[i]->getParameter(2) != expected)
                why.add("instance " + std::to_string(i) + " lost its value after others closed");
            alive[i]->close();
        }
    }

    // The second exported name, and a host that answers the version query with 0.
    {
        PluginLibrary library(ctx.pluginPath);
        VstPluginMainProc viaMain = library.entry("main");
        if (viaMain == nullptr) {
            why.add("no entry exported as main");
        } else {
            auto fx = EffectInstance::create(viaMain);
            if (!fx || fx->effect()->uniqueID != vstFourCC('h', 'l', 'v', 'r'))
                why.add("the entry main does not give a Halvenor instance");
        }
        const VstIntPtr saved = support::vst2::hostVersionAnswer();
        // In VST 2 an entry that gets 0 for audioMasterVersion takes the host as too old and
        // returns null, which is the result wanted here.
        support::vst2::setHostVersionAnswer(0);
        auto none = EffectInstance::create(ctx.entry);
        // The answer applies to later creations too, so the saved one is put back before the
        // result is judged. Left at 0, it would make the following checks fail for want of an
        // instance.
        support::vst2::setHostVersionAnswer(saved);
        if (none) why.add("an instance was created although the host answered version 0");
    }

    ctx.report.verdict("open-close", why.list(),
                       std::to_string(kWarmCycles) + " warm cycles, " + std::to_string(kAlive) + " instances at once");
    // front() and max_element need at least one entry. Testing the cold creation times is enough
    // for the load times as well, since the two are pushed in pairs.
    if (!gColdCreate.empty() && !warmCreate.empty()) {
        ctx.report.info("creation time",
                        "cold: load " + fixed(median(gColdLoad)) + " us + create " +
                            fixed(median(gColdCreate)) + " us (medians of " +
                            std::to_string(gColdCreate.size()) + "), first load " +
                            fixed(gColdLoad.front()) + " us + create " + fixed(gColdCreate.front()) +
                            " us; warm: median " + fixed(median(warmCreate)) + " us, max " +
                            fixed(*std::max_element(warmCreate.begin(), warmCreate.end())) +
                            " us per instance");
    }
}

// --- identity, flags, counts, texts ---------------------------------------------------------

void checkIdentity(Context& ctx) {
    // Each mismatch adds a reason and the check goes on, so one run lists them together; a missing
    // instance is what ends it early.
    Reasons why;
    auto fx = EffectInstance::create(ctx.entry);
    if (!fx) {
        ctx.report.fail("identity", {"the entry answered null"});
        return;
    }
    const AEffect* e = fx->effect();
    // Takes long long so that 32-bit record fields and pointer-sized dispatch answers go through
    // one comparison without being narrowed.
    auto expectInt = [&](const char* what, long long got, long long want) {
        if (got != want) why.add(std::string(what) + " is " + std::to_string(got) + ", expected " + std::to_string(want));
    };
    expectInt("magic", e->magic, kEffectMagic);
    expectInt("uniqueID", e->uniqueID, vstFourCC('h', 'l', 'v', 'r'));
    expectInt("version", e->version, 1);
    expectInt("numPrograms", e->numPrograms, 0);
    expectInt("numParams", e->numParams, 3);
    expectInt("numInputs", e->numInputs, 2);
    expectInt("numOutputs", e->numOutputs, 2);
    expectInt("flags", e->flags, kExpectedFlags);
    expectInt("initialDelay", e->initialDelay, 0);
    if (e->ioRatio != 1.0f) why.add("ioRatio is " + formatFloat(e->ioRatio) + ", expected 1");
    // process is the older accumulating call, deprecated in VST 2.4, yet the record must still
    // fill it in, because a host may call it without looking.
    if (e->processReplacing == nullptr || e->processDoubleReplacing == nullptr ||
        e->setParameter == nullptr || e->getParameter == nullptr || e->process == nullptr)
        why.add("a function entry of the record is null");
    expectInt("effGetVendorVersion", fx->dispatch(effGetVendorVersion), 1000);
    expectInt("effGetPlugCategory", fx->dispatch(effGetPlugCategory), kPlugCategEffect);
    expectInt("effGetVstVersion", fx->dispatch(effGetVstVersion), 2400);
    expectInt("effIdentify", fx->dispatch(effIdentify), 0x4E764566);
    // In VST 2 the answer 1 means yes, -1 a definite no and 0 that the plug-in does not know. The
    // loop after this one wants -1, so a 0 fails there too.
    for (const char* cap : {"plugAsChannelInsert", "plugAsSend", "x2in2out"})
        expectInt((std::string("canDo ") + cap).c_str(), fx->canDo(cap), 1);
    // "x2in2outX" has one letter too many and "plugAsSen" one too few, so a plug-in that compares
    // only the beginning of a name is found out.
    for (const char* cap : {"receiveVstMidiEvent", "sendVstEvents", "", "x2in2outX", "plugAsSen"})
        expectInt((std::string("canDo \"") + cap + "\"").c_str(), fx->canDo(cap), -1);

    // One text request with both of its results: the text written and the value dispatch returns.
    // The two are separate in the table, as a name such as "Default" is written while the answer
    // is 0.
    struct TextCase {
        const char* what;
        VstInt32 opcode;
        VstInt32 index;
        std::size_t width;
        const char* expected;  // null: nothing may be written
        VstIntPtr answer;
    };
    // The three display rows belong to the starting value 0.5, so the table holds only while no
    // parameter has been set on this instance.
    const TextCase cases[] = {
        {"effect name", effGetEffectName, 0, kVstMaxEffectNameLen, "Halvenor", 1},
        {"vendor", effGetVendorString, 0, kVstMaxVendorStrLen, "Quillmere", 1},
        {"product", effGetProductString, 0, kVstMaxProductStrLen, "Quillmere Halvenor", 1},
        {"program name", effGetProgramName, 0, kVstMaxProgNameLen, "Default", 0},
        {"name 0", effGetParamName, 0, kVstMaxParamStrLen, "Select", 0},
        {"name 1", effGetParamName, 1, kVstMaxParamStrLen, "Reso", 0},
        {"name 2", effGetParamName, 2, kVstMaxParamStrLen, "Depth", 0},
        {"label 0", effGetParamLabel, 0, kVstMaxParamStrLen, "", 0},
        {"label 1", effGetParamLabel, 1, kVstMaxParamStrLen, "", 0},
        {"label 2", effGetParamLabel, 2, kVstMaxParamStrLen, "", 0},
        {"display 0", effGetParamDisplay, 0, kVstMaxParamStrLen, "8", 0},
        {"display 1", effGetParamDisplay, 1, kVstMaxParamStrLen, "0.500000", 0},
        {"display 2", effGetParamDisplay, 2, kVstMaxParamStrLen, "0.500000", 0},
        {"name 3", effGetParamName, 3, kVstMaxParamStrLen, nullptr, 0},
        {"name -1", effGetParamName, -1, kVstMaxParamStrLen, nullptr, 0},
        {"label 3", effGetParamLabel, 3, kVstMaxParamStrLen, nullptr, 0},
        {"display 3", effGetParamDisplay, 3, kVstMaxParamStrLen, nullptr, 0},
        {"display -1", effGetParamDisplay, -1, kVstMaxParamStrLen, nullptr, 0},
        {"display 2^31-1", effGetParamDisplay, std::numeric_limits<VstInt32>::max(), kVstMaxParamStrLen, nullptr, 0},
    };
    for (const TextCase& c : cases) {
        // The last argument tells the probe whether a text is due. It is false for the rows with
        // an index outside 0..2, where the buffer must stay untouched.
        const TextProbe probe = probeText(*fx, c.opcode, c.index, c.width, c.expected != nullptr);
        if (!probe.ok) why.add(std::string(c.what) + ": " + probe.why);
        else if (c.expected != nullptr && probe.text != c.expected)
            why.add(std::string(c.what) + " is \"" + probe.text + "\", expected \"" + c.expected + "\"");
        // The request is repeated to read its return value. The buffer is zeroed and one byte
        // larger than the field, so a text of full width still ends in a zero.
        std::vector<char> buffer(c.width + 1, 0);
        const VstIntPtr answer = fx->dispatch(c.opcode, c.index, 0, buffer.data());
        if (answer != c.answer)
            why.add(std::string(c.what) + " answered " + std::to_string(answer) + ", expected " + std::to_string(c.answer));
    }

    // A program name longer than the width is cut to it.
    char longName[] = "A program name far longer than twenty-four characters";
    fx->dispatch(effSetProgramName, 0, 0, longName);
    // The width is 24, so the text expected back is "A program name far longe".
    const TextProbe cut = probeText(*fx, effGetProgramName, 0, kVstMaxProgNameLen);
    if (!cut.ok) why.add("program name after a long set: " + cut.why);
    else if (cut.text != std::string(longName).substr(0, kVstMaxProgNameLen))
        why.add("a long program name comes back as \"" + cut.text + "\"");

    // Defaults of the values, and indices outside 0..2.
    for (VstInt32 i = 0; i < 3; ++i)
        if (fx->getParameter(i) != 0.5f) why.add("parameter " + std::to_string(i) + " starts at " + formatFloat(fx->getParameter(i)));
    // Index 3 is one past the last parameter and -1 one before the first. Writing there must leave
    // the three starting values alone, and reading there must give 0.
    fx->setParameter(3, 0.25f);
    fx->setParameter(-1, 0.25f);
    for (VstInt32 i = 0; i < 3; ++i)
        if (fx->getParameter(i) != 0.5f) why.add("setting index 3 or -1 changed parameter " + std::to_string(i));
    if (fx->getParameter(3) != 0.0f || fx->getParameter(-1) != 0.0f)
        why.add("getParameter answers non-zero for an index outside 0..2");
    // The loop runs from -1 to 3, so the answer 1 is expected for the two indices outside the
    // range as well.
    for (VstInt32 i = -1; i <= 3; ++i)
        expectInt(("effCanBeAutomated " + std::to_string(i)).c_str(), fx->dispatch(effCanBeAutomated, i), 1);

    ctx.report.verdict("identity", why.list(), "record, answers and texts in marker-filled buffers");
}

// --- processing -----------------------------------------------------------------------------

namespace {

struct RateSettings {
    float select, reso, depth;
};

RateSettings settingsFor(std::size_t rateIndex) {
    // A different body and strength at each rate.
    const float k = static_cast<float>(rateIndex);
    // Times 16.999, the six select values are 1.5, 4.5, 7.5, 10.5, 13.5 and 16.5, each half a step
    // from a whole number, so rounding cannot tip one into the next body. Reso rises from 0.3 to
    // 0.9 and depth falls from 0.9 to 0.4.
    return {(3.0f * k + 1.5f) / 16.999f, 0.3f + 0.12f * k, 0.9f - 0.1f * k};
}

// Renders one signal whole, then in equal blocks, then in irregular cuts, and demands the same
// output each time, so that the sound cannot depend on how a host divides it. A full pass adds 13
// to compared: 6 sizes, each in place and not, and the irregular run. A null instance ends it
// early with a reason.
template <typename Sample>
void processingFor(Context& ctx, float rate, const RateSettings& settings, uint64_t seed,
                   Reasons& why, std::size_t& compared) {
    const std::string where = std::string(typeName(Sample())) + " at " + fixed(rate, 0) + " Hz";
    constexpr std::size_t kLongest = kBlocksPerRun * 4096;
    const Stereo<Sample> input = noiseSignal<Sample>(kLongest, seed);

    // Each run needs a new instance because processing leaves state behind. Matched seeds and
    // equal settings make the runs comparable; the announced block size is what differs, and it
    // must not be heard.
    auto prepared = [&](VstInt32 blockSize) {
        auto fx = createMatched(ctx.entry);
        if (fx) {
            startInstance(*fx, rate, blockSize);
            setAll(*fx, settings.select, settings.reso, settings.depth);
        }
        return fx;
    };

    // Reference: the whole signal in one call.
    auto whole = prepared(static_cast<VstInt32>(kLongest));
    if (!whole) {
        why.add(where + ": the entry answered null");
        return;
    }
    Stereo<Sample> reference(kLongest);
    processRange(*whole, input, reference, 0, kLongest);
    // Comparing runs with the reference cannot show a fault they all share, so the reference is
    // judged on its own first.
    const std::string problem = sampleProblem(reference, 0, kLongest, true);
    if (!problem.empty()) why.add(where + ", one block of " + std::to_string(kLongest) + ": " + problem);

    for (std::size_t blockSize : kBlockSizes) {
        // Ten blocks cover just the start of the reference, from 10 frames at size 1 to 40960 at
        // size 4096, so the comparison stops after that many frames.
        const std::size_t frames = kBlocksPerRun * blockSize;
        for (bool inPlace : {false, true}) {
            auto fx = prepared(static_cast<VstInt32>(blockSize));
            if (!fx) {
                why.add(where + ": the entry answered null");
                return;
            }
            // The fill of -3 makes frames the plug-in leaves unwritten stand out, where zeros
            // could pass for silence.
            Stereo<Sample> out(frames, Sample(-3));
            for (std::size_t b = 0; b < kBlocksPerRun; ++b)
                processRange(*fx, input, out, b * blockSize, blockSize, inPlace);
            const std::string label = where + ", blocks of " + std::to_string(blockSize) +
                                      (inPlace ? " in place" : "");
            const std::string bad = sampleProblem(out, 0, frames, true);
            if (!bad.empty()) why.add(label + ": " + bad);
            // A negative answer means no difference; otherwise it is a frame number, used below as
            // an index into both outputs.
            const long long diff = firstDifference(out, reference, frames);
            ++compared;
            if (diff >= 0)
                why.add(label + ": differs from one whole block from frame " + std::to_string(diff) +
                        " (" + formatFloat(out.left[diff]) + " vs " + formatFloat(reference.left[diff]) + ")");
        }
    }

    // Irregular cuts, empty blocks among them.
    {
        auto fx = prepared(700);
        if (!fx) {
            why.add(where + ": the entry answered null");
            return;
        }
        Noise cuts(seed ^ 0x5151);
        Stereo<Sample> out(kLongest, Sample(-3));
        std::size_t at = 0;
        while (at < kLongest) {
            // Gives 0 to 699 frames, within the 700 announced. An empty cut leaves the position
            // where it was, and later draws move it on; the min below trims the last cut to the
            // end of the signal.
            std::size_t n = static_cast<std::size_t>(cuts.next64() % 700);
            if (cuts.next64() % 8 == 0) n = cuts.next64() % 2;  // 0 or 1 frames
            n = std::min(n, kLongest - at);
            // In place or not is drawn for each cut, so both kinds of call mix within a single
            // stream.
            processRange(*fx, input, out, at, n, (cuts.next64() & 1) != 0);
            at += n;
        }
        const long long diff = firstDifference(out, reference, kLongest);
        ++compared;
        if (diff >= 0) why.add(where + ", irregular cuts: differs from one whole block from frame " + std::to_string(diff));
    }
}

}  // namespace

void checkProcessing(Context& ctx) {
    // Precondition of every comparison below: instances made by createMatched start with the
    // same noise seeds. Two such instances must render the same float output.
    {
        // This list belongs to the "matched seeds" verdict alone. A mismatch is reported there and
        // the comparisons below still run, so their failures may then stem from this one.
        Reasons why;
        const Stereo<float> input = noiseSignal<float>(4096, 99);
        Stereo<float> a(4096), b(4096);
        auto first = createMatched(ctx.entry);
        auto second = createMatched(ctx.entry);
        if (!first || !second) {
            ctx.report.fail("matched seeds", {"the entry answered null"});
            return;
        }
        processRange(*first, input, a, 0, 4096);
        processRange(*second, input, b, 0, 4096);
        if (firstDifference(a, b, 4096) >= 0)
            why.add("two instances made the same way render different float output; "
                    "the seed matching does not hold for this runtime");
        // Instances made one after another without it draw different seeds; say so, as a fact.
        auto third = EffectInstance::create(ctx.entry);
        auto fourth = EffectInstance::create(ctx.entry);
        if (!third || !fourth) {
            ctx.report.fail("matched seeds", {"the entry answered null"});
            return;
        }
        Stereo<float> c(4096), d(4096);
        processRange(*third, input, c, 0, 4096);
        processRange(*fourth, input, d, 0, 4096);
        // The second comparison goes into the summary and not into the reasons, so either outcome
        // passes.
        ctx.report.verdict("matched seeds", why.list(),
                           std::string("instances made in a row without it render ") +
                               (firstDifference(c, d, 4096) >= 0 ? "differently" : "identically"));
    }

    Reasons why;
    std::size_t compared = 0;
    for (std::size_t r = 0; r < std::size(kRates); ++r) {
        // Float runs are seeded with 1000 + r and double runs with 2000 + r, so each of the twelve
        // runs has its own input; 48000 Hz in float uses 1001.
        processingFor<float>(ctx, kRates[r], settingsFor(r), 1000 + r, why, compared);
        processingFor<double>(ctx, kRates[r], settingsFor(r), 2000 + r, why, compared);
    }
    // When no run is cut short, compared is 6 rates x 2 types x 13 runs, which is 156.
    ctx.report.verdict("processing", why.list(),
                       "6 rates x 6 block sizes x 2 sample types, 10 blocks each: finite, no "
                       "subnormals; " + std::to_string(compared) +
                           " cut and in-place runs equal to one whole block");
}

// --- state ----------------------------------------------------------------------------------

namespace {
// Sends the same input through both instances in eight blocks of 512, the size checkState started
// them with. Each goes on from the state it is in, so a block processed earlier by one of them
// alone would show up as a difference.
template <typename Sample>
void renderBoth(EffectInstance& a, EffectInstance& b, uint64_t seed, Reasons& why, const char* what) {
    constexpr std::size_t kFrames = 4096;
    const Stereo<Sample> input = noiseSignal<Sample>(kFrames, seed);
    Stereo<Sample> outA(kFrames), outB(kFrames);
    for (std::size_t at = 0; at < kFrames; at += 512) {
        processRange(a, input, outA, at, 512);
        processRange(b, input, outB, at, 512);
    }
    const long long diff = firstDifference(outA, outB, kFrames);
    if (diff >= 0)
        why.add(std::string(what) + " (" + typeName(Sample()) + "): renders differently from frame " + std::to_string(diff));
}
}  // namespace

void checkState(Context& ctx) {
    Reasons why;
    Noise noise(7);
    // Bit 0 of the round picks the sample type and bit 1 the kind of chunk, so four rounds cover
    // the pairings and twenty go through them five times.
    for (int round = 0; round < 20; ++round) {
        const bool useDouble = (round & 1) != 0;
        auto original = createMatched(ctx.entry);
        if (!original) {
            why.add("the entry answered null");
            break;
        }
        startInstance(*original, 44100.0f, 512);
        for (VstInt32 i = 0; i < 3; ++i) original->setParameter(i, static_cast<float>(noise.uniform01()));
        const bool preset = (round & 2) != 0;
        // Held in a vector of its own, so the changes made to the instance below cannot reach
        // these bytes.
        const std::vector<unsigned char> saved = original->getChunk(preset);
        const std::string tag = "round " + std::to_string(round);
        // Twelve bytes are three floats of four bytes. With any other length the rest of the round
        // is skipped, since the values read from the chunk below would not be there.
        if (saved.size() != 12) {
            why.add(tag + ": the chunk has " + std::to_string(saved.size()) + " bytes, expected 12");
            continue;
        }
        for (int i = 0; i < 3; ++i)
            if (chunkValue(saved, i) != original->getParameter(i))
                why.add(tag + ": chunk value " + std::to_string(i) + " is not the parameter's value");
        // Asks for the other kind of chunk: both must hold the same bytes, as there is a single
        // set of values to save.
        if (original->getChunk(!preset) != saved) why.add(tag + ": program and bank chunks differ");

        // Randomise, restore, save again.
        const float before[3] = {original->getParameter(0), original->getParameter(1), original->getParameter(2)};
        // The parameters are moved away first; otherwise a setChunk that does nothing would look
        // like a successful restore.
        for (VstInt32 i = 0; i < 3; ++i) original->setParameter(i, static_cast<float>(noise.uniform01()));
        const VstIntPtr answer = original->setChunk(saved.data(), static_cast<VstIntPtr>(saved.size()), preset);
        if (answer != 0) why.add(tag + ": effSetChunk answered " + std::to_string(answer));
        for (VstInt32 i = 0; i < 3; ++i)
            if (original->getParameter(i) != before[i]) why.add(tag + ": parameter " + std::to_string(i) + " not restored");
        const std::vector<unsigned char> again = original->getChunk(preset);
        if (again != saved) why.add(tag + ": the chunk saved after restoring differs from the first");

        // A fresh instance restoring the chunk renders like the original.
        auto fresh = createMatched(ctx.entry);
        if (!fresh) {
            why.add(tag + ": the entry answered null");
            break;
        }
        startInstance(*fresh, 44100.0f, 512);
        // Restored with the opposite flag from the one it was saved with, so a chunk must work
        // across both kinds.
        fresh->setChunk(saved.data(), static_cast<VstIntPtr>(saved.size()), !preset);
        if (fresh->getChunk() != saved) why.add(tag + ": a fresh instance's chunk after restoring differs");
        for (VstInt32 i = 0; i < 3; ++i) {
            const std::string a = original->text(effGetParamDisplay, i, kVstMaxParamStrLen);
            const std::string b = fresh->text(effGetParamDisplay, i, kVstMaxParamStrLen);
            if (a != b) why.add(tag + ": display " + std::to_string(i) + " \"" + a + "\" vs \"" + b + "\"");
        }
        // Neither instance has processed a block yet, and both were made with matched seeds, so
        // they begin their audio from the same point. Rendering with the original any earlier in
        // the round would break this.
        if (useDouble)
            renderBoth<double>(*original, *fresh, 300 + round, why, tag.c_str());
        else
            renderBoth<float>(*original, *fresh, 300 + round, why, tag.c_str());
    }
    ctx.report.verdict("state", why.list(), "20 rounds: save, randomise, restore, save; fresh instance renders alike");
}

// --- automation -----------------------------------------------------------------------------

namespace {
// Plays 3000 blocks of 32 frames, 96000 in all, changing parameters before each and collecting the
// bodies shown. The sets and counts passed in add up over the float and double runs.
template <typename Sample>
void automate(Context& ctx, uint64_t seed, Reasons& why, std::set<int>& bodies, std::size_t& blocks) {
    auto fx = createMatched(ctx.entry);
    if (!fx) {
        why.add("the entry answered null");
        return;
    }
    startInstance(*fx, 44100.0f, 32);
    Noise noise(seed);
    constexpr std::size_t kBlocks = 3000;
    constexpr std::size_t kFrames = 32;
    const Stereo<Sample> input = noiseSignal<Sample>(kBlocks * kFrames, seed + 1);
    Stereo<Sample> out(kBlocks * kFrames);
    for (std::size_t b = 0; b < kBlocks; ++b) {
        // Every body in turn on the first 17 x 4 blocks, then random values; each block
        // changes one to three values, at times to the ends 0 and 1 exactly.
        float select = static_cast<float>(noise.uniform01());
        // Each body gets four blocks in a row: b = 13 gives 3.5 / 16.999, about 0.206, the middle
        // of body 3. Aiming at the middle keeps rounding away from the border to a neighbour.
        if (b < 17 * 4) select = (static_cast<float>(b / 4) + 0.5f) / 16.999f;
        const int what = static_cast<int>(noise.next64() % 8);
        // One draw in eight puts select on an exact end, during the opening sweep too. That is why
        // a body gets more than one block there: a replaced one leaves others to show it.
        if (what == 0) select = (noise.next64() & 1) ? 1.0f : 0.0f;
        fx->setParameter(0, select);
        // Reso and depth each change in about half of the blocks. When they do, a draw of 1 sets
        // reso to exactly 1 and a draw of 2 sets depth to exactly 0.
        if (noise.next64() % 2 == 0) fx->setParameter(1, what == 1 ? 1.0f : static_cast<float>(noise.uniform01()));
        if (noise.next64() % 2 == 0) fx->setParameter(2, what == 2 ? 0.0f : static_cast<float>(noise.uniform01()));
        // Read before the block is processed, so the display must follow the parameter without
        // waiting for audio.
        bodies.insert(shownBody(*fx));
        processRange(*fx, input, out, b * kFrames, kFrames, (b & 1) != 0);
        ++blocks;
    }
    // Judged once over the joined output. processingFor passes true as the last argument and its
    // summary also promises no subnormals; the summary here speaks of finite output alone.
    const std::string bad = sampleProblem(out, 0, out.frames(), false);
    if (!bad.empty()) why.add(std::string(typeName(Sample())) + ": " + bad);
}
}  // namespace

void checkAutomation(Context& ctx) {
    Reasons why;
    std::set<int> bodies;
    std::size_t blocks = 0;
    automate<float>(ctx, 11, why, bodies, blocks);
    automate<double>(ctx, 12, why, bodies, blocks);
    for (int body = 0; body <= 16; ++body)
        if (bodies.count(body) == 0) why.add("body " + std::to_string(body) + " never shown by the Select display");
    // The loop above demands each body from 0 to 16, so a count of exactly 17 also rules out any
    // number outside that range.
    if (bodies.size() != 17) why.add(std::to_string(bodies.size()) + " distinct bodies shown, expected 17");
    ctx.report.verdict("automation", why.list(),
                       std::to_string(blocks) + " blocks of 32 with changes between them, " +
                           std::to_string(bodies.size()) + " bodies visited, output finite");
}

// --- parameter fuzz -------------------------------------------------------------------------

void checkParameterFuzz(Context& ctx) {
    // One instance goes through all the stages, so each step also meets the state the earlier ones
    // left, non-finite numbers included.
    Reasons why;
    auto fx = createMatched(ctx.entry);
    if (!fx) {
        ctx.report.fail("parameter fuzz", {"the entry answered null"});
        return;
    }
    startInstance(*fx, 44100.0f, 64);
    Noise noise(21);
    // 2147483648 is one past the largest VstInt32 and -2147483904 the next float below the
    // smallest, where a plain cast to integer is undefined. 1e8 needs nine digits, one more than a
    // parameter text has room for, while 12345678 fills the eight exactly.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::signaling_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::lowest(),
                              std::numeric_limits<float>::denorm_min(),
                              -0.0f, 1e8f, -1e7f, 99999999.0f, -9999999.0f, 12345678.0f, -1234567.0f,
                              2147483648.0f, -2147483904.0f, 1.0f, 0.0f, 1.0000001f, -1e-30f};
    // The valid indices stand here twice, so about six draws in nine reach a parameter and three
    // fall outside.
    const VstInt32 indices[] = {0, 1, 2, 0, 1, 2, 3, -1, std::numeric_limits<VstInt32>::min()};
    Stereo<float> inF = noiseSignal<float>(64, 5), outF(64);
    Stereo<double> inD = noiseSignal<double>(64, 6), outD(64);
    std::size_t steps = 0;
    for (int step = 0; step < 4000; ++step) {
        float value;
        // The 21 special values times 3 parameters fill steps 0 to 62. Step 7, for example, puts
        // specials[2] into parameter 1. From step 63 on, both value and index are random.
        if (step < 3 * static_cast<int>(std::size(specials))) {
            value = specials[step / 3];
        } else {
            const uint64_t pick = noise.next64();
            if (pick % 3 == 0) {
                // The bits are copied and not converted, so the value can be any float pattern,
                // such as a subnormal or a NaN with an odd payload.
                uint32_t bits = static_cast<uint32_t>(noise.next64());
                std::memcpy(&value, &bits, 4);
            } else if (pick % 3 == 1) {
                value = specials[noise.next64() % std::size(specials)];
            } else {
                // The power of ten runs from 0 to 19, so the values spread over many magnitudes
                // with either sign, up to about 5e18.
                value = static_cast<float>((noise.uniform01() - 0.5) * std::pow(10.0, static_cast<double>(noise.next64() % 20)));
            }
        }
        const VstInt32 index = step < 3 * static_cast<int>(std::size(specials))
                                   ? step % 3
                                   : indices[noise.next64() % std::size(indices)];
        fx->setParameter(index, value);
        if (index >= 0 && index <= 2) {
            const float got = fx->getParameter(index);
            // Bytes are compared because == would take -0.0 and 0.0 as equal. Two NaNs pass
            // whatever their bits, since a signalling one may turn quiet on its way through the
            // calls.
            if (std::memcmp(&got, &value, 4) != 0 && !(std::isnan(got) && std::isnan(value)))
                why.add("parameter " + std::to_string(index) + " set to " + formatFloat(value) + " reads back as " + formatFloat(got));
        }
        // All three displays are read after each step, also when the write went to an index
        // outside 0..2 and should have changed nothing.
        for (VstInt32 i = 0; i < 3; ++i) {
            const TextProbe probe = probeText(*fx, effGetParamDisplay, i, kVstMaxParamStrLen);
            if (!probe.ok)
                why.add("display " + std::to_string(i) + " of " + formatFloat(fx->getParameter(i)) + ": " + probe.why);
        }
        // The next block must not crash; its output is not judged for values outside 0..1.
        if (step % 2 == 0)
            processRange(*fx, inF, outF, 0, 1 + noise.next64() % 64);
        else
            processRange(*fx, inD, outD, 0, 1 + noise.next64() % 64);
        ++steps;
    }

    // Random chunks of every length up to 16; restoring limits every value to 0..1.
    std::size_t chunks = 0;
    for (int step = 0; step < 500; ++step) {
        // Lengths run from 0 to 16, on both sides of the twelve bytes of a full chunk. For length
        // 0 the pointer is whatever data() gives for an empty vector, which may be null.
        std::vector<unsigned char> bytes(noise.next64() % 17);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(noise.next64());
        fx->setChunk(bytes.data(), static_cast<VstIntPtr>(bytes.size()), (step & 1) != 0);
        ++chunks;
        for (int i = 0; i < 3; ++i) {
            // Twelve bytes or more restore limited values; fewer are the plug-in's to ignore
            // (that it reads no byte past them only the fuzzer can see).
            const float v = fx->getParameter(i);
            // Both comparisons are false for NaN, so a restored NaN passes here. Shorter chunks
            // are left out because the values may then still be those of the loop above, far
            // outside 0..1.
            if (bytes.size() >= 12 && (v < 0.0f || v > 1.0f))
                why.add("a restored value is " + formatFloat(v) + ", outside 0..1");
            const TextProbe probe = probeText(*fx, effGetParamDisplay, i, kVstMaxParamStrLen);
            if (!probe.ok) why.add("display after a random chunk: " + probe.why);
        }
        // A restored NaN stays NaN and may make non-finite output: the block must only not crash.
        processRange(*fx, inF, outF, 0, 64);
    }

    // Every opcode with null pointers and odd values must answer without crashing.
    std::size_t opcodes = 0;
    for (VstInt32 opcode = 0; opcode <= 80; ++opcode) {
        // effClose would end the instance that the other requests still use. Without it, 80
        // opcodes with 3 values each make 240 requests.
        if (opcode == effClose) continue;
        for (VstIntPtr value : {VstIntPtr(0), VstIntPtr(-1), VstIntPtr(std::numeric_limits<VstInt32>::max())}) {
            // The same number goes in as index, value and float argument; the largest VstInt32
            // becomes 2147483648 when turned into a float.
            fx->dispatch(opcode, static_cast<VstInt32>(value), value, nullptr, static_cast<float>(value));
            ++opcodes;
        }
    }
    // The loop above also sent effSetSampleRate the rates 0, -1 and 2147483648, so an ordinary one
    // is set before the last block is looked at.
    fx->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    setAll(*fx, 0.5f, 0.5f, 0.5f);
    processRange(*fx, inF, outF, 0, 64);
    // Values outside 0..1 may have left non-finite numbers in the network; whether in-range
    // values bring it back is the engine's recovery, reported here as a fact only.
    const std::string bad = sampleProblem(outF, 0, 64, false);
    // Reported as information, so neither outcome changes the verdict below.
    ctx.report.info("parameter fuzz", bad.empty() ? "in-range values afterwards give finite output"
                                                  : "in-range values afterwards still give non-finite output (" + bad + ")");

    ctx.report.verdict("parameter fuzz", why.list(),
                       std::to_string(steps) + " values (random bits, NaN, infinities) with displays and a block after each, " +
                           std::to_string(chunks) + " random chunks, " + std::to_string(opcodes) + " null-pointer requests");
}

// --- threads --------------------------------------------------------------------------------

void checkThreads(Context& ctx) {
    // Both parts add to this list. With one instance used by two threads the timing varies, so the
    // first part can only look for bad values; with a thread for each instance the output is
    // determined, so the second part compares it exactly.
    Reasons why;
    {
        auto fx = createMatched(ctx.entry);
        if (!fx) {
            ctx.report.fail("threads", {"the entry answered null"});
            return;
        }
        startInstance(*fx, 44100.0f, 256);
        // Atomic because both threads use it while running. audioProblem can be a plain string:
        // the audio thread alone writes it, and it is read after the join, which puts the two in
        // order.
        std::atomic<bool> done{false};
        std::string audioProblem;
        std::thread audio([&] {
            const Stereo<float> inF = noiseSignal<float>(256, 31);
            const Stereo<double> inD = noiseSignal<double>(256, 32);
            Stereo<float> outF(256);
            Stereo<double> outD(256);
            for (int b = 0; b < 500; ++b) {
                if (b % 2 == 0) {
                    processRange(*fx, inF, outF, 0, 256);
                    // The first problem is kept; once there is one, later blocks are still
                    // processed but no longer judged.
                    if (audioProblem.empty()) audioProblem = sampleProblem(outF, 0, 256, false);
                } else {
                    processRange(*fx, inD, outD, 0, 256);
                    if (audioProblem.empty()) audioProblem = sampleProblem(outD, 0, 256, false);
                }
            }
            // Set after the last block, so the control loop goes on for as long as audio is being
            // processed.
            done.store(true);
        });
        Noise noise(33);
        std::size_t operations = 0;
        std::string controlProblem;
        while (!done.load()) {
            switch (noise.next64() % 5) {
                case 0:
                    // This thread writes values between 0 and 1 only, here and in the chunks,
                    // which is what allows the audio thread to demand finite output.
                    fx->setParameter(static_cast<VstInt32>(noise.next64() % 3), static_cast<float>(noise.uniform01()));
                    break;
                case 1: {
                    const std::vector<unsigned char> c = chunkOf(static_cast<float>(noise.uniform01()),
                                                                 static_cast<float>(noise.uniform01()),
                                                                 static_cast<float>(noise.uniform01()));
                    fx->setChunk(c.data(), 12, (noise.next64() & 1) != 0);
                    break;
                }
                // Two of the five draws lead here, so displays, whose text is built while the
                // values change, are asked for more often than the rest.
                case 2:
                case 3: {
                    const TextProbe probe = probeText(*fx, effGetParamDisplay, static_cast<VstInt32>(noise.next64() % 3), kVstMaxParamStrLen);
                    if (!probe.ok && controlProblem.empty()) controlProblem = "display: " + probe.why;
                    break;
                }
                default: {
                    const std::vector<unsigned char> c = fx->getChunk();
                    if (c.size() != 12 && controlProblem.empty()) controlProblem = "chunk of " + std::to_string(c.size()) + " bytes";
                    for (std::size_t i = 0; i < 3 && c.size() == 12; ++i) {
                        const float v = chunkValue(c, static_cast<int>(i));
                        // Written as a negated range so that NaN fails too. Since each value set
                        // on this instance lies in 0..1, any other number must have come from a
                        // value caught halfway through a change.
                        if (!(v >= 0.0f && v <= 1.0f) && controlProblem.empty()) controlProblem = "chunk value " + formatFloat(v);
                    }
                    break;
                }
            }
            ++operations;
        }
        // Has to come before audioProblem is read and before fx and the other objects the thread
        // holds by reference go out of scope.
        audio.join();
        if (!audioProblem.empty()) why.add("audio thread: " + audioProblem);
        if (!controlProblem.empty()) why.add("control thread: " + controlProblem);
        ctx.report.info("threads", "500 blocks processed while " + std::to_string(operations) +
                                       " parameter, chunk and display requests ran on another thread");
    }

    // Instances are independent: two processing at once on two threads render what each
    // renders alone.
    {
        constexpr std::size_t kFrames = 512 * 200;
        const Stereo<float> input = noiseSignal<float>(kFrames, 41);
        // The lone instance renders all 200 blocks before the other two are created, so its output
        // is the yardstick for both.
        auto soloFx = createMatched(ctx.entry);
        if (!soloFx) {
            ctx.report.fail("threads", {"the entry answered null"});
            return;
        }
        startInstance(*soloFx, 48000.0f, 512);
        setAll(*soloFx, 0.8f, 0.9f, 0.7f);
        Stereo<float> solo(kFrames);
        for (std::size_t at = 0; at < kFrames; at += 512) processRange(*soloFx, input, solo, at, 512);

        // Both are created and tested for null before a worker starts, so the early return below
        // leaves no thread running.
        std::unique_ptr<EffectInstance> pair[2] = {createMatched(ctx.entry), createMatched(ctx.entry)};
        if (!pair[0] || !pair[1]) {
            ctx.report.fail("threads", {"the entry answered null"});
            return;
        }
        Stereo<float> outs[2] = {Stereo<float>(kFrames), Stereo<float>(kFrames)};
        std::thread workers[2];
        // Started and set here, with the same rate and values as the lone instance, so that the
        // threads do nothing but process.
        for (int w = 0; w < 2; ++w) {
            startInstance(*pair[w], 48000.0f, 512);
            setAll(*pair[w], 0.8f, 0.9f, 0.7f);
        }
        // The lambda copies w because the loop variable changes and ends while the threads run.
        // What it takes by reference stays alive until they are joined.
        for (int w = 0; w < 2; ++w)
            workers[w] = std::thread([&, w] {
                for (std::size_t at = 0; at < kFrames; at += 512) processRange(*pair[w], input, outs[w], at, 512);
            });
        for (std::thread& t : workers) t.join();
        for (int w = 0; w < 2; ++w) {
            const long long diff = firstDifference(outs[w], solo, kFrames);
            if (diff >= 0) why.add("instance " + std::to_string(w) + " of two running at once differs from a lone one at frame " + std::to_string(diff));
        }
    }
    ctx.report.verdict("threads", why.list(), "concurrent requests during processing; two instances on two threads");
}

// --- no heap, no lock on the audio path -----------------------------------------------------

void checkAudioPathHeap(Context& ctx) {
    // Without the hooks the counters would stay at 0 and the tests below would blame the plug-in,
    // so the check is skipped and not failed.
    if (!hooksAvailable()) {
        ctx.report.skip("audio path heap and locks", "allocator hooks exist only in the native Linux build");
        return;
    }
    Reasons why;
    // The hooks must see the validator's own calls and the plug-in's.
    beginCounting();
    // The volatile pointers force real calls. A compiler may otherwise remove a malloc and free
    // pair whose memory is not used, and the hooks would then count nothing.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    release(allocate(16));
    const AudioPathCounts self = endCounting();
    // Exactly one of each is wanted, as the span holds a single 16-byte block taken and given
    // back.
    if (self.allocations != 1 || self.frees != 1) why.add("the hooks do not see the validator's malloc/free");
    beginCounting();
    auto fx = createMatched(ctx.entry);
    const AudioPathCounts creation = endCounting();
    if (!fx) {
        ctx.report.fail("audio path heap and locks", {"the entry answered null"});
        return;
    }
    // Without this test, zero counts in the loop below would prove nothing for a module whose
    // calls go to other functions.
    if (creation.allocations == 0) why.add("creating an instance allocates nothing the hooks see: the module does not bind to them");

    // Runs outside any counted span, since opening and setting the rate or block size are times
    // when a plug-in may allocate.
    startInstance(*fx, 44100.0f, 1024);
    // The buffers hold 4096 frames, the largest entry of kBlockSizes, and each call below starts
    // at frame 0.
    const Stereo<float> inF = noiseSignal<float>(4096, 51);
    const Stereo<double> inD = noiseSignal<double>(4096, 52);
    Stereo<float> outF(4096);
    Stereo<double> outD(4096);
    Noise noise(53);
    // Counted from the very first block: set-up done lazily on a first call is a fault too.
    AudioPathCounts total;
    std::size_t calls = 0;
    for (int b = 0; b < 400; ++b) {
        // Eight rate changes, at blocks 0, 50 and so on up to 350, walk through the six rates and
        // begin again: b = 350 gives index 7 % 6 = 1, which is 48000. The request itself is not
        // counted.
        if (b % 50 == 0) fx->dispatch(effSetSampleRate, 0, 0, nullptr, kRates[(b / 50) % std::size(kRates)]);
        setAll(*fx, static_cast<float>(noise.uniform01()), static_cast<float>(noise.uniform01()), static_cast<float>(noise.uniform01()));
        // The random draws come before counting starts, so that nothing but the processing lies in
        // the span.
        const std::size_t frames = kBlockSizes[noise.next64() % std::size(kBlockSizes)];
        const bool inPlace = (noise.next64() & 1) != 0;
        // The span includes processRange itself, so that helper must not allocate or lock either;
        // whatever it did would be charged to the plug-in.
        beginCounting();
        if (b % 2 == 0)
            processRange(*fx, inF, outF, 0, frames, inPlace);
        else
            processRange(*fx, inD, outD, 0, frames, inPlace);
        // beginCounting sets the counters back to 0 for each block, so the sums over all 400 are
        // gathered here.
        const AudioPathCounts c = endCounting();
        total.allocations += c.allocations;
        total.frees += c.frees;
        total.locks += c.locks;
        ++calls;
    }
    if (total.allocations != 0 || total.frees != 0 || total.locks != 0)
        why.add(std::to_string(calls) + " process calls made " + std::to_string(total.allocations) + " allocations, " +
                std::to_string(total.frees) + " frees, " + std::to_string(total.locks) + " mutex locks");

    // Requests hosts make from the audio thread: switching on, parameter reads and writes.
    beginCounting();
    // Each turn switches off and on, then writes and reads one parameter, with i % 3 going round
    // 0, 1 and 2. One span covers all 100 turns, so a count does not tell which request caused it.
    for (int i = 0; i < 100; ++i) {
        fx->dispatch(effMainsChanged, 0, 0);
        fx->dispatch(effMainsChanged, 0, 1);
        fx->setParameter(i % 3, 0.25f);
        (void)fx->getParameter(i % 3);
    }
    // Counting ends before the messages are built, since putting strings together allocates on
    // this same thread.
    const AudioPathCounts requests = endCounting();
    if (requests.allocations != 0 || requests.frees != 0 || requests.locks != 0)
        why.add("effMainsChanged / setParameter / getParameter made " + std::to_string(requests.allocations) + " allocations, " +
                std::to_string(requests.frees) + " frees, " + std::to_string(requests.locks) + " mutex locks");
    ctx.report.verdict("audio path heap and locks", why.list(),
                       std::to_string(calls) + " process calls (both types, all block sizes, in place and not): no malloc, free or mutex lock; creation made " +
                           std::to_string(creation.allocations) + " allocations");
}

// --- host callbacks -------------------------------------------------------------------------

void checkHostCalls(Context& ctx) {
    // Everything so far went through hostCallback: the plug-in may only ever have asked for
    // the version, with no record, once per creation.
    Reasons why;
    // Holds the calls recorded up to this point, so this check has to come after the ones whose
    // host calls it is to judge.
    const std::vector<support::vst2::HostCall> calls = support::vst2::takeHostCalls();
    // The version query is made while the entry is still running and has not returned a record, so
    // a null effect is what belongs to it.
    for (const support::vst2::HostCall& c : calls)
        if (c.opcode != audioMasterVersion || c.effect != nullptr)
            why.add("the plug-in called the host with opcode " + std::to_string(c.opcode));
    ctx.report.verdict("host callbacks", why.list(),
                       std::to_string(calls.size()) + " calls, all audioMasterVersion with no record");
}

}  // namespace halvenor::validate

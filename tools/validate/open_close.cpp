// Loading, creating, opening and closing: cold and warm cycles, many instances at once, the
// second entry name, a host that answers version 0; and the calls the plug-in made to the host.
#include <algorithm>
#include <chrono>
#include <set>

#include "validate.h"

namespace halvenor::validate {
namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// The vector is taken by value, so sorting leaves the caller's samples in the order they were
// recorded; checkOpenClose relies on that when it reads front() as the first cycle. An even count
// gives the upper of the two middle values: 20 samples return index 10, the eleventh smallest.
double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Filled by checkColdStarts and read by checkOpenClose for its timing line, so the cold check has
// to run first; otherwise that line is left out.
std::vector<double> gColdLoad, gColdCreate;

using support::vst2::PluginLibrary;

}  // namespace

// Takes its entry from a library it loads itself in each cycle and leaves ctx.entry alone. The
// timings go to the two vectors above and are not judged here.
void checkColdStarts(Context& ctx) {
    Reasons why;
    constexpr int kColdCycles = 20;
    // Cold: load the file (nothing else holds it yet), create one instance, use it a little,
    // close it, unload.
    for (int cycle = 0; cycle < kColdCycles; ++cycle) {
        const Clock::time_point t0 = Clock::now();
        // Declared before fx, so it is destroyed after it: the instance goes while the code it
        // runs is still loaded.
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
        // t2 - t1 covers the lookup of the entry as well as the creation.
        const Clock::time_point t2 = Clock::now();
        if (!fx) {
            why.add("cold cycle " + std::to_string(cycle) + ": the entry answered null");
            break;
        }
        // Both samples are stored together, and only once load and creation have succeeded, so the
        // two vectors keep equal lengths and equal indices mean the same cycle.
        gColdLoad.push_back(microseconds(t1 - t0));
        gColdCreate.push_back(microseconds(t2 - t1));
        startInstance(*fx, 44100.0f, 64);
        fx->dispatch(effMainsChanged, 0, 0);
        const VstIntPtr closed = fx->close();
        // A wrong answer is noted and the loop goes on, while a failed load, lookup or creation
        // ends it.
        if (closed != 1) why.add("cold cycle " + std::to_string(cycle) + ": effClose answered " + std::to_string(closed));
    }
    ctx.report.verdict("cold start", why.list(), std::to_string(kColdCycles) + " cycles of load, create, open, close, unload");
}

void checkOpenClose(Context& ctx) {
    Reasons why;
    constexpr int kWarmCycles = 500;
    constexpr int kAlive = 64;
    std::vector<double> warmCreate;

    // Warm: the file stays loaded; create, open, switch on and off, close.
    for (int cycle = 0; cycle < kWarmCycles; ++cycle) {
        const Clock::time_point t0 = Clock::now();
        // Only this call is timed. The entry is already resolved, so unlike the cold figure no
        // lookup is included.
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
        // Sets drop duplicates, so a shared pointer makes a set smaller than alive. This works
        // only while all the instances are still open, since a closed one's address could be used
        // again.
        std::set<void*> records, objects;
        for (int i = 0; i < kAlive; ++i) {
            auto fx = EffectInstance::create(ctx.entry);
            if (!fx) {
                why.add("instance " + std::to_string(i) + " of " + std::to_string(kAlive) + " not created");
                break;
            }
            // A distinct value for each instance. Dividing by 64 is exact in float, so the
            // comparison below can use != without a tolerance: instance 3 gets 0.046875.
            fx->setParameter(2, static_cast<float>(i) / kAlive);
            records.insert(fx->effect());
            objects.insert(fx->effect()->object);
            alive.push_back(std::move(fx));
        }
        // Compared with alive.size() rather than kAlive, so a failed creation above is not
        // reported a second time as sharing.
        if (records.size() != alive.size() || objects.size() != alive.size())
            why.add("instances share a record or an object");
        // The even instances close first, then each odd one is read just before its own close.
        // With all 64 made, instance 1 must still hold 0.015625 after 32 others have closed, and
        // instance 3 after 33.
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
            // The null test comes first because effect() is called through fx.
            if (!fx || fx->effect()->uniqueID != vstFourCC('h', 'l', 'v', 'r'))
                why.add("the entry main does not give a Halvenor instance");
        }
        // The version answer is shared by every creation, so it is put back right after the one
        // attempt and before the result is looked at. Leaving it at 0 would spoil later creations.
        const VstIntPtr saved = support::vst2::hostVersionAnswer();
        support::vst2::setHostVersionAnswer(0);
        auto none = EffectInstance::create(ctx.entry);
        support::vst2::setHostVersionAnswer(saved);
        if (none) why.add("an instance was created although the host answered version 0");
    }

    ctx.report.verdict("open-close", why.list(),
                       std::to_string(kWarmCycles) + " warm cycles, " + std::to_string(kAlive) + " instances at once");
    // front() and max_element below need at least one sample. Testing gColdCreate also covers
    // gColdLoad, as the two grow together.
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

// Judges the calls recorded by the checks before it, so its place in the run decides what it
// covers.
void checkHostCalls(Context& ctx) {
    // Everything so far went through hostCallback: the plug-in may only ever have asked for
    // the version, with no record, once per creation.
    Reasons why;
    const std::vector<support::vst2::HostCall> calls = support::vst2::takeHostCalls();
    // Either condition is enough: a version query that passes a record is reported too, and the
    // reason then shows the version opcode itself.
    for (const support::vst2::HostCall& c : calls)
        if (c.opcode != audioMasterVersion || c.effect != nullptr)
            why.add("the plug-in called the host with opcode " + std::to_string(c.opcode));
    ctx.report.verdict("host callbacks", why.list(),
                       std::to_string(calls.size()) + " calls, all audioMasterVersion with no record");
}

}  // namespace halvenor::validate

// halvenor-validate on a VST 3 bundle: the checks of the VST 3 interface itself (cold starts,
// open and close with every reference counted, identity texts in marker-filled buffers,
// parameter and state fuzz, no calls into the host), then the checks of the record-based set
// that apply to any format (processing, state, automation, threads, the audio path's heap
// use), run behind a VST 2.4 record in a VST 3 host's order.
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <set>

#include "as_vst2.h"
#include "validate.h"

namespace halvenor::validate {

namespace {

using namespace vst3host;

// Texts are checked in buffers filled with this byte first. It is not zero, and neither is a
// char16 made of two of them, so a terminator found later was written by the plug-in and not left
// over from a cleared buffer.
constexpr unsigned char kMarker = 0xAA;

// Runs one stereo block of the fixed signal; false when the processor refuses or the output
// is not finite.
template <typename Sample>
bool block(IAudioProcessor* processor, int32 frames, ParamChanges* changes, std::vector<Sample>* keep = nullptr) {
    // The trailing underscore is needed because "or" is an operator word in C++.
    std::vector<Sample> l(static_cast<std::size_t>(frames)), r(l.size()), ol(l.size()), or_(l.size());
    for (int32 i = 0; i < frames; ++i) {
        // The phase starts again at frame 0 in each call, so blocks of the same length get the
        // same input whatever ran before.
        l[static_cast<std::size_t>(i)] = static_cast<Sample>(std::sin(i * 0.013) * 0.7);
        r[static_cast<std::size_t>(i)] = static_cast<Sample>(std::cos(i * 0.021) * 0.7);
    }
    Sample* ins[2] = {l.data(), r.data()};
    Sample* outs[2] = {ol.data(), or_.data()};
    StereoBlock<Sample> data(ins, outs, frames, changes);
    // A refusal returns before keep is written, so the caller's vector stays as it was.
    if (processor->process(&data.data) != kResultOk) return false;
    bool finite = true;
    for (std::size_t i = 0; i < ol.size(); ++i) finite = finite && std::isfinite(ol[i]) && std::isfinite(or_[i]);
    // Only the left channel is kept, although both are tested for finite values.
    if (keep != nullptr) *keep = ol;
    return finite;
}

// Takes the component's state as plain bytes so that two moments can be compared with ==. A
// refused call gives an empty vector.
std::vector<unsigned char> stateOf(Instance& fx) {
    MemoryStream s;
    if (fx.component->getState(&s) != kResultOk) return {};
    return s.data;
}

// A char16 text in a marker-filled String128: terminated within it, and the units after the
// terminator untouched or zero.
bool wellFormed(const char16* text, std::size_t units, std::string& why) {
    // The scan stops at units, so a text that fills the whole buffer is never read past its end.
    // In 128 units a zero at index 127 still passes; with none, end reaches 128 and the text
    // fails. why is written on failure only.
    std::size_t end = 0;
    while (end < units && text[end] != 0) ++end;
    if (end == units) {
        why = "not terminated within " + std::to_string(units) + " units";
        return false;
    }
    return true;
}

// The 8-bit counterpart. The size must be that of the whole field, because memchr looks no further
// than that.
bool wellFormed(const char* text, std::size_t size, std::string& why) {
    if (std::memchr(text, 0, size) == nullptr) {
        why = "not terminated within " + std::to_string(size) + " bytes";
        return false;
    }
    return true;
}

// Each cycle builds its own Module, so the bundle is loaded and unloaded 20 times. This needs the
// library not to be held elsewhere in the process, which is why validateVst3 runs it before it
// asks for the VST 2.4 entry.
void checkColdStartsVst3(const std::string& bundle, Report& report) {
    Reasons why;
    constexpr int kCycles = 20;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const std::string tag = "cold cycle " + std::to_string(cycle) + ": ";
        // Declared first in the cycle so that it is destroyed last, after the instance and the
        // host objects that were used with its code.
        Module module(bundle);
        if (!module.ok()) {
            why.add(tag + module.error());
            break;
        }
        IPluginFactory* factory = module.factory();
        Instance fx;
        HostApplication host;
        ComponentHandler handler;
        std::string message;
        // startUp is tried only when the instance exists; message then holds the text of the step
        // that failed.
        if (!createInstance(factory, fx, message) || !startUp(fx, host, handler, kSample32, 44100.0, 64, message)) {
            why.add(tag + message);
            break;
        }
        // A failed block is noted without leaving the cycle, so the shutdown and the reference
        // counts below are still checked.
        if (!block<float>(fx.processor, 64, nullptr)) why.add(tag + "the first block failed");
        shutDown(fx);
        const uint32 left = fx.releaseAll();
        if (left != 0) why.add(tag + "the instance's last release answered " + std::to_string(left));
        // The count of 1 is the one each stack object starts with. A higher number means that the
        // plug-in kept a reference to an object about to go out of scope.
        if (handler.references() != 1 || host.references() != 1) why.add(tag + "host objects still referenced");
        // The factory reference belongs to this cycle, so its release has to reach zero, and it
        // must come before the module is unloaded at the end of the scope.
        const uint32 factoryLeft = factory->release();
        if (factoryLeft != 0) why.add(tag + "the factory's last release answered " + std::to_string(factoryLeft));
    }
    report.verdict("cold start", why.list(),
                   std::to_string(kCycles) + " cycles of load, entry, factory, create, set up, process, terminate, release, unload");
}

// Works on a factory that the caller keeps, so the library stays loaded throughout and the factory
// is not released here. First come single instances one after another, then many at once to show
// that they do not share values.
void checkOpenCloseVst3(IPluginFactory* factory, Report& report) {
    Reasons why;
    constexpr int kWarmCycles = 500;
    constexpr int kAlive = 64;
    HostApplication host;
    ComponentHandler handler;
    for (int cycle = 0; cycle < kWarmCycles; ++cycle) {
        Instance fx;
        std::string message;
        if (!createInstance(factory, fx, message) || !startUp(fx, host, handler, kSample32, 48000.0, 512, message)) {
            why.add("warm cycle " + std::to_string(cycle) + ": " + message);
            break;
        }
        fx.component->setActive(1);  // twice in a row, as some hosts do
        shutDown(fx);
        if (fx.releaseAll() != 0) why.add("warm cycle " + std::to_string(cycle) + ": references left");
    }
    {
        std::vector<std::unique_ptr<Instance>> alive;
        std::set<void*> objects;
        for (int i = 0; i < kAlive; ++i) {
            auto fx = std::make_unique<Instance>();
            std::string message;
            // These instances are only initialized, not set up or activated, which is why they are
            // later ended with terminate and not with shutDown.
            if (!createInstance(factory, *fx, message) || fx->component->initialize(&host) != kResultOk) {
                why.add("instance " + std::to_string(i) + " of " + std::to_string(kAlive) + " not created");
                break;
            }
            ParamChanges changes;
            changes.add(2, 0, static_cast<double>(i) / kAlive);
            // Zeroed data has no frames and no buses, so this call carries nothing but the
            // parameter change. Instance 16, for example, gets 16/64 = 0.25 for parameter 2.
            ProcessData data{};
            data.inputParameterChanges = &changes;
            fx->processor->process(&data);
            // A set drops repeated pointers, so two instances with the same component would leave
            // it smaller than the list.
            objects.insert(fx->component);
            alive.push_back(std::move(fx));
        }
        if (objects.size() != alive.size()) why.add("instances share an object");
        // Every second instance goes first, so that the survivors are read after neighbours
        // created before and after them have been released.
        for (std::size_t i = 0; i < alive.size(); i += 2) {
            alive[i]->component->terminate();
            alive[i]->releaseAll();
        }
        for (std::size_t i = 1; i < alive.size(); i += 2) {
            // Passing through float loses nothing here, because i/64 is exact in binary (3/64 =
            // 0.046875), and so the values can be compared with !=. A kAlive that is not a power
            // of two would bring rounding into the expected value.
            const double expected = static_cast<double>(static_cast<float>(static_cast<double>(i) / kAlive));
            if (alive[i]->controller->getParamNormalized(2) != expected)
                why.add("instance " + std::to_string(i) + " lost its value after others were released");
            alive[i]->component->terminate();
            if (alive[i]->releaseAll() != 0) why.add("instance " + std::to_string(i) + ": references left");
        }
    }
    // Both parts used the same host object, so this count covers the warm cycles and the instances
    // held at once.
    if (handler.references() != 1 || host.references() != 1) why.add("host objects still referenced");
    report.verdict("open-close", why.list(),
                   std::to_string(kWarmCycles) + " warm cycles, " + std::to_string(kAlive) + " instances at once");
}

// Each structure is filled with the marker before the plug-in writes to it, and its texts are then
// tested for a terminator within their own field. The first half asks the factory, the second an
// instance that is initialized but never activated.
void checkIdentityVst3(IPluginFactory* factory, Report& report) {
    Reasons why;
    std::string problem;
    PFactoryInfo fi;
    std::memset(&fi, kMarker, sizeof fi);
    if (factory->getFactoryInfo(&fi) != kResultOk) why.add("getFactoryInfo failed");
    // The terminator is tested first; the || then keeps std::string from running over a text
    // without one.
    if (!wellFormed(fi.vendor, sizeof fi.vendor, problem) || std::string(fi.vendor) != "Quillmere")
        why.add("factory vendor: " + problem);
    if (!wellFormed(fi.url, sizeof fi.url, problem) || !wellFormed(fi.email, sizeof fi.email, problem))
        why.add("factory url or e-mail: " + problem);
    if ((fi.flags & PFactoryInfo::kUnicode) == 0) why.add("the factory does not say it is Unicode");
    if (factory->countClasses() != 1) why.add("not one class");

    void* obj = nullptr;
    // A successful query adds a reference to the factory, which the release at the end of this
    // branch gives back. Without it the factory's final count in validateVst3 would not reach
    // zero.
    if (factory->queryInterface(IPluginFactory3::iid.bytes, &obj) != kResultOk || obj == nullptr) {
        why.add("no IPluginFactory3");
    } else {
        auto* f3 = static_cast<IPluginFactory3*>(obj);
        PClassInfo2 c2;
        std::memset(&c2, kMarker, sizeof c2);
        PClassInfoW cw;
        std::memset(&cw, kMarker, sizeof cw);
        if (f3->getClassInfo2(0, &c2) != kResultOk || f3->getClassInfoUnicode(0, &cw) != kResultOk)
            why.add("class info refused");
        // The 8-bit fields differ in length, so each is paired with its own sizeof, which for char
        // is also the number of characters.
        const std::pair<const char*, std::size_t> ascii[] = {{c2.category, sizeof c2.category}, {c2.name, sizeof c2.name},
                                                            {c2.subCategories, sizeof c2.subCategories},
                                                            {c2.vendor, sizeof c2.vendor}, {c2.version, sizeof c2.version},
                                                            {c2.sdkVersion, sizeof c2.sdkVersion}, {cw.category, sizeof cw.category},
                                                            {cw.subCategories, sizeof cw.subCategories}};
        for (const auto& [text, size] : ascii)
            if (!wellFormed(text, size, problem)) why.add("class info text: " + problem);
        // These sizes count char16 units, not bytes; sizeof would give twice as many and let the
        // scan leave the field.
        const std::pair<const char16*, std::size_t> wide[] = {{cw.name, 64}, {cw.vendor, 64}, {cw.version, 64}, {cw.sdkVersion, 64}};
        for (const auto& [text, units] : wide)
            if (!wellFormed(text, units, problem)) why.add("Unicode class info text: " + problem);
        if (std::string(c2.category) != "Audio Module Class") why.add("category " + std::string(c2.category));
        // rfind with position 0 can only match at the start, so this is a prefix test: "Fx" and
        // "Fx|Delay" pass, "Instrument|Fx" does not.
        if (std::string(c2.subCategories).rfind("Fx", 0) != 0) why.add("sub-categories " + std::string(c2.subCategories));
        if (c2.classFlags != 0) why.add("class flags " + std::to_string(c2.classFlags) + ": one object may not be split");
        if (fromUtf16(cw.name, 64) != c2.name || fromUtf16(cw.vendor, 64) != c2.vendor)
            why.add("Unicode and 8-bit class info differ");
        // With one class only index 0 exists, so the index just past it and a negative one must
        // both be refused.
        PClassInfo2 none;
        if (f3->getClassInfo2(1, &none) == kResultOk || f3->getClassInfo2(-1, &none) == kResultOk)
            why.add("class info for a class that does not exist");
        f3->release();
    }

    Instance fx;
    HostApplication host;
    std::string message;
    if (!createInstance(factory, fx, message) || fx.component->initialize(&host) != kResultOk) {
        why.add(message);
    } else {
        // Runs one index below and one above the three parameters. Those two have to be refused,
        // and the loop then skips the rest, since there is no description to look at.
        for (int32 i = -1; i <= 3; ++i) {
            ParameterInfo info;
            std::memset(&info, kMarker, sizeof info);
            const tresult answer = fx.controller->getParameterInfo(i, &info);
            if (i < 0 || i > 2) {
                if (answer == kResultOk) why.add("parameter info for index " + std::to_string(i));
                continue;
            }
            if (answer != kResultOk) why.add("no parameter info for index " + std::to_string(i));
            for (const char16* t : {info.title, info.shortTitle, info.units})
                if (!wellFormed(t, 128, problem)) why.add("parameter " + std::to_string(i) + " text: " + problem);
            // A step count of 0 means a continuous parameter in VST 3. The flags are compared as a
            // whole, so an additional flag fails as well as a missing one.
            if (info.stepCount != 0 || info.defaultNormalizedValue != 0.5 || info.flags != ParameterInfo::kCanAutomate)
                why.add("parameter " + std::to_string(i) + ": steps, default or flags");
            // Both ends, the middle and values close to the ends are turned into text and read
            // back. The value read need not equal v, only lie in 0..1.
            for (double v : {0.0, 0.03, 0.25, 0.5, 0.999, 1.0}) {
                String128 text;
                std::memset(text, kMarker, sizeof text);
                if (fx.controller->getParamStringByValue(info.id, v, text) != kResultOk ||
                    !wellFormed(text, 128, problem) || fromUtf16(text, 128).empty())
                    why.add("parameter " + std::to_string(i) + " text of " + std::to_string(v) + ": " + problem);
                // Starts out of range so that a call which answers kResultOk without writing a
                // value is caught.
                double back = -1.0;
                if (fx.controller->getParamValueByString(info.id, text, &back) != kResultOk || back < 0.0 || back > 1.0)
                    why.add("parameter " + std::to_string(i) + ": its text " + fromUtf16(text, 128) + " does not read back");
            }
        }
        // Asks for bus 0 in each direction; both have to be stereo.
        for (int32 dir : {kInput, kOutput}) {
            BusInfo bus;
            std::memset(&bus, kMarker, sizeof bus);
            if (fx.component->getBusInfo(kAudio, dir, 0, &bus) != kResultOk || bus.channelCount != 2 ||
                !wellFormed(bus.name, 128, problem))
                why.add("audio bus " + std::to_string(dir) + ": " + problem);
        }
        fx.component->terminate();
        if (fx.releaseAll() != 0) why.add("references left");
    }
    report.verdict("identity", why.list(), "factory, class, parameter and bus texts in marker-filled buffers");
}

// Random normalized values (random bits, NaN, infinities, out of range) through the
// controller and through queue points at random offsets, random ids, random text to read,
// random state streams: no crash, values stay in 0..1, a short stream changes nothing.
void checkFuzzVst3(IPluginFactory* factory, Report& report, ComponentHandler& handler) {
    Reasons why;
    Instance fx;
    HostApplication host;
    std::string message;
    if (!createInstance(factory, fx, message) || !startUp(fx, host, handler, kSample32, 44100.0, 64, message)) {
        report.fail("parameter fuzz", {message});
        return;
    }
    // The fixed seed repeats the same sequence in each run, so a reported step can be reproduced.
    // Adding or removing a draw anywhere below changes all the values after it.
    Noise noise(33);
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                               std::numeric_limits<double>::denorm_min(), -0.0, 1e300, -1.0, 2.0, 1.0000000001, 0.0, 1.0};
    // 0 to 2 are the real parameters and 3 is the first id past them; the others are far outside
    // the range.
    const ParamID ids[] = {0, 1, 2, 3, 0x7FFFFFFFu, kNoParamId};
    // Each kind of value comes up about a third of the time. The last one spreads evenly from -0.5
    // to 1.5: a draw of 0.25 gives 0 and one of 0.75 gives 1, so about half of these are in range.
    auto randomValue = [&]() {
        const uint64_t pick = noise.next64() % 3;
        if (pick == 0) {
            const uint64_t bits = noise.next64();
            double v;
            // Copying the bytes can give any double there is, including NaNs with unusual bits and
            // denormals.
            std::memcpy(&v, &bits, 8);
            return v;
        }
        if (pick == 1) return specials[noise.next64() % std::size(specials)];
        return (noise.uniform01() - 0.25) * 2.0;
    };
    // Processing off, switched off, set up for the sample size, switched on, processing on.
    auto switchSampleSize = [&](int32 sampleSize) {
        // VST 3 allows setup only while the component is inactive, hence the steps down and up
        // again. The rate and the 64-frame limit repeat those given to startUp, so only the sample
        // size changes.
        ProcessSetup setup{kRealtime, sampleSize, 64, 44100.0};
        fx.processor->setProcessing(0);
        fx.component->setActive(0);
        fx.processor->setupProcessing(&setup);
        fx.component->setActive(1);
        fx.processor->setProcessing(1);
    };
    std::size_t steps = 0;
    for (int step = 0; step < 3000; ++step) {
        const ParamID id = ids[noise.next64() % std::size(ids)];
        fx.controller->setParamNormalized(id, randomValue());
        ParamChanges changes;
        const int points = static_cast<int>(noise.next64() % 4);
        for (int p = 0; p < points; ++p) {
            ParamID qid = ids[noise.next64() % std::size(ids)];
            auto* queue = static_cast<ParamQueue*>(changes.addParameterData(&qid, nullptr));
            // Points are pushed straight into the queue, unsorted. Offsets run from -50 to 149
            // while a block has at most 64 frames, so some lie before its start and some past its
            // end.
            queue->points.push_back({static_cast<int32>(noise.next64() % 200) - 50, randomValue()});
        }
        const bool useDouble = (step & 1) != 0;
        if (useDouble) {
            // The answer to a null block is ignored; what matters is that the call returns and
            // that the instance still processes afterwards.
            fx.processor->process(nullptr);
            switchSampleSize(kSample64);
        }
        // 1 to 64 frames, so the length varies but stays within the maximum that was set up.
        const int32 frames = static_cast<int32>(1 + noise.next64() % 64);
        const bool finite = useDouble ? block<double>(fx.processor, frames, &changes) : block<float>(fx.processor, frames, &changes);
        for (ParamID p = 0; p < 3; ++p) {
            const double v = fx.controller->getParamNormalized(p);
            // Negated so that a stored NaN is reported as well.
            if (!(v >= 0.0 && v <= 1.0)) why.add("parameter " + std::to_string(p) + " holds " + std::to_string(v));
            String128 text;
            std::memset(text, kMarker, sizeof text);
            std::string problem;
            // The plug-in may refuse an odd value; only a text it claims to have written must be
            // terminated.
            if (fx.controller->getParamStringByValue(p, randomValue(), text) == kResultOk && !wellFormed(text, 128, problem))
                why.add("text: " + problem);
        }
        if (!finite) why.add("non-finite output at step " + std::to_string(step));
        // Random text to read back.
        std::vector<char16> junk(noise.next64() % 40 + 1);
        // The last unit is left for the terminator, so a length of 1 gives an empty text. A third
        // of the units can have any 16-bit value, including an early zero or half a surrogate
        // pair; the rest are 32 to 95, which covers digits and capitals.
        for (std::size_t k = 0; k + 1 < junk.size(); ++k)
            junk[k] = static_cast<char16>(noise.next64() % 3 == 0 ? noise.next64() : 32 + noise.next64() % 64);
        junk.back() = 0;
        double read = 0.75;
        if (fx.controller->getParamValueByString(id, junk.data(), &read) == kResultOk && !(read >= 0.0 && read <= 1.0))
            why.add("a text read as " + std::to_string(read));
        // Goes back to single precision, because the next, even step processes floats without
        // switching.
        if (useDouble) switchSampleSize(kSample32);
        ++steps;
    }
    std::size_t streams = 0;
    for (int step = 0; step < 500; ++step) {
        // 0 to 16 bytes, so lengths fall on both sides of the 12 that a state needs.
        std::vector<unsigned char> bytes(noise.next64() % 17);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(noise.next64());
        const std::vector<unsigned char> before = stateOf(fx);
        MemoryStream stream(bytes);
        stream.chunk = static_cast<int32>(noise.next64() % 5);
        // Odd steps load through the component and even ones through the controller, so both ways
        // in meet short and long streams.
        const tresult answer = (step & 1) ? fx.component->setState(&stream) : fx.controller->setComponentState(&stream);
        ++streams;
        // A short stream must be refused and must leave the state byte for byte as it was. From 12
        // bytes on it must be accepted, even when bytes are left over: one of 16 has 4 more than
        // needed.
        if (bytes.size() < 12) {
            if (answer == kResultOk) why.add("a stream of " + std::to_string(bytes.size()) + " bytes was taken");
            if (stateOf(fx) != before) why.add("a stream of " + std::to_string(bytes.size()) + " bytes changed the state");
            continue;
        }
        if (answer != kResultOk) why.add("a stream of " + std::to_string(bytes.size()) + " bytes was refused");
        for (ParamID p = 0; p < 3; ++p) {
            const double v = fx.controller->getParamNormalized(p);
            if (v < 0.0 || v > 1.0) why.add("a loaded value is " + std::to_string(v));
        }
    }
    shutDown(fx);
    if (fx.releaseAll() != 0) why.add("references left");
    report.verdict("parameter fuzz", why.list(),
                   std::to_string(steps) + " values (random bits, NaN, infinities, odd ids and offsets) through the "
                   "controller and the queues with a block after each, " + std::to_string(streams) + " random state streams");
}

}  // namespace

// Order matters here. Cold starts come first, while nothing holds the library; the entry then
// keeps it loaded for the record-based checks, and the reference counts are judged last, once
// those checks have given everything back. A soak skips the cold starts and returns without a
// report.
int validateVst3(const std::string& bundle, double soakSeconds, bool soakDouble, uint64_t soakSeed) {
    Report report;
    if (soakSeconds <= 0.0) checkColdStartsVst3(bundle, report);
    std::string why;
    VstPluginMainProc entry = vst3host::vst3AsVst2Entry(bundle, why);
    if (entry == nullptr) {
        std::cout << "FAIL load: " << why << std::endl;
        return 1;
    }
    if (soakSeconds > 0.0) return runSoak(entry, soakSeconds, soakDouble, soakSeed);

    Module module(bundle);
    if (!module.ok()) {
        std::cout << "FAIL load: " << module.error() << std::endl;
        return 1;
    }
    // This reference is separate from the one that the VST 2.4 entry holds, and it is released at
    // the very end.
    IPluginFactory* factory = module.factory();
    // Only the fuzz check uses this handler, so the edits and references counted below come from
    // that run.
    ComponentHandler handler;
    checkOpenCloseVst3(factory, report);
    checkIdentityVst3(factory, report);

    Context ctx{bundle, "", entry, report};
    checkProcessing(ctx);
    checkState(ctx);
    checkAutomation(ctx);
    checkFuzzVst3(factory, report, handler);
    checkThreads(ctx);
    checkAudioPathHeap(ctx);

    vst3host::unloadVst3AsVst2();  // gives back the record's factory reference
    Reasons calls;
    if (handler.edits != 0) calls.add(std::to_string(handler.edits) + " calls into the component handler");
    if (handler.references() != 1) calls.add("the component handler is still referenced");
    // Has to follow the unload above: while the record side still holds its reference, this count
    // could not reach zero.
    const uint32 left = factory->release();
    if (left != 0) calls.add("the factory's last release answered " + std::to_string(left));
    report.verdict("host callbacks", calls.list(), "no edits or restarts asked of the host; every reference given back");
    report.summary();
    // Skipped checks do not affect the exit code; a single failure does.
    return report.failed() == 0 ? 0 : 1;
}

}  // namespace halvenor::validate

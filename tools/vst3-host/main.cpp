// halvenor-vst3-host: loads a VST 3 bundle like a host and prints deterministic dumps, so that
// the builds (Windows x86-64, Windows i386 under wine, Linux) and the formats can be compared
// text for text.
//
//   halvenor-vst3-host info BUNDLE              factory, class, buses, parameters, texts
//   halvenor-vst3-host state-save BUNDLE S R D  sets the values through the queues, prints the state
//   halvenor-vst3-host state-restore BUNDLE HEX loads a state, prints values, state and texts
//   halvenor-vst3-host audio BUNDLE [--double] [--in-place] [--events] [--raw FILE]
//                                               the test hosts' fixed block plan (fixed_run.h),
//                                               with --events its changes inside blocks
//   halvenor-vst3-host audio --vst2 PLUGIN ...  the same run through a VST 2.4 file, cutting its
//                                               blocks where the changes fall
//   halvenor-vst3-host lifecycle BUNDLE         the host's order, odd orders, reference counts
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "check_input.h"
#include "check_list.h"
#include "fixed_run.h"
#include "fresh_thread.h"
#include "host_cli.h"
#include "host_dump.h"
#include "host_objects.h"
#include "msvcrt_rand.h"

using namespace halvenor::vst3host;
using namespace halvenor::support;

namespace {

// A factory of a loaded module, released when done.
struct FactoryRef {
    // Holds one counted reference: runLifecycle's counts show that each module.factory() call adds
    // one. A copy of this struct would release the same reference twice, so pass it by reference
    // or keep it local.
    IPluginFactory* factory = nullptr;
    explicit FactoryRef(const Module& module) : factory(module.factory()) {}
    ~FactoryRef() {
        if (factory != nullptr) factory->release();
    }
};

// A parameter flush: no audio, only the changes.
tresult flush(IAudioProcessor* processor, ParamChanges& changes, int32 sampleSize = kSample32) {
    // Zero-initialized, so the frame count, the bus counts and the bus pointers are all 0 or null
    // and the processor finds nothing but the queues to work on.
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = sampleSize;
    data.inputParameterChanges = &changes;
    return processor->process(&data);
}

// The value is normalized and is passed along as an argument, so asking for a text does not change
// the parameter. A refused conversion gives a fixed word, which keeps the dump's lines complete.
std::string paramText(IEditController* controller, ParamID id, double value) {
    String128 text{};
    if (controller->getParamStringByValue(id, value, text) != kResultOk) return "<error>";
    return fromUtf16(text, 128);
}

// Prints the factory's data first, then makes an instance that is initialized but neither set up
// nor activated. Answers 1 when the factory has no IPluginFactory3 or no instance can be made; the
// lines printed up to then remain.
int runInfo(const Module& module) {
    FactoryRef ref(module);
    IPluginFactory* factory = ref.factory;
    PFactoryInfo fi{};
    factory->getFactoryInfo(&fi);
    std::cout << "vendor " << fi.vendor << "\nurl " << fi.url << "\nemail " << fi.email << "\nflags " << fi.flags
              << "\nclasses " << factory->countClasses() << "\n";
    void* obj = nullptr;
    // A successful query adds a reference, which f3->release() gives back once the class data is
    // printed.
    if (factory->queryInterface(IPluginFactory3::iid.bytes, &obj) != kResultOk) {
        std::cout << "no IPluginFactory3\n";
        return 1;
    }
    auto* f3 = static_cast<IPluginFactory3*>(obj);
    PClassInfoW ci{};
    // Class 0 is read through both the UTF-16 and the 8-bit call, and both sets of texts are
    // printed, so a difference between them shows in the dump.
    f3->getClassInfoUnicode(0, &ci);
    PClassInfo2 c2{};
    f3->getClassInfo2(0, &c2);
    std::cout << "cid " << uidText(ci.cid) << "\ncardinality " << ci.cardinality << "\ncategory " << ci.category
              << "\nname " << fromUtf16(ci.name, 64) << "\nclassFlags " << ci.classFlags << "\nsubCategories "
              << ci.subCategories << "\nvendor " << fromUtf16(ci.vendor, 64) << "\nversion "
              << fromUtf16(ci.version, 64) << "\nsdkVersion " << fromUtf16(ci.sdkVersion, 64) << "\n"
              << "ascii " << c2.name << " " << c2.vendor << " " << c2.version << " " << c2.sdkVersion << "\n";
    f3->release();

    Instance fx;
    std::string message;
    if (!createInstance(factory, fx, message)) {
        std::cout << message << "\n";
        return 1;
    }
    // Declared after fx and therefore destroyed before it, so terminate() has to run while this
    // object still exists: the component may hold a reference to it from initialize().
    HostApplication host;
    fx.component->initialize(&host);
    for (int32 dir : {kInput, kOutput}) {
        std::cout << "audio buses " << dir << ": " << fx.component->getBusCount(kAudio, dir) << ", event buses "
                  << fx.component->getBusCount(kEvent, dir) << "\n";
        // Cleared for each direction, so a refused getBusInfo prints zeros and empty texts instead
        // of stack contents that would vary between runs.
        BusInfo bus{};
        fx.component->getBusInfo(kAudio, dir, 0, &bus);
        SpeakerArrangement arr = 0;
        fx.processor->getBusArrangement(dir, 0, &arr);
        std::cout << "bus " << dir << " channels " << bus.channelCount << " name " << fromUtf16(bus.name, 128)
                  << " type " << bus.busType << " flags " << bus.flags << " arrangement " << arr << "\n";
    }
    std::cout << "latency " << fx.processor->getLatencySamples() << "\ntail " << fx.processor->getTailSamples()
              << "\nsample32 " << fx.processor->canProcessSampleSize(kSample32) << "\nsample64 "
              << fx.processor->canProcessSampleSize(kSample64) << "\n";
    const int32 count = fx.controller->getParameterCount();
    std::cout << "parameters " << count << "\n";
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo pi{};
        fx.controller->getParameterInfo(i, &pi);
        // The id comes from the parameter's own record; i is just its position in the list. "now"
        // is the present value, while "text" is the display of the fixed value 0.5, whatever the
        // present value is.
        std::cout << "param " << pi.id << " " << fromUtf16(pi.title, 128) << " short " << fromUtf16(pi.shortTitle, 128)
                  << " units [" << fromUtf16(pi.units, 128) << "] steps " << pi.stepCount << " default "
                  << pi.defaultNormalizedValue << " unit " << pi.unitId << " flags " << pi.flags << " now "
                  << fx.controller->getParamNormalized(pi.id) << " text " << paramText(fx.controller, pi.id, 0.5)
                  << "\n";
    }
    // terminate() comes before the references are given back. The count printed next is 0 when
    // nothing else holds the object.
    fx.component->terminate();
    std::cout << "release " << fx.releaseAll() << "\n";
    return 0;
}

// An empty result means that getState was refused. The bytes are copied out of the stream, so they
// outlive it.
std::vector<unsigned char> stateOf(Instance& fx) {
    MemoryStream stream;
    if (fx.component->getState(&stream) != kResultOk) return {};
    return stream.data;
}

// Runs f(fx) on a fresh thread with an instance initialized with a host context, and terminates
// it afterwards; nothing when no instance could be made.
template <typename F>
void withInstance(const Module& module, F&& f) {
    // Everything from creation to release happens on this one thread. The callers read what f
    // wrote as soon as this function returns, so it relies on onFreshThread waiting for the thread
    // to end.
    onFreshThread([&] {
        // Declared before fx, so the instance is destroyed first and the factory reference goes
        // last.
        FactoryRef ref(module);
        Instance fx;
        std::string message;
        // f is not called here, so a caller's result code keeps the value it was set to
        // beforehand.
        if (!createInstance(ref.factory, fx, message)) return;
        HostApplication host;
        fx.component->initialize(&host);
        f(fx);
        fx.component->terminate();
    });
}

int runStateSave(const Module& module, const std::vector<double>& values) {
    // Stays 1 when withInstance cannot make an instance, because the lambda that would replace it
    // does not run.
    int rc = 1;
    withInstance(module, [&](Instance& fx) {
        ParamChanges changes;
        // The position in the list is the parameter id. Values past the third are ignored, and
        // with fewer than three the remaining parameters keep their initial values.
        for (std::size_t i = 0; i < values.size() && i < 3; ++i)
            changes.add(static_cast<ParamID>(i), 0, values[i]);
        // The values travel through process() with 0 frames, as a host's would, and not through
        // the controller. The state must be read after this call or it would hold the initial
        // values.
        flush(fx.processor, changes);
        const std::vector<unsigned char> state = stateOf(fx);
        rc = printState(state);
    });
    return rc;
}

int runStateRestore(const Module& module, const std::string& hex) {
    std::vector<unsigned char> bytes;
    // The text is parsed before any instance is made. The exit code is 2 for an unreadable
    // argument, 1 when no instance could be made and 0 once the result is printed, even if the
    // plug-in refused the state; that shows in the "answer" line.
    if (!readHexArgument(hex, bytes)) return 2;
    int rc = 1;
    withInstance(module, [&](Instance& fx) {
        MemoryStream stream(bytes);
        std::cout << "answer " << fx.component->setState(&stream) << "\n";
        // setState has moved the read position, so the stream is rewound to let the controller
        // read the same bytes from the start.
        stream.seek(0, kSeekSet, nullptr);
        std::cout << "controller " << fx.controller->setComponentState(&stream) << "\nvalues";
        // The values are narrowed to float and printed as bit patterns, so two builds agree here
        // only if they are equal to the last bit, which rounded decimals could hide.
        for (ParamID i = 0; i < 3; ++i)
            std::cout << " " << hex32(bitsOf(static_cast<float>(fx.controller->getParamNormalized(i))));
        // Read back from the component after the restore, so the dump shows what the plug-in made
        // of the bytes and not the argument itself.
        const std::vector<unsigned char> state = stateOf(fx);
        std::cout << "\nstate " << hexOf(state.data(), state.size()) << "\ndisplay";
        for (ParamID i = 0; i < 3; ++i)
            std::cout << " [" << paramText(fx.controller, i, fx.controller->getParamNormalized(i)) << "]";
        std::cout << "\n";
        rc = 0;
    });
    return rc;
}

// ---------------------------------------------------------------------------------------------
// The fixed run: support's host plan, as every test host renders it.

void addChanges(ParamChanges& queues, const std::vector<PlanChange>& changes) {
    // The plan's index serves as the parameter id and its frame as the offset inside the block.
    // Changes are queued in the order given; nothing is sorted here.
    for (const PlanChange& c : changes) queues.add(static_cast<ParamID>(c.index), static_cast<int32>(c.frame), c.value);
}

// The plan through the bundle: the values before a block and, with options.changes, the changes
// inside it go into the block's queues at their offsets.
template <typename Sample>
RunResult runVst3Plan(const Module& module, const RunOptions& options) {
    // Derived from the template argument so that the announced sample size and the buffers' real
    // type cannot differ: float has 4 bytes and gives kSample32, double has 8 and gives kSample64.
    constexpr int32 kSize = sizeof(Sample) == 8 ? kSample64 : kSample32;
    RunResult result;
    onFreshThread([&] {
        FactoryRef ref(module);
        Instance fx;
        HostApplication host;
        ComponentHandler handler;
        std::string message;
        // The || starts the instance up only after it was created. It begins at 44100 Hz with
        // blocks of up to 1024 frames, the same maximum that the rate step announces again.
        if (!createInstance(ref.factory, fx, message) || !startUp(fx, host, handler, kSize, 44100.0, 1024, message)) {
            std::cerr << message << "\n";
            return;
        }
        auto render = [&](const PlanBlock& block, Sample** in, Sample** out) {
            // Built anew for each block, so a value is delivered once and not repeated in the next
            // block. The values that precede the block are added first, then the changes inside
            // it.
            ParamChanges queues;
            switch (block.before) {
                case PlanStep::kNothing:
                    break;
                case PlanStep::kVoice:
                    addChanges(queues, voiceValues());
                    break;
                case PlanStep::kExtremes:
                    addChanges(queues, extremeValues());
                    break;
                // setupProcessing belongs to the inactive state, so the order is: stop processing,
                // deactivate, announce the new rate, activate, start again. Only the rate changes,
                // from 44100 to 96000; the sample size and the 1024-frame maximum stay.
                case PlanStep::kRate: {
                    fx.processor->setProcessing(0);
                    fx.component->setActive(0);
                    ProcessSetup setup{kRealtime, kSize, 1024, 96000.0};
                    fx.processor->setupProcessing(&setup);
                    fx.component->setActive(1);
                    fx.processor->setProcessing(1);
                    break;
                }
                // The component and the controller each read the whole state, as in
                // runStateRestore, hence the rewind between them. This happens before process(),
                // so the block already runs with the restored values.
                case PlanStep::kState: {
                    MemoryStream stream(planState());
                    fx.component->setState(&stream);
                    stream.seek(0, kSeekSet, nullptr);
                    fx.controller->setComponentState(&stream);
                    break;
                }
            }
            // Set by --events. Without it the block runs with just the values that precede it.
            if (options.changes) addChanges(queues, block.changes);
            StereoBlock<Sample> data(in, out, block.frames, &queues);
            data.data.processMode = kRealtime;
            // A block of 0 frames still reaches process(), so the values queued for it are
            // delivered and not dropped.
            if (block.frames == 0) {
                // A flush: the changes without buses.
                data.data.numInputs = data.data.numOutputs = 0;
                data.data.inputs = data.data.outputs = nullptr;
            }
            return fx.processor->process(&data.data) == kResultOk;
        };
        result = runPlan<Sample>(hostPlan(), options, render);
        // Must run while host and handler are alive, since the plug-in holds references to them
        // until then. The counts are read after the release; by runLifecycle's checks a complete
        // shutdown gives release 0, handler 1 and host 1.
        shutDown(fx);
        const uint32 last = fx.releaseAll();
        // The closing line differs between the formats by nature; it goes to stderr.
        std::cerr << "release " << last << " handler " << handler.references() << " host " << host.references() << "\n";
    });
    return result;
}

// Turns a run into the exit code: 1 when the run failed or its output could not be written,
// otherwise 0. A failed run prints no digests and writes no raw file.
int printRun(const RunResult& result, const std::string& rawPath) {
    if (!result.ok) {
        std::cerr << "the run failed\n";
        return 1;
    }
    return writeRun(result, rawPath) ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// The life cycle in the host's order and in odd orders, with every reference counted.

// Runs one stereo block of frames through the processor and answers whether the output is
// finite and was written.
template <typename Sample>
bool block(IAudioProcessor* processor, int32 frames, bool inPlace = false, ParamChanges* changes = nullptr) {
    // Each buffer is one sample longer than the block, as a guard against writing past the end:
    // for 512 frames, index 512 must stay as it is. Outputs start at -7, a marker for samples that
    // were not written; inputs start at 0.
    std::vector<Sample> l(static_cast<std::size_t>(frames) + 1), r(l.size()), ol(l.size(), Sample(-7)), or_(l.size(), Sample(-7));
    fillCheckInput(l.data(), r.data(), static_cast<std::size_t>(frames));
    Sample* ins[2] = {l.data(), r.data()};
    Sample* outs[2] = {ol.data(), or_.data()};
    StereoBlock<Sample> data(ins, inPlace ? ins : outs, frames, changes);
    // A host's transport information (the fixed run passes none).
    ProcessContext context{};
    context.state = 0x2 | 0x400;  // playing, tempo valid
    context.sampleRate = 48000.0;
    context.tempo = 120.0;
    data.data.processContext = &context;
    if (processor->process(&data.data) != kResultOk) return false;
    // In place the processor writes over the input buffers, so the result is looked for there.
    const std::vector<Sample>& a = inPlace ? l : ol;
    const std::vector<Sample>& b = inPlace ? r : or_;
    // The marker is looked for just when the outputs have buffers of their own; in place the
    // buffer held the input before the call, so there is no marker to find.
    for (int32 i = 0; i < frames; ++i)
        if (!std::isfinite(a[static_cast<std::size_t>(i)]) || !std::isfinite(b[static_cast<std::size_t>(i)]) ||
            (!inPlace && a[static_cast<std::size_t>(i)] == Sample(-7)))
            return false;
    // The guard sample must still have its starting value. For 300 frames in place that is l[300]
    // == 0; with separate outputs it is ol[300] == -7.
    return a[static_cast<std::size_t>(frames)] == (inPlace ? Sample(0) : Sample(-7));
}

// The factory and the host object are shared by the blocks below, while each block makes its own
// instance. Every block must therefore give back what it took, or the reference counts checked in
// later blocks and at the end are off.
int runLifecycle(const Module& module) {
    CheckList check;
    // The factory: every hand-out counted, every release answered down to 0.
    IPluginFactory* factory = module.factory();
    IPluginFactory* again = module.factory();
    check(factory != nullptr && factory == again, "GetPluginFactory hands out one factory");
    void* obj = nullptr;
    check(factory->queryInterface(IPluginFactory3::iid.bytes, &obj) == kResultOk && obj != nullptr,
          "the factory is an IPluginFactory3");
    auto* f3 = static_cast<IPluginFactory3*>(obj);
    HostApplication host;
    // A new HostApplication counts 1 for itself, so 1 after the call means that the factory added
    // nothing.
    check(f3->setHostContext(&host) == kResultOk && host.references() == 1, "setHostContext keeps no reference");
    // Three references are out on the one factory: factory, again and f3. The releases must answer
    // 2 and then 1, and && keeps them in that order. The reference left in factory serves the rest
    // of the function and goes in its last check.
    check(f3->release() == 2 && again->release() == 1, "factory releases count down");
    // A non-null dummy that is not dereferenced. It makes the null test below meaningful: the
    // failed call itself has to clear the pointer.
    obj = reinterpret_cast<void*>(1);
    check(factory->queryInterface(IComponent::iid.bytes, &obj) == kNoInterface && obj == nullptr,
          "the factory is no component");
    PClassInfo info{};
    check(factory->getClassInfo(0, &info) == kResultOk && factory->getClassInfo(1, &info) != kResultOk,
          "one class");
    // Read again because the refused call for index 1 was given the same record; info.cid is
    // needed intact for the createInstance calls below.
    factory->getClassInfo(0, &info);
    char wrong[16] = {1};
    obj = reinterpret_cast<void*>(1);
    check(factory->createInstance(wrong, IComponent::iid.bytes, &obj) != kResultOk && obj == nullptr,
          "createInstance of an unknown class fails");
    obj = reinterpret_cast<void*>(1);
    // Here the class id is right and only the interface is not offered, so the answer must be
    // kNoInterface in particular, with the pointer cleared.
    check(factory->createInstance(info.cid, kIConnectionPointIid.bytes, &obj) == kNoInterface && obj == nullptr,
          "createInstance with an interface the effect lacks fails");
    obj = nullptr;
    check(factory->createInstance(info.cid, FUnknown::iid.bytes, &obj) == kResultOk && obj != nullptr,
          "createInstance with the FUnknown id");
    // A failed check does not end the function, so the pointer is tested first. An answer of 0
    // shows that creation handed out exactly one reference.
    if (obj != nullptr) check(static_cast<FUnknown*>(obj)->release() == 0, "that instance goes with one release");

    // The host's order.
    {
        Instance fx;
        std::string message;
        check(createInstance(factory, fx, message), "component, processor and controller from one object");
        void* a = nullptr;
        void* b = nullptr;
        // The interface rules make FUnknown an object's identity: asking through the component or
        // the controller must give one address. Each successful query adds a reference, and
        // without the two releases below releaseAll() could not reach 0 at the end of the block.
        fx.component->queryInterface(FUnknown::iid.bytes, &a);
        fx.controller->queryInterface(FUnknown::iid.bytes, &b);
        check(a != nullptr && a == b, "FUnknown is the same pointer from every face");
        if (a != nullptr) static_cast<FUnknown*>(a)->release();
        if (b != nullptr) static_cast<FUnknown*>(b)->release();
        // Stays true only if each id is refused with kNoInterface and the pointer is cleared.
        // After the first mismatch && skips the remaining queries.
        bool none = true;
        for (const Uid& id : {kIConnectionPointIid, kIUnitInfoIid, kIMidiMappingIid, kIEditController2Iid}) {
            void* p = reinterpret_cast<void*>(1);
            none = none && fx.component->queryInterface(id.bytes, &p) == kNoInterface && p == nullptr;
        }
        check(none, "no connection point, units, MIDI mapping or second controller interface");
        char cid[16];
        // Filled with a non-zero byte, so that finding 16 zeros afterwards proves that the call
        // cleared the id as well as refusing it.
        std::memset(cid, 0x55, 16);
        const bool zero = fx.component->getControllerClassId(cid) != kResultOk &&
                          std::all_of(cid, cid + 16, [](char c) { return c == 0; });
        check(zero, "no separate controller class");
        ComponentHandler handler;
        check(startUp(fx, host, handler, kSample32, 48000.0, 512, message), "start-up in the host's order " + message);
        check(fx.component->initialize(&host) != kResultOk, "a second initialize is refused");
        check(fx.controller->createView("editor") == nullptr, "no editor");
        check(fx.processor->getLatencySamples() == 0, "latency 0");
        check(fx.processor->getTailSamples() > 0, "a tail");
        // Covers the announced maximum of 512, the shortest block with audio, and an odd length
        // with input and output sharing buffers.
        check(block<float>(fx.processor, 512) && block<float>(fx.processor, 1) && block<float>(fx.processor, 300, true),
              "32-bit blocks, in place too");
        // One reference is the handler's own and one is the controller's. When the other handler
        // is set, the first falls back to 1 and the new one rises to 2.
        check(handler.references() == 2, "the handler is held once");
        ComponentHandler other;
        fx.controller->setComponentHandler(&other);
        check(handler.references() == 1 && other.references() == 2, "a new handler replaces the old one");
        shutDown(fx);
        // Checked before releaseAll(), so it is the shutdown itself and not the object's
        // destruction that must give up the handler and the host.
        check(other.references() == 1 && host.references() == 1, "terminate lets go of the host's objects");
        check(fx.releaseAll() == 0, "the last release destroys the object");
    }

    // Odd orders real hosts use.
    {
        Instance fx;
        std::string message;
        createInstance(factory, fx, message);
        fx.component->setIoMode(kAdvanced);
        check(fx.component->initialize(nullptr) == kResultOk, "initialize without a context");
        check(block<float>(fx.processor, 64), "process before any setup or activation");
        // The reverse of the usual order, which activates first and then starts processing. No
        // setup has been made either, so the 64-bit block arrives without its sample size having
        // been announced.
        fx.processor->setProcessing(1);
        fx.component->setActive(1);
        check(block<double>(fx.processor, 128), "processing switched on before activation, 64-bit without setup");
        // Processing is deliberately left switched on. It is still on for the setup that follows,
        // which must be accepted all the same.
        fx.component->setActive(0);
        check(block<float>(fx.processor, 32), "deactivated while processing");
        ProcessSetup setup{kOffline, kSample64, 4096, 192000.0};
        check(fx.processor->setupProcessing(&setup) == kResultOk, "setup while processing, offline at 192000");
        fx.component->setActive(1);
        fx.component->setActive(1);
        // The setup announced at most 4096 frames, so the second block is 904 frames too long; it
        // must still be processed whole, without touching its guard sample.
        check(block<double>(fx.processor, 4096) && block<double>(fx.processor, 5000, true),
              "activated twice; a block longer than announced, in place");
        ProcessSetup bad{kRealtime, 2, 512, 44100.0};
        check(fx.processor->setupProcessing(&bad) != kResultOk && fx.processor->setupProcessing(nullptr) != kResultOk,
              "an unknown sample size and a null setup are refused");
        // Neither setProcessing(0) nor setActive(0) has been called, so terminate() has to cope
        // with a running instance.
        check(fx.component->terminate() == kResultOk, "terminate while active and processing");
        // The first initialize had no context; this one passes the host, so the count of 1 checked
        // below also shows that the second terminate() let go of it.
        check(fx.component->initialize(&host) == kResultOk, "initialize again after terminate");
        fx.component->terminate();
        check(fx.releaseAll() == 0 && host.references() == 1, "released without setActive(0): nothing left");
    }

    // Buses and sample sizes.
    {
        Instance fx;
        std::string message;
        createInstance(factory, fx, message);
        fx.component->initialize(&host);
        check(fx.component->getBusCount(kAudio, kInput) == 1 && fx.component->getBusCount(kAudio, kOutput) == 1 &&
                  fx.component->getBusCount(kEvent, kInput) == 0 && fx.component->getBusCount(kEvent, kOutput) == 0,
              "one audio bus each way, no event buses");
        BusInfo bus{};
        // The valid index range follows from the counts above: with one audio bus, index 1 is
        // already outside it, and with no event bus even index 0 is.
        check(fx.component->getBusInfo(kAudio, kOutput, 1, &bus) != kResultOk &&
                  fx.component->getBusInfo(kEvent, kInput, 0, &bus) != kResultOk,
              "no second bus, no event bus info");
        SpeakerArrangement mono = kMono, stereo = kStereo, surround = 0x3F;
        // Starts at 0, which is not the stereo value, so the comparison after the refusals shows
        // that getBusArrangement filled it in and that a refused request left the arrangement
        // alone.
        SpeakerArrangement arr = 0;
        check(fx.processor->setBusArrangements(&mono, 1, &mono, 1) == kResultFalse &&
                  fx.processor->setBusArrangements(&surround, 1, &surround, 1) == kResultFalse &&
                  fx.processor->setBusArrangements(&stereo, 1, &mono, 1) == kResultFalse &&
                  fx.processor->setBusArrangements(&stereo, 2, &stereo, 1) == kResultFalse &&
                  fx.processor->getBusArrangement(kOutput, 0, &arr) == kResultOk && arr == kStereo,
              "only stereo in and out is accepted; stereo stays");
        check(fx.processor->setBusArrangements(&stereo, 1, &stereo, 1) == kResultTrue, "stereo is accepted");
        check(fx.processor->canProcessSampleSize(kSample32) == kResultTrue &&
                  fx.processor->canProcessSampleSize(kSample64) == kResultTrue &&
                  fx.processor->canProcessSampleSize(2) == kResultFalse,
              "32 and 64 bits, nothing else");
        check(fx.component->activateBus(kEvent, kInput, 0, 1) != kResultOk &&
                  fx.component->activateBus(kAudio, kInput, 1, 1) != kResultOk,
              "no event bus or second bus to activate");

        // Blocks the processor must survive: no buses (a flush with audio frames), a mono bus,
        // null channel arrays, null data.
        ParamChanges changes;
        // 0.125 is a power of two and exact in float, so the value read back can be compared with
        // == after narrowing.
        changes.add(2, 0, 0.125);
        ProcessData data{};
        // 64 frames are announced while the bus counts stay 0, so the processor must take the
        // queued change without reaching for any buffers. The change has to be visible through the
        // controller right after the call.
        data.numSamples = 64;
        data.inputParameterChanges = &changes;
        check(fx.processor->process(&data) == kResultOk &&
                  static_cast<float>(fx.controller->getParamNormalized(2)) == 0.125f,
              "frames without buses apply the changes");
        float buffer[64] = {};
        float* one[1] = {buffer};
        AudioBusBuffers m{};
        m.numChannels = 1;
        m.channelBuffers32 = one;
        // One bus record serves as both input and output. Its single channel starts at zero and
        // must still read zero after a successful answer.
        data.numInputs = data.numOutputs = 1;
        data.inputs = data.outputs = &m;
        // Detached so that the remaining calls test the buses alone and do not send the change
        // again.
        data.inputParameterChanges = nullptr;
        check(fx.processor->process(&data) == kResultOk && buffer[0] == 0.0f, "a mono bus is not run");
        // Two channels are announced, but zero-initialization leaves the channel array pointer
        // null. The call must succeed without following it.
        AudioBusBuffers s{};
        s.numChannels = 2;
        data.inputs = data.outputs = &s;
        check(fx.processor->process(&data) == kResultOk, "null channel arrays");
        check(fx.processor->process(nullptr) != kResultOk, "null process data");
        fx.component->terminate();
        check(fx.releaseAll() == 0, "released");
    }

    // Drops the reference kept since the top of the function. An answer of 0 shows that the
    // factory references taken along the way were all given back.
    check(factory->release() == 0 && host.references() == 1, "the factory's last release; nothing held");
    return check.finish();
}

}  // namespace

// The exit code is 2 when the bundle cannot be loaded and otherwise that of the chosen command.
// CLI11_PARSE returns from main by itself on a usage error or a help request.
int main(int argc, char** argv) {
    CLI::App app{"Loads a Halvenor VST 3 bundle like a host and prints deterministic dumps"};
    prepareHostApp(app);
    HostCommands commands;
    addHostCommands(app, commands,
                    {"bundle", "factory, class, buses, parameters", "state-save",
                     "set the values through the queues, print the state", "state-restore",
                     "load a hex state, print the result"});
    // A reference to the shared field, so the audio and lifecycle commands store their path in the
    // same place as the commands made by addHostCommands, and one Module construction serves them
    // all.
    std::string& bundle = commands.file;
    std::string vst2;

    RunOptions options;
    std::string rawPath;
    auto* audio = app.add_subcommand("audio", "the test hosts' fixed block plan; digests");
    // Not marked as required, unlike lifecycle's, because --vst2 takes its place.
    audio->add_option("bundle", bundle, "the VST 3 bundle (or nothing with --vst2)");
    audio->add_option("--vst2", vst2, "run a VST 2.4 plug-in file instead, cutting its blocks at the changes");
    audio->add_flag("--double", options.useDouble, "64-bit samples");
    audio->add_flag("--in-place", options.inPlace, "pass the input buffers as outputs");
    audio->add_flag("--events", options.changes, "parameter changes inside blocks, at their offsets");
    audio->add_option("--raw", rawPath, "also write the raw interleaved output samples here");

    auto* lifecycle = app.add_subcommand("lifecycle", "host order, odd orders, reference counts");
    lifecycle->add_option("bundle", bundle)->required();

    CLI11_PARSE(app, argc, argv);
    halvenor::support::setMsvcrtRandMode(commands.msvcrtRand);

    // Handled before the Module is made, since this run has no bundle to load. If both paths are
    // given, the VST 2.4 file is the one that runs.
    if (*audio && !vst2.empty()) {
        const RunResult result = runVst2File(vst2, options);
        // effClose's answer, like the VST 3 run's closing line, goes to stderr.
        if (result.ok) std::cerr << "close " << result.closeAnswer << "\n";
        return printRun(result, rawPath);
    }

    // Lives until main returns, so it outlasts the factory references and instances that the
    // commands create from it.
    Module module(bundle);
    if (!module.ok()) {
        std::cerr << module.error() << "\n";
        return 2;
    }
    if (*commands.info) return runInfo(module);
    if (*commands.save) return runStateSave(module, commands.values);
    if (*commands.restore) return runStateRestore(module, commands.hex);
    if (*audio)
        return printRun(options.useDouble ? runVst3Plan<double>(module, options) : runVst3Plan<float>(module, options),
                        rawPath);
    if (*lifecycle) return runLifecycle(module);
    return 2;
}

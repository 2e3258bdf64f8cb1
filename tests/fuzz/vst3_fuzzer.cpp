// libFuzzer target for the VST 3 adapter: the input bytes are read as a sequence of host calls
// (set-up with any rate, sample size and block size, activation and processing switched in any
// order, process calls with parameter queues and buses of any shape, component and controller
// state through streams that cut, fail, lie or never end, the controller's parameter calls,
// the bus and arrangement queries, release and create again) and replayed against the object
// the module's factory makes, reached through GetPluginFactory as a host reaches it. The queues
// come in any number, with repeated, unknown and huge ids, point counts that overstate what a
// queue gives, points it refuses, offsets out of order, negative or past the block, and values
// such as NaN, infinities and 1e300.
//
// Every block handed to the plug-in is a heap block of exactly its size (a channel of its
// frames, an array of its channel count, a string of its 128 units), so AddressSanitizer
// catches a read or write past it. It traps when a call answers a result that is not one of the
// interface's, when a text lacks its zero within 128 units, when a state save to a
// stream that takes every byte is not 12 bytes answered kResultOk, when save or load answers
// kResultOk through a stream that failed or lied, and when a load of 12 bytes of values within
// 0..1 from an honest stream fails. Built with HALVENOR_FUZZ_REQUIRE_FINITE, it also traps when a known
// parameter's normalized value is NaN or outside 0..1, and when an object that was only ever fed
// samples within -1..1 gives a non-finite sample.
//
// Input layout: one byte chooses the call, the bytes after it give its arguments (see the cases
// below and make-corpus.py); when the input runs out, every further read is 0.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "vst3_effect.h"
#include "vst3_interfaces.h"

extern "C" halvenor::vst3::IPluginFactory* HALVENOR_VST3_API GetPluginFactory();

namespace {

using namespace halvenor::vst3;
using halvenor::fuzz::finding;
using halvenor::fuzz::Input;
using halvenor::fuzz::readStreamBytes;

#ifdef HALVENOR_FUZZ_REQUIRE_FINITE
constexpr bool kRequireFinite = true;
#else
constexpr bool kRequireFinite = false;
#endif

volatile unsigned char gSink;

// The host's objects live on the stack of one call: reference counting is kept but nothing is
// freed by it. A count that goes below its start is a finding.
template <class Face>
class HostObject : public Face {
public:
    tresult HALVENOR_VST3_API queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        if (FUnknown::iid.matches(iid) || Face::iid.matches(iid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 HALVENOR_VST3_API addRef() override { return ++references; }
    uint32 HALVENOR_VST3_API release() override {
        if (references == 0) finding();
        return --references;
    }
    uint32 references = 1;
};

// ---- parameter queues -----------------------------------------------------------------------

struct Point {
    int32 offset;
    double value;
    bool refused;  // getPoint answers kResultFalse
};

class Queue final : public HostObject<IParamValueQueue> {
public:
    ParamID HALVENOR_VST3_API getParameterId() override { return id; }
    int32 HALVENOR_VST3_API getPointCount() override { return claimed; }
    tresult HALVENOR_VST3_API getPoint(int32 index, int32* sampleOffset, ParamValue* value) override {
        if (index < 0 || index >= static_cast<int32>(points.size()) || points[index].refused) return kResultFalse;
        if (sampleOffset == nullptr || value == nullptr) finding();
        *sampleOffset = points[index].offset;
        *value = points[index].value;
        return kResultTrue;
    }
    tresult HALVENOR_VST3_API addPoint(int32, ParamValue, int32*) override { return kResultFalse; }

    ParamID id = 0;
    int32 claimed = 0;
    std::vector<Point> points;
};

class Changes final : public HostObject<IParameterChanges> {
public:
    int32 HALVENOR_VST3_API getParameterCount() override { return claimed; }
    IParamValueQueue* HALVENOR_VST3_API getParameterData(int32 index) override {
        if (index < 0 || index >= static_cast<int32>(queues.size())) return nullptr;
        return queues[index].get();
    }
    IParamValueQueue* HALVENOR_VST3_API addParameterData(const ParamID* id, int32* index) override {
        // The output side: the plug-in writes no changes, but a queue is handed out if asked.
        if (id == nullptr || index == nullptr) return nullptr;
        added.emplace_back(new Queue);
        added.back()->id = *id;
        *index = static_cast<int32>(added.size() - 1);
        return added.back().get();
    }

    int32 claimed = 0;
    std::vector<std::unique_ptr<Queue>> queues;  // null entries: getParameterData answers null
    std::vector<std::unique_ptr<Queue>> added;
};

// The queues of one block: their number, ids, point counts, points, offsets and values.
void makeChanges(Input& in, int32 frames, Changes& changes) {
    const uint8_t shape = in.u8();
    const int32 count = shape % 24;  // more than the 16 queues the adapter reads, now and then
    for (int32 q = 0; q < count; ++q) {
        const uint8_t pick = in.u8();
        if (pick >= 250) {
            changes.queues.emplace_back();  // a gap
            continue;
        }
        std::unique_ptr<Queue> queue(new Queue);
        queue->id = pick < 200 ? pick % 3 : pick < 220 ? 3 : pick < 235 ? kNoParamId : in.u32();
        const uint8_t pointShape = in.u8();
        const int32 points = pointShape % 12;
        int32 offset = 0;
        for (int32 p = 0; p < points; ++p) {
            const uint8_t timing = in.u8();
            // In order, anywhere, before the previous one, negative, past the block, or any value
            // (steps wrap around the 32-bit range).
            if (timing < 120)
                offset = static_cast<int32>(static_cast<uint32>(offset) + timing % 16u);
            else if (timing < 170)
                offset = frames <= 0 ? 0 : in.u16() % frames;
            else if (timing < 200)
                offset = static_cast<int32>(static_cast<uint32>(offset) - timing % 16u);
            else if (timing < 215)
                offset = -1 - timing % 4;
            else if (timing < 240)
                offset = frames + timing % 4;
            else
                offset = static_cast<int32>(in.u32());
            queue->points.push_back({offset, in.anyDouble(), (pointShape & 0x80) != 0 && p % 3 == 2});
        }
        // Mostly the true count; sometimes more than the queue gives, or a negative count.
        queue->claimed = (pointShape & 0x70) == 0x70 ? points + 3 : (pointShape & 0x70) == 0x60 ? -points : points;
        changes.queues.push_back(std::move(queue));
    }
    changes.claimed = (shape & 0xE0) == 0xE0 ? count + 2 : count;
}

// ---- streams --------------------------------------------------------------------------------

// How a stream behaves: it moves at most `chunk` bytes a call, fails (kResultFalse) or moves
// nothing at byte `stopAt`, or answers more bytes than it was asked for.
struct StreamPlan {
    enum Kind : uint8_t { kHonest, kFails, kMovesNothing, kOverstates, kNoCount } kind = kHonest;
    int32 chunk = 0;  // 0: any amount
    int32 stopAt = 0;

    static StreamPlan read(Input& in) {
        StreamPlan plan;
        const uint8_t k = in.u8();
        plan.kind = k < 160 ? kHonest : k < 190 ? kFails : k < 210 ? kMovesNothing : k < 235 ? kOverstates : kNoCount;
        plan.chunk = in.u8() % 8;
        plan.stopAt = in.u8() % 16;
        return plan;
    }
};

class Stream final : public HostObject<IBStream> {
public:
    tresult HALVENOR_VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (++calls > 1000) finding();  // a load that never ends
        if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) finding();
        int64_t left = endless ? INT32_MAX : static_cast<int64_t>(bytes.size()) - at;
        int32 n = 0;
        const tresult answer = move(numBytes, static_cast<int32>(left < numBytes ? left : numBytes), &n);
        auto* to = static_cast<unsigned char*>(buffer);
        for (int32 i = 0; i < n && answer == kResultOk && !lied; ++i)
            to[i] = bytes.empty() ? 0 : bytes[static_cast<std::size_t>(at + i) % bytes.size()];
        if (answer == kResultOk && !lied) at += n;
        answerCount(numBytesRead, n, numBytes);
        return answer;
    }
    tresult HALVENOR_VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (++calls > 1000) finding();  // a save that never ends
        if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) finding();
        int32 n = 0;
        const tresult answer = move(numBytes, numBytes, &n);
        const auto* from = static_cast<const unsigned char*>(buffer);
        if (answer == kResultOk && !lied) {
            bytes.insert(bytes.end(), from, from + n);
            at += n;
        }
        answerCount(numBytesWritten, n, numBytes);
        return answer;
    }
    tresult HALVENOR_VST3_API seek(int64, int32, int64* result) override {
        if (result != nullptr) *result = at;
        return kResultFalse;
    }
    tresult HALVENOR_VST3_API tell(int64* pos) override {
        if (pos == nullptr) return kInvalidArgument;
        *pos = at;
        return kResultOk;
    }

    // Whether the plug-in may have seen a failure or a lie.
    bool failedOrLied() const { return failed || lied || movedNothing; }

    StreamPlan plan;
    std::vector<unsigned char> bytes;
    bool endless = false;
    int64_t at = 0;
    unsigned calls = 0;
    bool failed = false;
    bool lied = false;
    bool movedNothing = false;

private:
    // The count a call answers: what moved, more than was asked, or (kNoCount) nothing at all.
    void answerCount(int32* count, int32 moved, int32 asked) const {
        if (count == nullptr || plan.kind == StreamPlan::kNoCount) return;
        *count = plan.kind == StreamPlan::kOverstates && moved > 0 ? asked + 1 : moved;
    }
    // One call's outcome for `asked` bytes of which `available` are there.
    tresult move(int32 asked, int32 available, int32* n) {
        int32 amount = plan.chunk == 0 || plan.chunk > available ? available : plan.chunk;
        if ((plan.kind == StreamPlan::kFails || plan.kind == StreamPlan::kMovesNothing) && at + amount > plan.stopAt) {
            if (at >= plan.stopAt) {
                *n = 0;
                if (plan.kind == StreamPlan::kFails) {
                    failed = true;
                    return kResultFalse;
                }
                movedNothing = true;
                return kResultOk;
            }
            amount = static_cast<int32>(plan.stopAt - at);
        }
        *n = amount;
        if (amount == 0 && asked > 0) movedNothing = true;
        if (plan.kind == StreamPlan::kOverstates && amount > 0) lied = true;
        if (plan.kind == StreamPlan::kNoCount && amount > 0) lied = true;  // moved, but told no count
        return kResultOk;
    }
};

// ---- buffers --------------------------------------------------------------------------------

template <typename Sample>
struct Bus {
    std::vector<std::unique_ptr<Sample[]>> data;
    std::unique_ptr<Sample*[]> pointers;

    Sample** make(int32 count, std::size_t frames) {
        if (count <= 0) return nullptr;
        pointers.reset(new Sample*[count]);
        for (int32 c = 0; c < count; ++c) {
            data.emplace_back(new Sample[frames == 0 ? 1 : frames]());
            pointers[c] = data.back().get();
        }
        return pointers.get();
    }
};

template <typename Sample>
bool allFinite(Sample* const* channels, int32 count, std::size_t frames) {
    for (int32 c = 0; c < count; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            if (!std::isfinite(channels[c][i])) return false;
    return true;
}

// One of the interface's results (a call may refuse with any of them, in any state).
bool knownResult(tresult r) {
    for (tresult a : {kResultOk, kResultFalse, kInvalidArgument, kNotImplemented, kInternalError, kNotInitialized,
                      kOutOfMemory})
        if (r == a) return true;
    return false;
}

class Handler final : public HostObject<IComponentHandler> {
public:
    tresult HALVENOR_VST3_API beginEdit(ParamID) override { return kResultOk; }
    tresult HALVENOR_VST3_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult HALVENOR_VST3_API endEdit(ParamID) override { return kResultOk; }
    tresult HALVENOR_VST3_API restartComponent(int32) override { return kResultOk; }
};

// ---- the session ----------------------------------------------------------------------------

struct Session {
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    Handler handler;
    // The sample size of the last set-up the object accepted.
    int32 setupSize = kSample32;
    // Only samples within -1..1 went in since the object was made.
    bool bounded = true;

    void open() {
        IPluginFactory* factory = GetPluginFactory();
        if (factory == nullptr) finding();
        void* obj = nullptr;
        if (factory->createInstance(kClassId.bytes, IComponent::iid.bytes, &obj) != kResultOk || obj == nullptr)
            finding();
        factory->release();
        component = static_cast<IComponent*>(obj);
        if (component->queryInterface(IAudioProcessor::iid.bytes, reinterpret_cast<void**>(&processor)) != kResultOk ||
            component->queryInterface(IEditController::iid.bytes, reinterpret_cast<void**>(&controller)) != kResultOk)
            finding();
        if (component->initialize(nullptr) != kResultOk) finding();
        setupSize = kSample32;
        bounded = true;
    }
    void close() {
        if (component == nullptr) return;
        component->terminate();
        controller->release();
        processor->release();
        if (component->release() != 0) finding();
        component = nullptr;
        if (handler.references != 1) finding();  // terminate gives the handler back
    }

    // Every known parameter's normalized value is a number in 0..1.
    void checkValues() {
        if (!kRequireFinite) return;
        for (ParamID id = 0; id < 3; ++id) {
            const double v = controller->getParamNormalized(id);
            if (!(v >= 0.0 && v <= 1.0)) finding();
        }
    }

    void setup(Input& in) {
        ProcessSetup setup{};
        const uint8_t pick = in.u8();
        setup.processMode = pick % 3;
        setup.symbolicSampleSize = pick < 240 ? (pick >> 2) & 1 : static_cast<int32>(in.u32());
        setup.maxSamplesPerBlock = (pick & 0x08) != 0 ? static_cast<int32>(in.u32()) : 512;
        setup.sampleRate = in.anyDouble();
        const tresult r = processor->setupProcessing((pick & 0xF0) == 0xF0 && pick < 240 ? nullptr : &setup);
        if (!knownResult(r)) finding();
        if (r == kResultOk) setupSize = setup.symbolicSampleSize;
    }

    void process(Input& in, std::size_t& frameBudget) {
        const uint8_t shape = in.u8();
        const uint16_t asked = in.u16();
        int32 frames = static_cast<int32>(std::min<std::size_t>(asked % 600, frameBudget));
        std::size_t allocated = static_cast<std::size_t>(frames);
        // Now and then a negative count, for which the buffers hold one frame only.
        if ((shape & 0xF0) == 0xF0) {
            frames = -1 - asked % 4;
            allocated = 1;
        }
        frameBudget -= allocated;
        // Mostly the set-up's sample size; sometimes the other one or any value.
        const uint8_t sizePick = in.u8();
        const int32 sampleSize = sizePick < 200 ? setupSize : sizePick < 240 ? 1 - setupSize : static_cast<int32>(in.u32());
        const bool doubles = sampleSize == kSample64;
        const uint8_t layout = in.u8();
        const int32 inputCount = layout % 8 < 6 ? 1 : layout % 8 == 6 ? 0 : 2;
        const int32 outputCount = layout / 8 % 8 < 6 ? 1 : layout / 8 % 8 == 6 ? 0 : 2;
        const int32 channelCount = layout >= 0xE0 ? (layout & 3) == 2 ? 3 : layout & 3 : 2;
        const bool inPlace = (shape & 0x08) != 0;
        const uint8_t signal = in.u8();
        uint32_t noise = in.u32() | 1u;

        Bus<float> f[4];
        Bus<double> d[4];
        AudioBusBuffers buses[4] = {};
        bool signalBounded = true;
        for (int32 b = 0; b < inputCount; ++b) {
            buses[b].numChannels = channelCount;
            if (doubles) {
                buses[b].channelBuffers64 = d[b].make(channelCount, allocated);
                for (int32 c = 0; c < channelCount; ++c)
                    signalBounded &= halvenor::fuzz::fillSignal(buses[b].channelBuffers64[c], allocated, signal, noise);
            } else {
                buses[b].channelBuffers32 = f[b].make(channelCount, allocated);
                for (int32 c = 0; c < channelCount; ++c)
                    signalBounded &= halvenor::fuzz::fillSignal(buses[b].channelBuffers32[c], allocated, signal, noise);
            }
        }
        for (int32 b = 0; b < outputCount; ++b) {
            AudioBusBuffers& out = buses[2 + b];
            out.numChannels = channelCount;
            out.silenceFlags = ~uint64{0};
            if (inPlace && b < inputCount)
                out.channelBuffers32 = buses[b].channelBuffers32;  // the union: either size
            else if (doubles)
                out.channelBuffers64 = d[2 + b].make(channelCount, allocated);
            else
                out.channelBuffers32 = f[2 + b].make(channelCount, allocated);
        }
        // Now and then a bus's channel array is missing.
        if ((layout & 0x40) != 0 && (layout & 0x80) == 0) buses[(shape >> 4) & 1 ? 2 : 0].channelBuffers32 = nullptr;

        Changes inChanges;
        makeChanges(in, frames, inChanges);
        Changes outChanges;
        ProcessContext context{};
        context.sampleRate = 44100.0;
        context.tempo = 120.0;

        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = sampleSize;
        data.numSamples = frames;
        data.numInputs = inputCount;
        data.numOutputs = outputCount;
        data.inputs = inputCount == 0 && (shape & 0x01) != 0 ? nullptr : buses;
        data.outputs = outputCount == 0 && (shape & 0x01) != 0 ? nullptr : buses + 2;
        data.inputParameterChanges = (shape & 0x06) == 0x06 ? nullptr : &inChanges;
        data.outputParameterChanges = (shape & 0x02) != 0 ? &outChanges : nullptr;
        data.processContext = (shape & 0x04) != 0 ? &context : nullptr;

        const tresult r = processor->process((shape & 0xF0) == 0xE0 && (asked & 1) != 0 ? nullptr : &data);
        if (!knownResult(r)) finding();
        bounded = bounded && signalBounded;
        if (kRequireFinite && bounded && frames > 0) {
            for (int32 b = 0; b < outputCount; ++b) {
                const AudioBusBuffers& out = buses[2 + b];
                if (out.channelBuffers32 == nullptr) continue;
                if (doubles ? !allFinite(out.channelBuffers64, channelCount, allocated)
                            : !allFinite(out.channelBuffers32, channelCount, allocated))
                    finding();
            }
        }
        if (inChanges.references != 1 || outChanges.references != 1) finding();  // nothing kept
        checkValues();
    }

    // A stream from the input: its plan and, for loading, its bytes.
    static void makeStream(Input& in, Stream& stream) {
        stream.plan = StreamPlan::read(in);
        stream.endless = readStreamBytes(in, stream.bytes);
    }

    void load(Input& in) {
        Stream stream;
        makeStream(in, stream);
        const uint8_t face = in.u8();
        IBStream* argument = face >= 240 ? nullptr : &stream;
        tresult r;
        switch (face % 3) {
            case 0: r = component->setState(argument); break;
            case 1: r = controller->setComponentState(argument); break;
            default:
                // The controller's own state: nothing is read, anything is accepted.
                r = controller->setState(argument);
                if (r != kResultOk || stream.at != 0) finding();
                checkValues();
                return;
        }
        if (!knownResult(r)) finding();
        if (argument == nullptr) {
            if (r == kResultOk) finding();
        } else {
            if (r == kResultOk && (stream.failedOrLied() || stream.at < 12)) finding();
            if (r != kResultOk && !stream.failedOrLied() && (stream.endless || stream.bytes.size() >= 12) &&
                halvenor::fuzz::plainState(stream.bytes))
                finding();
        }
        if (stream.references != 1) finding();
        checkValues();
    }

    void save(Input& in) {
        Stream stream;
        makeStream(in, stream);
        stream.bytes.clear();
        const uint8_t face = in.u8();
        IBStream* argument = face >= 240 ? nullptr : &stream;
        if (face % 2 == 1) {
            if (controller->getState(argument) != kResultOk || !stream.bytes.empty()) finding();
            return;
        }
        const tresult r = component->getState(argument);
        if (!knownResult(r)) finding();
        if (argument == nullptr) {
            if (r == kResultOk) finding();
        } else {
            if (r == kResultOk && (stream.failedOrLied() || stream.bytes.size() != 12)) finding();
            if (r != kResultOk && !stream.failedOrLied()) finding();
        }
        if (stream.references != 1) finding();
    }

    static ParamID paramId(Input& in) {
        const uint8_t pick = in.u8();
        return pick < 200 ? pick % 5 : pick < 230 ? kNoParamId : in.u32();
    }

    void controllerCalls(Input& in) {
        const uint8_t pick = in.u8();
        const ParamID id = paramId(in);
        switch (pick % 7) {
            case 0: {
                const tresult r = controller->setParamNormalized(id, in.anyDouble());
                if (!knownResult(r)) finding();
                checkValues();
                break;
            }
            case 1: {
                std::unique_ptr<char16[]> text(new char16[128]);
                for (int i = 0; i < 128; ++i) text[i] = u'x';
                const tresult r = controller->getParamStringByValue(id, in.anyDouble(), (pick & 0x80) != 0 ? nullptr : text.get());
                if (r == kResultOk) {
                    int end = 0;
                    while (end < 128 && text[end] != 0) ++end;
                    if (end == 128 || id >= 3) finding();
                }
                break;
            }
            case 2: {
                // A string of 128 units, terminated somewhere or (now and then) nowhere within
                // them: the plug-in may read the 128 units and no more.
                std::unique_ptr<char16[]> text(new char16[128]);
                const std::size_t length = in.u8() % 130;
                for (std::size_t i = 0; i < 128; ++i) {
                    const uint8_t c = in.u8();
                    text[i] = i < length ? static_cast<char16>(c < 240 ? 1 + c % 127 : 0x80 + c) : 0;
                }
                std::unique_ptr<double> value(new double(-7.0));
                const tresult r = controller->getParamValueByString(id, text.get(), value.get());
                if (r == kResultOk && (id >= 3 || !(*value >= 0.0 && *value <= 1.0))) finding();
                break;
            }
            case 3: {
                std::unique_ptr<ParameterInfo> info(new ParameterInfo);
                const auto index = static_cast<int32>(id);
                const tresult r = controller->getParameterInfo(index, (pick & 0x80) != 0 ? nullptr : info.get());
                if ((r == kResultOk) != (index >= 0 && index < 3 && (pick & 0x80) == 0)) finding();
                break;
            }
            case 4: {
                const double v = in.anyDouble();
                gSink = static_cast<unsigned char>(controller->normalizedParamToPlain(id, v) ==
                                                   controller->plainParamToNormalized(id, v));
                gSink = static_cast<unsigned char>(controller->getParamNormalized(id) > 0.5);
                break;
            }
            case 5:
                controller->setComponentHandler((pick & 0x80) != 0 ? nullptr : &handler);
                break;
            default:
                if (controller->createView("editor") != nullptr) finding();
                if (controller->getParameterCount() != 3) finding();
                break;
        }
    }

    void componentCalls(Input& in) {
        const uint8_t pick = in.u8();
        const auto type = static_cast<int32>(in.u8() % 3);
        const auto dir = static_cast<int32>(in.u8() % 3);
        const auto index = static_cast<int32>(in.u8() % 3) - 1;
        switch (pick % 8) {
            case 0: {
                std::unique_ptr<BusInfo> bus(new BusInfo);
                component->getBusInfo(type, dir, index, (pick & 0x80) != 0 ? nullptr : bus.get());
                gSink = static_cast<unsigned char>(component->getBusCount(type, dir));
                break;
            }
            case 1:
                component->activateBus(type, dir, index, pick & 1);
                break;
            case 2: {
                const int32 ins = static_cast<int32>(in.u8() % 3);
                const int32 outs = static_cast<int32>(in.u8() % 3);
                std::unique_ptr<SpeakerArrangement[]> a(new SpeakerArrangement[ins == 0 ? 1 : ins]);
                std::unique_ptr<SpeakerArrangement[]> b(new SpeakerArrangement[outs == 0 ? 1 : outs]);
                for (int32 i = 0; i < ins; ++i) a[i] = in.u8() < 200 ? kStereo : in.u64();
                for (int32 i = 0; i < outs; ++i) b[i] = in.u8() < 200 ? kStereo : in.u64();
                processor->setBusArrangements(ins == 0 ? nullptr : a.get(), ins, outs == 0 ? nullptr : b.get(), outs);
                break;
            }
            case 3: {
                std::unique_ptr<SpeakerArrangement> a(new SpeakerArrangement);
                processor->getBusArrangement(dir, index, (pick & 0x80) != 0 ? nullptr : a.get());
                break;
            }
            case 4:
                gSink = static_cast<unsigned char>(processor->getTailSamples());
                if (processor->getLatencySamples() != 0) finding();
                break;
            case 5:
                component->setIoMode(static_cast<int32>(in.u8()) - 1);
                processor->canProcessSampleSize(static_cast<int32>(in.u8()) - 1);
                break;
            case 6: {
                std::unique_ptr<char[]> cid(new char[16]);
                component->getControllerClassId((pick & 0x80) != 0 ? nullptr : cid.get());
                RoutingInfo a{}, b{};
                component->getRoutingInfo(&a, &b);
                break;
            }
            default: {
                // Interfaces asked for by any id.
                char iid[16];
                for (char& c : iid) c = static_cast<char>(in.u8());
                void* obj = nullptr;
                const tresult r = component->queryInterface(iid, &obj);
                if ((r == kResultOk) != (obj != nullptr)) finding();
                if (obj != nullptr) static_cast<FUnknown*>(obj)->release();
                break;
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    Session session;
    session.open();
    std::size_t frameBudget = 8192;
    for (int step = 0; step < 300 && !in.done(); ++step) {
        switch (in.u8() % 12) {
            case 0: session.setup(in); break;
            case 1: session.component->setActive(in.u8() & 1); break;
            case 2: session.processor->setProcessing(in.u8() & 1); break;
            case 3:
            case 4: session.process(in, frameBudget); break;
            case 5: session.load(in); break;
            case 6: session.save(in); break;
            case 7:
            case 8: session.controllerCalls(in); break;
            case 9: session.componentCalls(in); break;
            case 10:
                // initialize twice, terminate and initialize again
                if ((in.u8() & 1) != 0) {
                    session.component->terminate();
                    session.component->initialize(nullptr);
                } else if (session.component->initialize(nullptr) == kResultOk) {
                    finding();  // already initialized
                }
                break;
            default:
                session.close();
                session.open();
                break;
        }
    }
    session.close();
    return 0;
}

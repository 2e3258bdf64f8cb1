#include "vst3_effect.h"

#include <cstring>

#include "description.h"
#include "float_environment.h"
#include "instance_storage.h"
#include "narrow.h"
#include "rules.h"
#include "tail.h"
#include "utf16.h"

// Every entry that computes with floats (rates, values, texts, state, tail, queue points,
// blocks) runs under the default floating-point mode and gives the host's mode back on return.
namespace halvenor::vst3 {

namespace {

bool knownParameter(ParamID id) { return id < static_cast<ParamID>(kNumParameters); }

// All count bytes through a stream's read or write, which may move fewer at a time:
// move(at, wanted, &moved) is one call. False when a call fails or answers a count of
// nothing or of more than was asked.
template <class Move>
bool moveAll(unsigned char* bytes, int32 count, Move&& move) {
    int32 done = 0;
    while (done < count) {
        int32 moved = 0;
        if (move(bytes + done, count - done, &moved) != kResultOk) return false;
        if (moved <= 0 || moved > count - done) return false;
        done += moved;
    }
    return true;
}

// The merged view of the host's queues that the effect's block entry reads: every point of
// every queue of Select, Reso and Depth, in time order (at equal offsets, in queue order).
// Queues of other ids are skipped. Nothing is copied: each queue is read point by point.
class QueueMerge final : public ParameterChanges {
public:
    explicit QueueMerge(IParameterChanges* changes) {
        const int32 count = changes == nullptr ? 0 : changes->getParameterCount();
        for (int32 i = 0; i < count && used < kMaxQueues; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr) continue;
            const ParamID id = queue->getParameterId();
            if (!knownParameter(id)) continue;
            Cursor& c = cursor[used];
            c = Cursor{};
            c.queue = queue;
            c.index = static_cast<int32_t>(id);
            c.count = queue->getPointCount();
            c.next = 0;
            if (c.count <= 0) continue;
            ++used;
            fetch(c);
        }
    }

    bool next(ParameterChange& change) override {
        Cursor* best = nullptr;
        for (int i = 0; i < used; ++i) {
            Cursor& c = cursor[i];
            if (!c.pending) continue;
            if (best == nullptr || c.offset < best->offset) best = &c;
        }
        if (best == nullptr) return false;
        change.frame = static_cast<uint32_t>(best->offset);  // never negative (fetch)
        change.index = best->index;
        change.value = best->value;
        best->last = best->value;
        best->hasLast = true;
        fetch(*best);
        return true;
    }

    // The value each parameter ended at in this block (false for parameters without points).
    bool lastValue(int32_t index, float* value) const {
        bool found = false;
        for (int i = 0; i < used; ++i)
            if (cursor[i].index == index && cursor[i].hasLast) {
                *value = cursor[i].last;
                found = true;
            }
        return found;
    }

private:
    struct Cursor {
        IParamValueQueue* queue;
        int32_t index;
        int32 count;
        int32 next;
        bool pending;
        bool hasOffset;
        int32 offset;
        float value;
        float last;
        bool hasLast;
    };

    // Reads the cursor's next usable point; points the host cannot give or whose value is NaN
    // are skipped. Offsets never go back in time: an earlier one than the previous is taken as
    // the previous.
    void fetch(Cursor& c) {
        c.pending = false;
        while (c.next < c.count) {
            int32 offset = 0;
            double value = 0.0;
            const int32 index = c.next++;
            if (c.queue->getPoint(index, &offset, &value) != kResultTrue) continue;
            float stored = 0.0f;
            if (!incomingToFloat(value, &stored)) continue;
            if (offset < 0) offset = 0;
            if (c.hasOffset && offset < c.offset) offset = c.offset;
            c.offset = offset;
            c.hasOffset = true;
            c.value = stored;
            c.pending = true;
            return;
        }
    }

    static constexpr int kMaxQueues = 16;
    // Only the first `used` entries are ever read, each filled in before; left uninitialised
    // so that a block does not pay for clearing them.
    Cursor cursor[kMaxQueues];
    int used = 0;
};

}  // namespace

// A host may keep hundreds of instances: the whole object stays small.
static_assert(sizeof(Vst3Effect) <= 64 * 1024, "a VST 3 instance stays within 64 KiB");

Vst3Effect* Vst3Effect::create() noexcept { return createInstance<Vst3Effect>(); }

Vst3Effect::Vst3Effect() noexcept
    : references(1), controllerValue{}, stateValue{}, processing(false), sampleSize(kSample32), effect() {
    publishValues();
}

Vst3Effect::~Vst3Effect() {
    if (handler != nullptr) handler->release();
}

void Vst3Effect::publishValues() {
    for (int32_t i = 0; i < kNumParameters; ++i) {
        const float value = effect.parameter(i);
        noteValue(i, static_cast<double>(value), value);
    }
}

void Vst3Effect::noteValue(int32_t index, double value, float stored) {
    controllerValue[index].store(value, std::memory_order_relaxed);
    stateValue[index].store(stored, std::memory_order_relaxed);
}

tresult Vst3Effect::queryInterface(const char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    void* face = nullptr;
    if (FUnknown::iid.matches(iid) || IPluginBase::iid.matches(iid) || IComponent::iid.matches(iid))
        face = static_cast<IComponent*>(this);
    else if (IAudioProcessor::iid.matches(iid))
        face = static_cast<IAudioProcessor*>(this);
    else if (IEditController::iid.matches(iid))
        face = static_cast<IEditController*>(this);
    else if (IProcessContextRequirements::iid.matches(iid))
        face = static_cast<IProcessContextRequirements*>(this);
    *obj = face;
    if (face == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 Vst3Effect::addRef() { return references.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Vst3Effect::release() {
    const uint32 left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) destroyInstance(this);
    return left;
}

tresult Vst3Effect::initialize(FUnknown* /*context*/) {
    if (initialized) return kResultFalse;
    initialized = true;
    return kResultOk;
}

tresult Vst3Effect::terminate() {
    if (handler != nullptr) {
        handler->release();
        handler = nullptr;
    }
    initialized = false;
    return kResultOk;
}

// One object serves as controller: there is no separate controller class to name.
tresult Vst3Effect::getControllerClassId(char* classId) {
    if (classId != nullptr) std::memset(classId, 0, 16);
    return kResultFalse;
}

tresult Vst3Effect::setIoMode(int32 mode) {
    return mode == kSimple || mode == kAdvanced || mode == kOfflineProcessing ? kResultOk : kInvalidArgument;
}

int32 Vst3Effect::getBusCount(int32 type, int32 dir) {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult Vst3Effect::getBusInfo(int32 type, int32 dir, int32 index, BusInfo* bus) {
    if (bus == nullptr || type != kAudio || (dir != kInput && dir != kOutput) || index != 0)
        return kInvalidArgument;
    const MainBus& main = dir == kInput ? kInputBus : kOutputBus;
    std::memset(bus, 0, sizeof(BusInfo));
    bus->mediaType = kAudio;
    bus->direction = dir;
    bus->channelCount = main.channels;
    toUtf16(main.name, bus->name, 128);
    bus->busType = kMain;
    bus->flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult Vst3Effect::getRoutingInfo(RoutingInfo* /*inInfo*/, RoutingInfo* /*outInfo*/) { return kNotImplemented; }

// Both audio buses may be switched on and off; the effect runs whenever it gets both.
tresult Vst3Effect::activateBus(int32 type, int32 dir, int32 index, TBool /*state*/) {
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0 ? kResultOk : kInvalidArgument;
}

// Each activation starts from a cleared engine (see Effect::activate); processing may be
// switched on and off in any order around it.
tresult Vst3Effect::setActive(TBool state) {
    if (state != 0)
        effect.activate();
    else
        effect.deactivate();
    return kResultOk;
}

tresult Vst3Effect::loadState(IBStream* state) {
    const DefaultFloatEnvironment environment;
    if (state == nullptr) return kInvalidArgument;
    unsigned char bytes[kStateSize];
    if (!moveAll(bytes, kStateSize, [&](unsigned char* at, int32 wanted, int32* got) { return state->read(at, wanted, got); }))
        return kResultFalse;
    if (!effect.restoreState(bytes, sizeof bytes)) return kResultFalse;
    publishValues();
    return kResultOk;
}

tresult Vst3Effect::setComponentStateBytes(IBStream* state) { return loadState(state); }

tresult Vst3Effect::getComponentStateBytes(IBStream* state) {
    const DefaultFloatEnvironment environment;
    if (state == nullptr) return kInvalidArgument;
    ParameterValues values{};
    for (int32_t i = 0; i < kNumParameters; ++i) values.value[i] = stateValue[i].load(std::memory_order_relaxed);
    unsigned char bytes[kStateSize];
    encodeState(values, bytes);
    if (!moveAll(bytes, kStateSize,
                 [&](unsigned char* at, int32 wanted, int32* wrote) { return state->write(at, wanted, wrote); }))
        return kResultFalse;
    return kResultOk;
}

tresult Vst3Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) {
    if (numIns == 1 && numOuts == 1 && inputs != nullptr && outputs != nullptr && inputs[0] == kStereo &&
        outputs[0] == kStereo)
        return kResultTrue;
    return kResultFalse;  // stereo in and out stays
}

tresult Vst3Effect::getBusArrangement(int32 dir, int32 index, SpeakerArrangement* arr) {
    if (arr == nullptr || (dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    *arr = kStereo;
    return kResultOk;
}

tresult Vst3Effect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 Vst3Effect::getLatencySamples() { return 0; }

tresult Vst3Effect::setupProcessing(ProcessSetup* setup) {
    const DefaultFloatEnvironment environment;
    if (setup == nullptr) return kInvalidArgument;
    if (setup->symbolicSampleSize != kSample32 && setup->symbolicSampleSize != kSample64) return kResultFalse;
    // The effect keeps its rate as a float: a rate rateToFloat does not take is refused.
    float rate = 0.0f;
    if (!rateToFloat(setup->sampleRate, &rate)) return kResultFalse;
    sampleSize.store(setup->symbolicSampleSize, std::memory_order_relaxed);
    effect.setSampleRate(rate);
    return kResultOk;
}

tresult Vst3Effect::setProcessing(TBool state) {
    processing.store(state != 0, std::memory_order_relaxed);
    return kResultOk;
}

tresult Vst3Effect::process(ProcessData* data) {
    const DefaultFloatEnvironment environment;
    if (data == nullptr) return kInvalidArgument;
    QueueMerge changes(data->inputParameterChanges);
    const bool doubles = data->symbolicSampleSize == kSample64;
    const AudioBusBuffers* in = data->numInputs > 0 ? data->inputs : nullptr;
    const AudioBusBuffers* out = data->numOutputs > 0 ? data->outputs : nullptr;
    // Only a stereo pair in and out is run; anything else (a parameter flush, a missing bus)
    // runs a block of 0 frames, which still applies the changes.
    const bool audio = data->numSamples > 0 && in != nullptr && out != nullptr && in->numChannels == 2 &&
                       out->numChannels == 2 &&
                       (doubles ? in->channelBuffers64 != nullptr && out->channelBuffers64 != nullptr
                                : in->channelBuffers32 != nullptr && out->channelBuffers32 != nullptr);
    const int32 frames = audio ? data->numSamples : 0;
    if (doubles)
        effect.process(audio ? in->channelBuffers64 : nullptr, audio ? out->channelBuffers64 : nullptr, frames,
                       changes);
    else
        effect.process(audio ? in->channelBuffers32 : nullptr, audio ? out->channelBuffers32 : nullptr, frames,
                       changes);
    if (audio) data->outputs[0].silenceFlags = 0;
    for (int32_t i = 0; i < kNumParameters; ++i) {
        float value = 0.0f;
        if (changes.lastValue(i, &value)) noteValue(i, static_cast<double>(value), value);
    }
    return kResultOk;
}

uint32 Vst3Effect::getTailSamples() {
    const DefaultFloatEnvironment environment;
    return tailFrames(effect.values(), effect.sampleRate());
}

tresult Vst3Effect::setComponentState(IBStream* state) { return loadState(state); }

tresult Vst3Effect::setControllerStateBytes(IBStream* /*state*/) { return kResultOk; }

tresult Vst3Effect::getControllerStateBytes(IBStream* /*state*/) { return kResultOk; }

int32 Vst3Effect::getParameterCount() { return kNumParameters; }

tresult Vst3Effect::getParameterInfo(int32 paramIndex, ParameterInfo* info) {
    const DefaultFloatEnvironment environment;
    const halvenor::ParameterInfo* row = halvenor::parameterInfo(paramIndex);
    if (info == nullptr || row == nullptr) return kInvalidArgument;
    std::memset(info, 0, sizeof(ParameterInfo));
    info->id = static_cast<ParamID>(row->index);
    toUtf16(row->name, info->title, 128);
    toUtf16(row->name, info->shortTitle, 128);
    toUtf16(row->label, info->units, 128);
    info->stepCount = row->stepCount;
    info->defaultNormalizedValue = static_cast<double>(row->defaultValue);
    info->unitId = kRootUnitId;
    info->flags = row->automatable ? ParameterInfo::kCanAutomate : ParameterInfo::kNoFlags;
    return kResultOk;
}

tresult Vst3Effect::getParamStringByValue(ParamID id, ParamValue valueNormalized, char16* string) {
    const DefaultFloatEnvironment environment;
    if (string == nullptr || !knownParameter(id)) return kInvalidArgument;
    char text[128];
    if (!valueText(static_cast<int32_t>(id), valueNormalized, text, sizeof text)) return kInvalidArgument;
    toUtf16(text, string, 128);
    return kResultOk;
}

tresult Vst3Effect::getParamValueByString(ParamID id, char16* string, ParamValue* valueNormalized) {
    const DefaultFloatEnvironment environment;
    if (string == nullptr || valueNormalized == nullptr || !knownParameter(id)) return kInvalidArgument;
    char text[128];
    if (!fromUtf16(string, text, sizeof text)) return kResultFalse;
    double value = 0.0;
    if (!valueFromText(static_cast<int32_t>(id), text, &value)) return kResultFalse;
    *valueNormalized = value;
    return kResultOk;
}

// Plain values are the normalized ones: every parameter runs from 0 to 1.
ParamValue Vst3Effect::normalizedParamToPlain(ParamID /*id*/, ParamValue valueNormalized) { return valueNormalized; }

ParamValue Vst3Effect::plainParamToNormalized(ParamID /*id*/, ParamValue plainValue) { return plainValue; }

ParamValue Vst3Effect::getParamNormalized(ParamID id) {
    if (!knownParameter(id)) return 0.0;
    return controllerValue[id].load(std::memory_order_relaxed);
}

// While blocks run, the host brings the value to the processor in its queues (at the right
// sample); otherwise the processor takes it up at once.
tresult Vst3Effect::setParamNormalized(ParamID id, ParamValue value) {
    const DefaultFloatEnvironment environment;
    double limited = 0.0;
    if (!knownParameter(id) || !limitIncoming(value, &limited)) return kInvalidArgument;
    const float stored = static_cast<float>(limited);
    noteValue(static_cast<int32_t>(id), limited, stored);
    if (!processing.load(std::memory_order_relaxed)) effect.setParameter(static_cast<int32_t>(id), stored);
    return kResultOk;
}

tresult Vst3Effect::setComponentHandler(IComponentHandler* newHandler) {
    if (newHandler == handler) return kResultOk;
    if (newHandler != nullptr) newHandler->addRef();
    if (handler != nullptr) handler->release();
    handler = newHandler;
    return kResultOk;
}

// No editor.
void* Vst3Effect::createView(FIDString /*name*/) { return nullptr; }

// Needs no timing information; a null context is fine.
uint32 Vst3Effect::getProcessContextRequirements() { return 0; }

}  // namespace halvenor::vst3

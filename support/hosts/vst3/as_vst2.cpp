/*
 * Puts VST 3 instances behind VST 2.4 records. Loading a bundle fills gFactory, from which entry
 * builds a Record around one instance; the record's address travels in the effect's object field,
 * and the callbacks get it back through recordOf. Parameter values go to the controller at once
 * and wait in pending until the next block carries them to the processor. The sample rate and
 * block size are merely stored when set and reach the instance at the next start.
 */
#include "as_vst2.h"

#include <cstring>
#include <memory>
#include <new>

namespace halvenor::vst3host {

namespace {

// Keeps the binary loaded for as long as gFactory, a reference held here, and the instances run
// code inside it.
std::unique_ptr<Module> gModule;
IPluginFactory* gFactory = nullptr;

// All that stands behind one effect. The AEffect handed to the host is a member, so it lives
// exactly as long as the record.
struct Record {
    AEffect effect{};
    Instance fx;
    HostApplication host;
    ComponentHandler handler;
    ParamChanges pending;
    ParamChanges none;  // what a block without new values gets: an empty list
    // Set by setParameter and cleared by the block that hands pending over.
    bool changed = false;
    float rate = 44100.0f;
    int32 maxBlock = 1024;
    int32 sampleSize = kSample32;
    bool on = false;
    // The host gets a pointer into these bytes, so they stay here until the next effGetChunk or
    // the close.
    std::vector<unsigned char> chunk;
    // The values as the host last set or loaded them, which the displays show (the
    // controller's own may move on while blocks run on another thread).
    double shown[3] = {0.5, 0.5, 0.5};
    // Reads back what the controller holds after a state load, so the displays follow the loaded
    // values.
    void takeValues() {
        for (ParamID id = 0; id < 3; ++id) shown[id] = fx.controller->getParamNormalized(id);
    }

    // The setup has to come before setActive, since VST 3 takes a new rate, block size or sample
    // size only while inactive.
    void start() {
        ProcessSetup setup{kRealtime, sampleSize, maxBlock, static_cast<double>(rate)};
        fx.processor->setupProcessing(&setup);
        fx.component->setActive(1);
        fx.processor->setProcessing(1);
        on = true;
    }
    // Undoes start in reverse order; does nothing when already off.
    void stop() {
        if (!on) return;
        fx.processor->setProcessing(0);
        fx.component->setActive(0);
        on = false;
    }

    template <typename Sample>
    void process(Sample** inputs, Sample** outputs, VstInt32 frames) {
        constexpr int32 size = sizeof(Sample) == 8 ? kSample64 : kSample32;
        // Records begin at 32 bits, so a first double block while on stops the instance, sets
        // kSample64 and starts it again; later double blocks skip this.
        if (size != sampleSize) {
            // A VST 3 host sets the sample size up before activation: switch over.
            const bool wasOn = on;
            // stop() clears on, which is why wasOn is read first.
            stop();
            sampleSize = size;
            if (wasOn) start();
        }
        StereoBlock<Sample> block(inputs, outputs, frames, changed ? &pending : &none);
        block.data.processMode = kRealtime;
        // With no channel arrays the block has no buses, but the process call still delivers the
        // waiting parameter values.
        if (inputs == nullptr || outputs == nullptr) block.data.numInputs = block.data.numOutputs = 0;
        fx.processor->process(&block.data);
        if (changed) {
            // The queues stay allocated for the next values; only their points go.
            for (auto& queue : pending.queues) queue->points.clear();
            changed = false;
        }
    }
};

Record* recordOf(AEffect* effect) { return static_cast<Record*>(effect->object); }

VstIntPtr VSTCALLBACK dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    Record* r = recordOf(effect);
    switch (opcode) {
        // The faces are released before the delete because members are destroyed in reverse order:
        // host and handler would otherwise be gone by the time fx lets go of the plug-in.
        case effClose:
            r->stop();
            shutDown(r->fx);
            r->fx.releaseAll();
            delete r;
            return 1;
        case effSetSampleRate:
            r->rate = opt;
            return 0;
        case effSetBlockSize:
            r->maxBlock = static_cast<int32>(value);
            return 0;
        case effMainsChanged:
            // Stopping first makes a second switch-on pick up a rate or block size stored since
            // the last start.
            if (value != 0) {
                r->stop();
                r->start();
            } else {
                r->stop();
            }
            return 0;
        case effGetChunk: {
            MemoryStream stream;
            stream.data.reserve(64);
            if (r->fx.component->getState(&stream) != kResultOk || ptr == nullptr) return 0;
            // The stream ends with this case, so the bytes are copied to the record before their
            // address is given out.
            r->chunk = stream.data;
            *static_cast<void**>(ptr) = r->chunk.data();
            return static_cast<VstIntPtr>(r->chunk.size());
        }
        case effGetParamName:
        case effGetParamLabel:
        case effGetParamDisplay: {
            // The texts as a VST 3 host shows them, cut to the record's 8 characters.
            if (ptr == nullptr) return 0;
            std::string text;
            if (opcode == effGetParamDisplay) {
                String128 shown{};
                // The index is checked here because it also selects an element of shown; for names
                // and labels a bad index is left to getParameterInfo, and a refusal gives an empty
                // text.
                if (index >= 0 && index < 3 &&
                    r->fx.controller->getParamStringByValue(static_cast<ParamID>(index), r->shown[index], shown) == kResultOk)
                    text = fromUtf16(shown, 128);
            } else {
                ParameterInfo info{};
                if (r->fx.controller->getParameterInfo(index, &info) == kResultOk)
                    text = fromUtf16(opcode == effGetParamName ? info.title : info.units, 128);
            }
            char* out = static_cast<char*>(ptr);
            std::size_t i = 0;
            // "Gain" writes 4 letters and then 5 zeros; a text of 8 or more characters writes 8
            // and one zero.
            for (; i < text.size() && i < kVstMaxParamStrLen; ++i) out[i] = text[i];
            for (; i <= kVstMaxParamStrLen; ++i) out[i] = '\0';  // 9 bytes, as the record's texts
            return 0;
        }
        case effSetChunk: {
            if (ptr == nullptr || value <= 0) return 0;
            // A loaded state replaces the values set since the last block.
            for (auto& queue : r->pending.queues) queue->points.clear();
            const auto* bytes = static_cast<const unsigned char*>(ptr);
            MemoryStream stream(std::vector<unsigned char>(bytes, bytes + value));
            r->fx.component->setState(&stream);
            // Reading moved the position, so it goes back for the controller to read the same
            // bytes from the start.
            stream.position = 0;
            r->fx.controller->setComponentState(&stream);
            r->takeValues();
            return 0;
        }
        default:
            return 0;
    }
}

void VSTCALLBACK processReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 frames) {
    recordOf(effect)->process(inputs, outputs, frames);
}

void VSTCALLBACK processDoubleReplacing(AEffect* effect, double** inputs, double** outputs, VstInt32 frames) {
    recordOf(effect)->process(inputs, outputs, frames);
}

// The controller and the processor are told separately: the controller now, the processor through
// the queue of the next block. What shown keeps is the controller's answer, not the value passed
// in.
void VSTCALLBACK setParameter(AEffect* effect, VstInt32 index, float value) {
    Record* r = recordOf(effect);
    r->fx.controller->setParamNormalized(static_cast<ParamID>(index), static_cast<double>(value));
    if (index >= 0 && index < 3) r->shown[index] = r->fx.controller->getParamNormalized(static_cast<ParamID>(index));
    if (index >= 0 && index < 3) {
        // With the offset fixed at 0, a later value replaces an earlier one: 0.2 and then 0.7
        // before a block leave the single point 0.7.
        r->pending.add(static_cast<ParamID>(index), 0, static_cast<double>(value));
        r->changed = true;
    }
}

float VSTCALLBACK getParameter(AEffect* effect, VstInt32 index) {
    return static_cast<float>(recordOf(effect)->fx.controller->getParamNormalized(static_cast<ParamID>(index)));
}

// Makes one record, or answers null when no bundle is loaded or when allocation, creation or
// start-up fails. The rate and block size given to startUp equal the record's defaults.
AEffect* VSTCALLBACK entry(audioMasterCallback) {
    if (gFactory == nullptr) return nullptr;
    auto* r = new (std::nothrow) Record();
    if (r == nullptr) return nullptr;
    std::string message;
    if (!createInstance(gFactory, r->fx, message) ||
        !startUp(r->fx, r->host, r->handler, kSample32, 44100.0, 1024, message)) {
        delete r;
        return nullptr;
    }
    // Held in the host's order up to setup; activation waits for the record's switch.
    r->fx.processor->setProcessing(0);
    r->fx.component->setActive(0);
    // Creating the three queues now lets setParameter find them by id later instead of allocating
    // them between blocks.
    for (ParamID id = 0; id < 3; ++id) r->pending.addParameterData(&id, nullptr);
    AEffect& e = r->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numParams = r->fx.controller->getParameterCount();
    e.numInputs = e.numOutputs = 2;
    e.flags = effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanDoubleReplacing;
    e.object = r;
    e.processReplacing = processReplacing;
    e.processDoubleReplacing = processDoubleReplacing;
    // Points into the record, so it is valid until effClose deletes it.
    return &e;
}

}  // namespace

// Looks at the text alone, not at the disk. "/x/Fx.vst3/" passes once its trailing slash is
// dropped; a bare ".vst3" fails, as a name must come before the ending.
bool isVst3Bundle(const std::string& path) {
    std::string p = path;
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return p.size() > 5 && p.compare(p.size() - 5, 5, ".vst3") == 0;
}

// The globals are set only after the module loaded, so a failed call can be repeated. While a
// factory is held, the bundle argument is not looked at.
VstPluginMainProc vst3AsVst2Entry(const std::string& bundle, std::string& why) {
    if (gFactory == nullptr) {
        auto module = std::make_unique<Module>(bundle);
        if (!module->ok()) {
            why = module->error();
            return nullptr;
        }
        gFactory = module->factory();
        gModule = std::move(module);
    }
    return entry;
}

void unloadVst3AsVst2() {
    // The factory's code lies in the module, so its reference goes before the module is unloaded.
    if (gFactory != nullptr) gFactory->release();
    gFactory = nullptr;
    gModule.reset();
}

}  // namespace halvenor::vst3host

// The VST 3 face of the effect: one object that is the component, the audio processor and the
// edit controller at once (the host finds the controller by asking the component for it). It
// only translates the host's calls into the format-neutral Effect.
#pragma once

#include <atomic>

#include "description.h"
#include "effect.h"
#include "instance_storage.h"
#include "vst3_interfaces.h"

namespace halvenor::vst3 {

// The class id hosts store in their projects, in the platform's byte order.
constexpr Uid kClassId =
    Uid::of(kVst3ClassIdWords[0], kVst3ClassIdWords[1], kVst3ClassIdWords[2], kVst3ClassIdWords[3]);

// IComponent and IEditController both have setState and getState with the same signature, so
// one function in a class deriving from both would serve both faces. These two layers give each
// face's pair its own name.
class ComponentFace : public IComponent {
public:
    tresult HALVENOR_VST3_API setState(IBStream* state) final { return setComponentStateBytes(state); }
    tresult HALVENOR_VST3_API getState(IBStream* state) final { return getComponentStateBytes(state); }
    virtual tresult setComponentStateBytes(IBStream* state) = 0;
    virtual tresult getComponentStateBytes(IBStream* state) = 0;

protected:
    ~ComponentFace() = default;
};

class ControllerFace : public IEditController {
public:
    tresult HALVENOR_VST3_API setState(IBStream* state) final { return setControllerStateBytes(state); }
    tresult HALVENOR_VST3_API getState(IBStream* state) final { return getControllerStateBytes(state); }
    virtual tresult setControllerStateBytes(IBStream* state) = 0;
    virtual tresult getControllerStateBytes(IBStream* state) = 0;

protected:
    ~ControllerFace() = default;
};

class Vst3Effect final : public ComponentFace,
                         public IAudioProcessor,
                         public ControllerFace,
                         public IProcessContextRequirements {
public:
    // A new object with one reference, owned by the caller; null when memory is short.
    static Vst3Effect* create() noexcept;

    // FUnknown (one count for every face).
    tresult HALVENOR_VST3_API queryInterface(const char* iid, void** obj) override;
    uint32 HALVENOR_VST3_API addRef() override;
    uint32 HALVENOR_VST3_API release() override;

    // IPluginBase (shared by the component and the controller: called once for the object).
    tresult HALVENOR_VST3_API initialize(FUnknown* context) override;
    tresult HALVENOR_VST3_API terminate() override;

    // IComponent.
    tresult HALVENOR_VST3_API getControllerClassId(char* classId) override;
    tresult HALVENOR_VST3_API setIoMode(int32 mode) override;
    int32 HALVENOR_VST3_API getBusCount(int32 type, int32 dir) override;
    tresult HALVENOR_VST3_API getBusInfo(int32 type, int32 dir, int32 index, BusInfo* bus) override;
    tresult HALVENOR_VST3_API getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) override;
    tresult HALVENOR_VST3_API activateBus(int32 type, int32 dir, int32 index, TBool state) override;
    tresult HALVENOR_VST3_API setActive(TBool state) override;
    // The 12 state bytes.
    tresult setComponentStateBytes(IBStream* state) override;
    tresult getComponentStateBytes(IBStream* state) override;

    // IAudioProcessor.
    tresult HALVENOR_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) override;
    tresult HALVENOR_VST3_API getBusArrangement(int32 dir, int32 index, SpeakerArrangement* arr) override;
    tresult HALVENOR_VST3_API canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 HALVENOR_VST3_API getLatencySamples() override;
    tresult HALVENOR_VST3_API setupProcessing(ProcessSetup* setup) override;
    tresult HALVENOR_VST3_API setProcessing(TBool state) override;
    tresult HALVENOR_VST3_API process(ProcessData* data) override;
    uint32 HALVENOR_VST3_API getTailSamples() override;

    // IEditController.
    tresult HALVENOR_VST3_API setComponentState(IBStream* state) override;
    // The controller has no state of its own: nothing is written, and anything is accepted.
    tresult setControllerStateBytes(IBStream* state) override;
    tresult getControllerStateBytes(IBStream* state) override;
    int32 HALVENOR_VST3_API getParameterCount() override;
    tresult HALVENOR_VST3_API getParameterInfo(int32 paramIndex, ParameterInfo* info) override;
    tresult HALVENOR_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                    char16* string) override;
    tresult HALVENOR_VST3_API getParamValueByString(ParamID id, char16* string,
                                                    ParamValue* valueNormalized) override;
    ParamValue HALVENOR_VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue HALVENOR_VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue HALVENOR_VST3_API getParamNormalized(ParamID id) override;
    tresult HALVENOR_VST3_API setParamNormalized(ParamID id, ParamValue value) override;
    tresult HALVENOR_VST3_API setComponentHandler(IComponentHandler* handler) override;
    void* HALVENOR_VST3_API createView(FIDString name) override;

    // IProcessContextRequirements.
    uint32 HALVENOR_VST3_API getProcessContextRequirements() override;

private:
    // Made and destroyed only through create() and release(), in storage of the C allocator.
    template <class T, class... Args>
    friend T* halvenor::createInstance(Args&&... args) noexcept;
    template <class T>
    friend void halvenor::destroyInstance(T* instance) noexcept;
    Vst3Effect() noexcept;
    ~Vst3Effect();

    // Reads the 12 state bytes; a short or failing stream changes nothing.
    tresult loadState(IBStream* state);
    // Both sides take up the values the effect now holds.
    void publishValues();
    // The latest value of one parameter, seen from either side.
    void noteValue(int32_t index, double value, float stored);

    std::atomic<uint32> references;
    bool initialized = false;
    // The host's handler, held from setComponentHandler until it is replaced or terminate.
    IComponentHandler* handler = nullptr;
    // The latest value of each parameter from any side: what the host last set on the
    // controller (setParamNormalized), what the processor last applied from its queues, or a
    // loaded state. The controller answers with it, and the saved state holds it (as the
    // effect's float), so a value set while no block runs is not lost on saving.
    std::atomic<double> controllerValue[kNumParameters];
    std::atomic<float> stateValue[kNumParameters];
    // Between setProcessing(1) and setProcessing(0) values reach the processor only through
    // the host's queues, at their sample offsets; otherwise a controller edit applies at once.
    std::atomic<bool> processing;
    // The sample size of the last setup, for the host's asking back.
    std::atomic<int32> sampleSize;
    Effect effect;
};

static_assert(std::atomic<double>::is_always_lock_free, "controller values must be lock-free");

}  // namespace halvenor::vst3

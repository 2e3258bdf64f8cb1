// The LV2 adapter: one descriptor whose instances own an Effect. The host connects the ports;
// run reads the three control ports once, like the start of a block, and hands the audio
// ports to the effect. The instance is created at the host's rate and keeps it: a change of
// rate is a new instance.
#include <lv2/core/lv2.h>

#include <cstdint>

#include "description.h"
#include "effect.h"
#include "float_environment.h"
#include "instance_storage.h"
#include "narrow.h"
#include "ports.h"
#include "rules.h"

namespace halvenor::lv2 {

namespace {

struct Instance {
    Effect effect;
    const float* input[2];
    float* output[2];
    const float* control[kNumParameters];
};

// instantiate and run compute with floats: both run under the default floating-point mode and
// give the host's mode back on return (activate's clear sets it itself).
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    const DefaultFloatEnvironment environment;
    // A rate the effect refuses gives no instance.
    float floatRate = 0.0f;
    if (!rateToFloat(rate, &floatRate)) return nullptr;
    // Every byte starts at zero (the ports unconnected), as in the VST 2.4 build; the Effect
    // draws its noise states from rand here, exactly as that build's instances do.
    auto* instance = createInstance<Instance>();
    if (instance == nullptr) return nullptr;
    instance->effect.setSampleRate(floatRate);
    return instance;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    auto* instance = static_cast<Instance*>(handle);
    switch (port) {
        case kPortInLeft:
        case kPortInRight:
            instance->input[port - kPortInLeft] = static_cast<const float*>(data);
            break;
        case kPortOutLeft:
        case kPortOutRight:
            instance->output[port - kPortOutLeft] = static_cast<float*>(data);
            break;
        default:
            if (port < kNumPorts) instance->control[parameterOfPort(port)] = static_cast<const float*>(data);
            break;
    }
}

// Each activation forgets the history, also that of blocks run before the first one: the
// engine goes back to how it was created, with the same noise states (Effect::activate).
void activate(LV2_Handle handle) { static_cast<Instance*>(handle)->effect.activate(); }

void deactivate(LV2_Handle handle) { static_cast<Instance*>(handle)->effect.deactivate(); }

void run(LV2_Handle handle, uint32_t frames) {
    const DefaultFloatEnvironment environment;
    auto* instance = static_cast<Instance*>(handle);
    Effect& effect = instance->effect;
    // A port value is taken by the rule for incoming values: limited to 0..1, a NaN ignored
    // (the parameter keeps its value).
    for (int32_t i = 0; i < kNumParameters; ++i) {
        float stored = 0.0f;
        if (const float* value = instance->control[i])
            if (incomingToFloat(static_cast<double>(*value), &stored)) effect.setParameter(i, stored);
    }
    const float* in[2] = {instance->input[0], instance->input[1]};
    float* out[2] = {instance->output[0], instance->output[1]};
    effect.process(in, out, frames);
}

void cleanup(LV2_Handle handle) {
    auto* instance = static_cast<Instance*>(handle);
    destroyInstance(instance);
}

// No extension. In particular no state interface: the three control ports are the whole state,
// and hosts save and restore port values with their sessions and presets themselves. A state
// interface would hold the same values a second time, which the ports overwrite at the next run
// anyway, and a host restoring both could leave them disagreeing until then.
const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    kLv2Uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

}  // namespace halvenor::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &halvenor::lv2::kDescriptor : nullptr;
}

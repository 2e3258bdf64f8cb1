// The ports of the LV2 plug-in, shared by the plug-in and by the generator of its description:
// two audio inputs, two audio outputs, then one control input per parameter, in parameter order.
// The indices and symbols are stored in hosts' sessions and never change once released.
#pragma once

#include <cstdint>

#include "parameters.h"

namespace halvenor::lv2 {

enum PortIndex : uint32_t {
    kPortInLeft = 0,
    kPortInRight = 1,
    kPortOutLeft = 2,
    kPortOutRight = 3,
    kPortFirstControl = 4,
};
constexpr uint32_t kNumPorts = kPortFirstControl + kNumParameters;

// The control port of a parameter and the parameter of a control port.
constexpr uint32_t controlPort(int32_t parameter) { return kPortFirstControl + static_cast<uint32_t>(parameter); }
constexpr int32_t parameterOfPort(uint32_t port) { return static_cast<int32_t>(port - kPortFirstControl); }

struct AudioPortInfo {
    uint32_t index;
    const char* symbol;
    const char* name;
    bool input;
    bool left;
};

constexpr AudioPortInfo kAudioPorts[4] = {
    {kPortInLeft, "in_l", "In L", true, true},
    {kPortInRight, "in_r", "In R", true, false},
    {kPortOutLeft, "out_l", "Out L", false, true},
    {kPortOutRight, "out_r", "Out R", false, false},
};

// Symbols of the control ports, in parameter order.
constexpr const char* kControlSymbols[kNumParameters] = {"select", "reso", "depth"};

}  // namespace halvenor::lv2

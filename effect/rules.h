// What the effect does with whatever a host hands it, the same in every format: values from
// events, queues and ports, values read from saved state, the values the engine is given at a
// block's start, and how a block too long for the engine's count is run. Each rule is one
// function here; the adapters call it and decide nothing of their own. The sample rate the
// effect accepts is rateToFloat (narrow.h), the texts of values are valueText and displayText
// (parameters.h).
#pragma once

#include <cmath>
#include <cstdint>

namespace halvenor {

// A value for a parameter from a format that declares the range 0 to 1 (CLAP events and
// flushes, VST 3 queues and controller edits, LV2 control ports, and the values these formats
// are asked to show as text). NaN is no value: false, and the parameter keeps what it had.
// Anything else is limited to 0..1 (so infinities and 1e300 give 1 or 0); -0.0 stays -0.0.
bool limitIncoming(double value, double* limited);

// The same, as the float the effect stores (exact: every value in 0..1 rounds to a float in
// 0..1, and the conversion is always defined).
bool incomingToFloat(double value, float* stored);

// A value read from saved state, in every format (VST 2.4 chunks too): below 0 gives 0, above 1
// gives 1 (so -inf gives 0 and +inf 1), a NaN gives the parameter's default; every other value
// is taken bit for bit (-0.0 too). index must be 0, 1 or 2.
float restoredValue(int32_t index, float value);

// The value the engine runs a block with, from the value stored for a parameter: the stored
// value when it is finite (outside 0..1 too: VST 2.4 stores what its host sends and uses it),
// otherwise the value the engine ran that parameter's previous block with.
inline float engineValue(float stored, float previous) { return std::isfinite(stored) ? stored : previous; }

// The engine counts a block's frames in 32 signed bits; CLAP and LV2 hosts count them in 32
// unsigned bits. A block of any length runs in full, whatever length the host announced
// beforehand (the engine needs no buffer sized for it), handed to the engine in consecutive
// parts of at most this many frames. The output does not depend on how a block is cut.
constexpr uint32_t kLongestPart = 1u << 30;

// Calls part(offset, frames) for consecutive parts of [0, frames), each at most longest
// frames (longest > 0); a block of 0 frames is one part of 0 frames.
template <class Part>
void inParts(uint32_t frames, uint32_t longest, Part&& part) {
    uint32_t done = 0;
    do {
        const uint32_t n = frames - done < longest ? frames - done : longest;
        part(done, n);
        done += n;
    } while (done < frames);
}

}  // namespace halvenor

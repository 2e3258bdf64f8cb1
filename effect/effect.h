// The effect, independent of any plug-in format: the three parameter values, the sample rate,
// the state bytes, the block entry over the engine for float and double buffers, and what a
// host's switching on and off and its reset do. Every format adapter owns one Effect and only
// translates its host's calls into these.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "parameters.h"
#include "resonator.h"
#include "state.h"

namespace halvenor {

// A new value for one parameter, taking effect at a frame of the current block.
struct ParameterChange {
    uint32_t frame;
    int32_t index;
    float value;
};

// The changes of one block, handed out in time order (non-decreasing frame). A format
// implements this over its own event list without copying it.
class ParameterChanges {
public:
    // Writes the next change and answers true, or answers false when there are no more.
    virtual bool next(ParameterChange& change) = 0;

protected:
    ~ParameterChanges() = default;
};

class Effect {
public:
    // Defaults 0.5, rate 44100, the engine's initial state, and the two noise states drawn
    // from the C runtime's rand (left first), as every format on a platform draws them.
    Effect() noexcept;
    // The same, with the noise states drawn from draw (tests and tools).
    explicit Effect(RandomDraw draw) noexcept;
    // The same, with the two noise states given (left, right): what the renderer runs with.
    Effect(uint32_t noiseLeft, uint32_t noiseRight) noexcept;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // Any float is stored unchanged; an index other than 0, 1, 2 changes nothing (and reads 0).
    // Safe from any thread: each value is one whole 32-bit value, read once per block.
    void setParameter(int32_t index, float value) noexcept;
    float parameter(int32_t index) const noexcept;
    ParameterValues values() const noexcept;

    // The 12 state bytes of the current values.
    void saveState(unsigned char out[kStateSize]) const noexcept;
    // Restores each value by restoredValue (rules.h). A null or short block changes nothing and
    // answers false.
    bool restoreState(const void* data, std::size_t size) noexcept;

    // The rate the engine runs at from the next block on; 44100 until set.
    void setSampleRate(float rate) noexcept;
    float sampleRate() const noexcept;

    // Runs one block: the rate and the three values are read once, at its start (a value that
    // is not finite is replaced by engineValue, rules.h). inputs and outputs may be the same
    // buffers. Null arrays, a null channel or a negative count run a block of 0 frames (which
    // still installs a changed body).
    void process(const float* const* inputs, float* const* outputs, int32_t frames) noexcept;
    void process(const double* const* inputs, double* const* outputs, int32_t frames) noexcept;
    // The same for the formats whose hosts count frames unsigned (CLAP, LV2): every count up to
    // UINT32_MAX runs in full, in parts the engine takes (inParts, rules.h).
    void process(const float* const* inputs, float* const* outputs, uint32_t frames) noexcept;
    void process(const double* const* inputs, double* const* outputs, uint32_t frames) noexcept;

    // The same, applying each change at its frame: the block is cut at every frame where a
    // change falls, so the result equals those values applied there (the engine gives the
    // same output however a block is cut). Changes at or before the current frame apply
    // before the rest is run; frames past the block apply at its end.
    void process(const float* const* inputs, float* const* outputs, int32_t frames,
                 ParameterChanges& changes) noexcept;
    void process(const double* const* inputs, double* const* outputs, int32_t frames,
                 ParameterChanges& changes) noexcept;
    void process(const float* const* inputs, float* const* outputs, uint32_t frames,
                 ParameterChanges& changes) noexcept;
    void process(const double* const* inputs, double* const* outputs, uint32_t frames,
                 ParameterChanges& changes) noexcept;

    // Back to the engine of a fresh instance: cleared, with the noise states it was created
    // with, so that the same input gives the same output again. The parameter values and the
    // rate stay. Safe from any thread: while a block runs on another thread (which a host must
    // not allow, but may), the clear is left to the start of the next block, so it still
    // happens before any later sample. No lock and no wait either way.
    void reset() noexcept;

    // What every format does when its host switches the effect on and off. Each activation
    // starts a session from a cleared engine (reset), whatever ran before: blocks of an earlier
    // session, and blocks the host ran before the first activation. For a fresh instance that
    // clear changes nothing, so its output is the same with or without it. An activation while
    // active (a host switching on twice) changes nothing; a deactivation only ends the session.
    void activate() noexcept;
    void deactivate() noexcept;

    // Read-only view of the engine (tests and tools).
    const ResonatorState& engineState() const noexcept { return engine; }

private:
    template <class Sample>
    void run(const Sample* const* inputs, Sample* const* outputs, uint32_t frames,
             ParameterChanges* changes) noexcept;
    // The clear of reset, for the caller that holds the busy flag.
    void clearEngine() noexcept;
    template <class Sample>
    void runSegment(const Sample* const* inputs, Sample* const* outputs, uint32_t offset,
                    uint32_t frames) noexcept;

    std::atomic<float> parameterValue[kNumParameters];
    std::atomic<float> rate;
    // Taken by one exchange per block, and by reset. Two calls of the block entry at once are
    // a host bug; the one that finds the engine busy passes its input through and leaves the
    // engine alone.
    std::atomic<bool> busy;
    // A reset that found the engine busy: the next block clears it first.
    std::atomic<bool> resetPending;
    // Between activate() and deactivate().
    std::atomic<bool> active;
    ResonatorState engine;
    // The values the engine ran its last block with (the defaults before the first): what a
    // stored value that is not finite is replaced with. Only the block entry uses them.
    float engineRan[kNumParameters];
    // The noise states drawn at construction, left and right (what reset restores).
    uint32_t initialNoise[2];
};

static_assert(std::atomic<float>::is_always_lock_free, "parameter values must be lock-free");
static_assert(std::atomic<bool>::is_always_lock_free, "the busy flag must be lock-free");

}  // namespace halvenor

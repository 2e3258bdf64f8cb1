// The effect's arithmetic is defined for IEEE round-to-nearest with subnormals kept: the output
// bits depend on it. A host may call with another SSE state (round toward zero, flush-to-zero,
// denormals-are-zero), so every entry of every format that computes with floats (blocks, rates,
// values, texts, state, tail, the engine's clear) runs under the default state and gives the
// host's back on the way out.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_IX86_FP)
#include <xmmintrin.h>
#define HALVENOR_HAVE_MXCSR 1
#endif

namespace halvenor {

class DefaultFloatEnvironment {
public:
#ifdef HALVENOR_HAVE_MXCSR
    // All exceptions masked, round to nearest, no flush-to-zero, no denormals-are-zero. The
    // six sticky exception flags (bits 0..5) are not part of the mode and are ignored.
    static constexpr unsigned kDefaultMode = 0x1F80u;
    static constexpr unsigned kFlagBits = 0x3Fu;

    DefaultFloatEnvironment() noexcept : saved(_mm_getcsr()), changed((saved & ~kFlagBits) != kDefaultMode) {
        if (changed) _mm_setcsr(kDefaultMode);
    }
    ~DefaultFloatEnvironment() {
        if (changed) _mm_setcsr(saved);
    }

private:
    unsigned saved;
    bool changed;
#else
    DefaultFloatEnvironment() noexcept {}
#endif
public:
    DefaultFloatEnvironment(const DefaultFloatEnvironment&) = delete;
    DefaultFloatEnvironment& operator=(const DefaultFloatEnvironment&) = delete;
};

}  // namespace halvenor

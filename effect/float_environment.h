// The block's arithmetic is specified for IEEE round-to-nearest with subnormals kept. A host
// may call with another SSE state (round toward zero, flush-to-zero, denormals-are-zero), so
// each block runs under the default state and gives the host's back on the way out. On i386
// the C library's functions (rounding of texts, the tail's logarithms) compute on the x87 unit,
// whose control word is the host's too (single precision after some graphics set-ups, unmasked
// exceptions in some runtimes): it gets the same treatment.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_IX86_FP)
#include <xmmintrin.h>
#define HALVENOR_HAVE_MXCSR 1
#endif
#if defined(__i386__) && defined(__GNUC__)
#define HALVENOR_HAVE_X87 1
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
#ifdef HALVENOR_HAVE_X87
        savedX87 = x87Control();
        changedX87 = (savedX87 & kX87ModeBits) != kDefaultX87;
        if (changedX87) setX87Control(kDefaultX87);
#endif
    }
    ~DefaultFloatEnvironment() {
        if (changed) _mm_setcsr(saved);
#ifdef HALVENOR_HAVE_X87
        if (changedX87) setX87Control(savedX87);
#endif
    }

private:
#ifdef HALVENOR_HAVE_X87
    // All exceptions masked, 53-bit precision, round to nearest: a Windows process's default.
    // Bits 0..5 are the masks, 8..9 the precision, 10..11 the rounding.
    static constexpr unsigned short kDefaultX87 = 0x027Fu;
    static constexpr unsigned short kX87ModeBits = 0x0F3Fu;
    static unsigned short x87Control() noexcept {
        unsigned short word = 0;
        __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
        return word;
    }
    // The exception flags are cleared first: a flag raised here must not become a trap under
    // the host's unmasked word.
    static void setX87Control(unsigned short word) noexcept {
        __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
    }
    unsigned short savedX87;
    bool changedX87;
#endif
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

// The effect's arithmetic is defined for IEEE round-to-nearest with subnormals kept: the output
// bits depend on it. A host may call with another floating-point state (another rounding mode,
// flush-to-zero, denormals-are-zero or default-NaN mode, exceptions that trap), so every entry of
// every format that computes with floats (blocks, rates, values, texts, state, tail, the
// engine's clear) runs under the default state and gives the host's back on the way out. The
// state is the processor's own: MXCSR on x86, FPCR on aarch64, FPSCR on 32-bit ARM. On i386 the
// C library's functions (rounding of texts, the tail's logarithms) compute on the x87 unit, whose
// control word is the host's too (single precision after some graphics set-ups, unmasked
// exceptions in some runtimes): it gets the same treatment.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_IX86_FP)
#include <xmmintrin.h>
#define HALVENOR_HAVE_MXCSR 1
#elif defined(__GNUC__) && defined(__aarch64__)
#define HALVENOR_HAVE_FPCR 1
#elif defined(__GNUC__) && defined(__arm__) && defined(__ARM_FP)
#define HALVENOR_HAVE_FPSCR 1
#endif
#if defined(__i386__) && defined(__GNUC__)
#define HALVENOR_HAVE_X87 1
#endif

namespace halvenor {

#if defined(HALVENOR_HAVE_FPCR) || defined(HALVENOR_HAVE_FPSCR)
namespace arm_fp {

// The mode fields, the same bits in FPCR and FPSCR: RMode (23:22, 0 = round to nearest),
// FZ (24, flush-to-zero), DN (25, default NaN), FZ16 (19) and the trap enables IOE, DZE, OFE,
// UFE, IXE (8..12) and IDE (15). The default state has all of them clear. The other bits (the
// condition and cumulative exception flags of FPSCR, its vector length and stride) are not part
// of the mode and are kept as they are.
constexpr uint64_t kModeBits = (3u << 22) | (1u << 24) | (1u << 25) | (1u << 19) | (0x1Fu << 8) | (1u << 15);

#if defined(HALVENOR_HAVE_FPCR)
inline uint64_t read() noexcept {
    uint64_t value;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(value));
    return value;
}
inline void write(uint64_t value) noexcept { __asm__ __volatile__("msr fpcr, %0" : : "r"(value) : "memory"); }
#else
inline uint64_t read() noexcept {
    uint32_t value;
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(value));
    return value;
}
inline void write(uint64_t value) noexcept {
    __asm__ __volatile__("vmsr fpscr, %0" : : "r"(static_cast<uint32_t>(value)) : "memory");
}
#endif

}  // namespace arm_fp
#endif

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
#elif defined(HALVENOR_HAVE_FPCR) || defined(HALVENOR_HAVE_FPSCR)
    // Round to nearest, no flush-to-zero, no default-NaN mode, no trap enabled: every mode bit
    // clear.
    static constexpr uint64_t kModeBits = arm_fp::kModeBits;

    DefaultFloatEnvironment() noexcept : saved(arm_fp::read()), changed((saved & kModeBits) != 0) {
        if (changed) arm_fp::write(saved & ~kModeBits);
    }
    ~DefaultFloatEnvironment() {
        if (changed) arm_fp::write(saved);
    }

private:
    uint64_t saved;
    bool changed;
#else
    DefaultFloatEnvironment() noexcept {}
#endif
public:
    DefaultFloatEnvironment(const DefaultFloatEnvironment&) = delete;
    DefaultFloatEnvironment& operator=(const DefaultFloatEnvironment&) = delete;
};

}  // namespace halvenor

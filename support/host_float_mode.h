// The floating-point modes a host may call a plug-in in, for the tests of every entry point: the
// default mode first, then other rounding, flush-to-zero with denormals-are-zero, unmasked
// exceptions, and all of these at once; on i386 also the x87 unit's modes (a host whose graphics
// set single precision, or whose runtime unmasks exceptions), since the C library computes there. inMode makes one call in such a mode and reads back what
// the plug-in handed over, so a test can require the same answers in every mode and the host's
// mode back after every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_IX86_FP)
#define HALVENOR_HOST_MXCSR 1
#endif
#if defined(__i386__) && defined(__GNUC__)
#define HALVENOR_HOST_X87 1
#endif

namespace halvenor::support {

struct HostFloatMode {
    const char* name;
    unsigned control;  // the SSE control and status register (MXCSR), exception flags clear
    unsigned short x87;  // the x87 control word, or 0 to leave the test's own
};

#ifdef HALVENOR_HOST_MXCSR
// Round to nearest is 0x1F80: all six exceptions masked (bits 7..12), rounding bits 13..14 zero.
inline constexpr HostFloatMode kHostFloatModes[] = {
    {"default", 0x1F80u, 0u},
    {"toward zero", 0x7F80u, 0u},
    {"upward", 0x5F80u, 0u},
    {"downward", 0x3F80u, 0u},
    {"flush-to-zero and denormals-are-zero", 0x9FC0u, 0u},
    {"invalid, divide-by-zero and overflow unmasked", 0x1900u, 0u},
    {"all of these, toward zero", 0xF940u, 0u},
#ifdef HALVENOR_HOST_X87
    // Precision bits 8..9 (00: 24 bits), rounding bits 10..11, exception masks bits 0..5.
    {"x87 at 24-bit precision, toward zero", 0x1F80u, 0x0C7Fu},
    {"x87 invalid, divide-by-zero and overflow unmasked", 0x1F80u, 0x0272u},
    {"x87 every exception but underflow and denormal operand unmasked, 24-bit, upward", 0x1F80u, 0x0852u},
#endif
};
#else
inline constexpr HostFloatMode kHostFloatModes[] = {{"default", 0u, 0u}};
#endif

// Runs call with the calling thread's mode set to mode.control (and mode.x87) and answers whether
// the mode came back unchanged (the exception flags are not part of it). The test's own mode is the default
// again on return. Not inline, so that none of the test's arithmetic moves into the call's mode.
bool inMode(const HostFloatMode& mode, const std::function<void()>& call);

// A sequence of entry calls made in one mode: each call's answer as text, in order, and the
// entries after which the host's mode did not come back. The answer is made inside the call's
// mode, so it is to be written with integer work only (bits, counts, the texts themselves).
class EntryLog {
public:
    explicit EntryLog(const HostFloatMode& mode) : mode_(mode) {}
    void call(const std::string& entry, const std::function<std::string()>& answer);
    const std::vector<std::string>& answers() const { return answers_; }
    const std::vector<std::string>& notHandedBack() const { return notHandedBack_; }

private:
    const HostFloatMode& mode_;
    std::vector<std::string> answers_, notHandedBack_;
};

// Bits as hex, for answers: a float, a double, and the FNV-1a digest of a run of samples.
std::string bitsText(float value);
std::string bitsText(double value);
std::string digestText(const void* data, std::size_t size);

}  // namespace halvenor::support

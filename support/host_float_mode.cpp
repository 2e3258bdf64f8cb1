/*
 * Puts the thread in a chosen floating-point mode for one call and compares the control words
 * afterwards, while EntryLog strings such calls together and notes the entries that changed the
 * mode.
 */
#include "host_float_mode.h"

#include <cstring>

#include "digest.h"
#include "host_dump.h"

#ifdef HALVENOR_HOST_MXCSR
#include <xmmintrin.h>
#endif

namespace halvenor::support {

#ifdef HALVENOR_HOST_X87
namespace {

unsigned short x87Control() {
    unsigned short word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

// The flags are cleared first, so that none becomes a trap under the new word.
void setX87Control(unsigned short word) { __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(word) : "memory"); }

}  // namespace
#endif

bool inMode(const HostFloatMode& mode, const std::function<void()>& call) {
#ifdef HALVENOR_HOST_MXCSR
    // Arithmetic in the call may raise these sticky flags: 0x1F80 coming back as 0x1FA0 still
    // counts as the same mode.
    constexpr unsigned kFlags = 0x3Fu;
#ifdef HALVENOR_HOST_X87
    const unsigned short ownX87 = x87Control();
    if (mode.x87 != 0) setX87Control(mode.x87);
#endif
    _mm_setcsr(mode.control);
    call();
    // Read before the default is set again, or the check would see the test's own word.
    const unsigned back = _mm_getcsr();
    _mm_setcsr(kHostFloatModes[0].control);
    bool same = (back & ~kFlags) == mode.control;
#ifdef HALVENOR_HOST_X87
    if (mode.x87 != 0) same = same && x87Control() == mode.x87;
    // Restored even when mode.x87 is 0, which undoes a change made by the call itself.
    setX87Control(ownX87);
#endif
    return same;
#else
    call();
    return true;
#endif
}

// The answer is kept even when the mode was not handed back, so the lists of two modes still match
// index by index.
void EntryLog::call(const std::string& entry, const std::function<std::string()>& answer) {
    std::string text;
    if (!inMode(mode_, [&] { text = answer(); })) notHandedBack_.push_back(entry);
    answers_.push_back(entry + ": " + text);
}

std::string bitsText(float value) { return hex32(bitsOf(value)); }

std::string bitsText(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return hex64(bits);
}

std::string digestText(const void* data, std::size_t size) {
    Fnv1a64 digest;
    digest.add(data, size);
    return hex64(digest.value());
}

}  // namespace halvenor::support

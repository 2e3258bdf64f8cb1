#include "host_float_mode.h"

#include <cstring>

#include "digest.h"
#include "host_dump.h"

#ifdef HALVENOR_HOST_MXCSR
#include <xmmintrin.h>
#endif

namespace halvenor::support {

bool inMode(const HostFloatMode& mode, const std::function<void()>& call) {
#ifdef HALVENOR_HOST_MXCSR
    constexpr unsigned kFlags = 0x3Fu;
    _mm_setcsr(mode.control);
    call();
    const unsigned back = _mm_getcsr();
    _mm_setcsr(kHostFloatModes[0].control);
    return (back & ~kFlags) == mode.control;
#else
    call();
    return true;
#endif
}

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

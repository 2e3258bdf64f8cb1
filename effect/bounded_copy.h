// The one rule by which text reaches the host: at most n characters of src, the rest of the
// first n bytes zero-filled and a zero at dst[n]. Exactly n + 1 bytes of dst are written and at
// most n bytes of src are read, so neither an unterminated source nor a long one can run past
// either buffer.
#pragma once

#include <cstddef>

namespace halvenor {

inline void boundedCopy(char* dst, const char* src, std::size_t n) noexcept {
    std::size_t i = 0;
    if (src != nullptr) {
        for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
    }
    for (; i < n; ++i) dst[i] = '\0';
    dst[n] = '\0';
}

}  // namespace halvenor

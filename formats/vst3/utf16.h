// Text between the effect's 8-bit texts and the UTF-16 strings of the interface.
#pragma once

#include <cstddef>

namespace halvenor::vst3 {

// Copies at most units - 1 bytes of text (ASCII) as UTF-16 units and terminates; the rest of
// the units stays as it was. units must be at least 1.
inline void toUtf16(const char* text, char16_t* out, std::size_t units) noexcept {
    std::size_t i = 0;
    if (text != nullptr)
        for (; i + 1 < units && text[i] != '\0'; ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// Copies a 0-terminated UTF-16 string of ASCII characters into size bytes, terminated. False
// for a character outside ASCII or a string that does not fit (nothing useful is left then).
inline bool fromUtf16(const char16_t* in, char* text, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t c = in[i];
        if (c >= 0x80) return false;
        text[i] = static_cast<char>(c);
        if (c == 0) return true;
    }
    return false;
}

}  // namespace halvenor::vst3

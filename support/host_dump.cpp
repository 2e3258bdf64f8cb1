/*
 * Converts between raw bytes and hex text: hex64 and hex32 cut a word into bytes for hexOf to
 * write, and readHexArgument puts a message on stderr around parseHex.
 */
#include "host_dump.h"

#include <cstring>
#include <iostream>

namespace halvenor::support {

std::string hexOf(const unsigned char* bytes, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string hex32(uint32_t v) {
    // Shifting, rather than copying the word's memory, keeps the text the same whatever the
    // machine's byte order: 0x1F80 gives the bytes 00 00 1f 80.
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return hexOf(b, 4);
}

std::string hex64(uint64_t v) { return hex32(static_cast<uint32_t>(v >> 32)) + hex32(static_cast<uint32_t>(v)); }

// What is in out counts only when the answer is true: "1fg0" answers false but leaves 0x1f there.
// An empty text is valid and gives no bytes.
bool parseHex(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() % 2 != 0) return false;
    out.clear();
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// The line is printed before the size is judged, so a state of the wrong length can still be seen.
int printState(const std::vector<unsigned char>& state) {
    std::cout << hexOf(state.data(), state.size()) << "\n";
    return state.size() == 12 ? 0 : 1;
}

bool readHexArgument(const std::string& text, std::vector<unsigned char>& out) {
    if (parseHex(text, out)) return true;
    std::cerr << "not a hex string: " << text << "\n";
    return false;
}

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

}  // namespace halvenor::support

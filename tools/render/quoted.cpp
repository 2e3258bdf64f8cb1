/*
 * Prepares text for one-line terminal messages: escaped rewrites it byte by byte, leaving valid
 * UTF-8 alone, and fitted cuts the result to a width. The order matters, because fitted reads each
 * backslash as the start of an escape that escaped wrote.
 */
#include "quoted.h"

#include <algorithm>
#include <cstdint>

namespace halvenor::render {

namespace {

// The length of the valid UTF-8 sequence at text[at] (2 to 4), or 0.
size_t utf8Length(const std::string& text, size_t at, uint32_t& codePoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    size_t n = 0;
    uint32_t minimum = 0;
    // Lead bytes 0xc0 and 0xc1 could only begin overlong forms, and those above 0xf4 only values
    // past 0x10ffff. The mask keeps the lead byte's payload bits.
    if (first >= 0xc2 && first <= 0xdf) n = 2, minimum = 0x80, codePoint = first & 0x1fu;
    else if (first >= 0xe0 && first <= 0xef) n = 3, minimum = 0x800, codePoint = first & 0x0fu;
    else if (first >= 0xf0 && first <= 0xf4) n = 4, minimum = 0x10000, codePoint = first & 0x07u;
    else return 0;
    if (at + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(at + k) & 0xc0) != 0x80) return 0;
        // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
        codePoint = (codePoint << 6) | (byte(at + k) & 0x3fu);
    }
    // Refuses overlong forms (e0 80 af decodes to 0x2f, below 0x800) and surrogates. codePoint has
    // been written by then, so it means something only when the result is not 0.
    if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) return 0;
    return n;
}

std::string hexEscape(unsigned char c) {
    static const char digits[] = "0123456789abcdef";
    return std::string("\\x") + digits[c >> 4] + digits[c & 15];
}

}  // namespace

std::string escaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            uint32_t codePoint = 0;
            const size_t n = utf8Length(text, i, codePoint);
            if (n > 0 && !(codePoint >= 0x80 && codePoint <= 0x9f)) {
                out.append(text, i, n);
                i += n;
                continue;
            }
            // Only one byte is consumed, so decoding resumes at the next. The C1 control c2 9b
            // thus comes out as \xc2\x9b.
            out += hexEscape(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\'') {
            out += "\\'";
        } else if (c < 0x20 || c == 0x7f) {
            out += hexEscape(c);
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

std::string quotedName(const std::string& text) { return "'" + escaped(text) + "'"; }

std::string fitted(const std::string& text, size_t columns) {
    // Units: a UTF-8 character or a whole escape.
    std::string out;
    size_t used = 0;
    size_t cutAt = std::string::npos;  // where "..." would go, with three columns left
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            n = i + 1 < text.size() && text[i + 1] == 'x' ? 4 : 2;
        } else if (c >= 0x80) {
            while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xc0) == 0x80) ++n;
        }
        const size_t width = c == '\\' ? n : 1;
        // Remembers the latest unit that still leaves room for the dots. With "abcdefgh" and 6
        // columns it stops at 3, giving "abc...". The min covers text that ends in the middle of
        // an escape.
        if (used + width + 3 <= columns) cutAt = out.size() + std::min(n, text.size() - i);
        if (used + width > columns) {
            // When no unit fits beside the dots, the dots alone are returned, as many as the width
            // allows up to three.
            return cutAt == std::string::npos ? std::string(std::min<size_t>(columns, 3), '.')
                                              : out.substr(0, cutAt) + "...";
        }
        out.append(text, i, n);
        used += width;
        i += n;
    }
    return out;
}

}  // namespace halvenor::render

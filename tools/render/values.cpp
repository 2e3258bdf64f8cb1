/*
 * Turns command-line text into checked numbers, answering nullopt for whatever it rejects. The
 * integer parsers share parseDecimal, which enforces digits and an upper limit, and add their own
 * lower limit where zero is not allowed. The floating-point parsers rely on strtof or strtod and
 * compare the end pointer with the end of the text.
 */
#include "values.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "render.h"

namespace halvenor::render {

namespace {

// Decimal digits only (no sign, no spaces), at most maxValue.
std::optional<uint64_t> parseDecimal(const std::string& text, uint64_t maxValue) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // With a limit of 16, "17" goes 1, then 17 and is rejected, while "016" goes 0, 1, 16 and
        // passes: leading zeros are harmless.
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > maxValue) return std::nullopt;  // checked per digit: never overflows
    }
    return value;
}

}  // namespace

std::optional<float> parseControl(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    const float value = std::strtof(begin, &end);
    // Overflow (ERANGE) is accepted: strtof's infinity is a float like any other here.
    if (end == begin || *end != '\0') return std::nullopt;
    return value;
}

std::optional<uint32_t> parseSeed(const std::string& text) {
    const auto value = parseDecimal(text, std::numeric_limits<uint32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<int32_t> parseBlockSize(const std::string& text) {
    const auto value = parseDecimal(text, static_cast<uint64_t>(kMaxBlockSize));
    // Zero passes parseDecimal, so the lower limit is tested here.
    if (!value || *value < 1) return std::nullopt;
    return static_cast<int32_t>(*value);
}

std::optional<int> parseJobCount(const std::string& text, int most) {
    const auto value = parseDecimal(text, static_cast<uint64_t>(most));
    if (!value || *value < 1) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<int> parseBody(const std::string& text) {
    const auto value = parseDecimal(text, 16);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<double> parseSeconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // A NaN would pass the sign test, because comparisons with NaN are false; isfinite stops it,
    // and also the infinity strtod gives for "1e999". "-0" passes, since -0.0 is not below 0.0.
    if (end == begin || *end != '\0' || !std::isfinite(value) || value < 0.0) return std::nullopt;
    return value;
}

}  // namespace halvenor::render

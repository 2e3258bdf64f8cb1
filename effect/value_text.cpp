#include "value_text.h"

#include <cmath>

#include "bounded_copy.h"

namespace halvenor {

// The magnitude is taken in 64 bits, so INT32_MIN does not overflow.
void formatInteger(int32_t value, char* text, std::size_t maxLen) {
    if (text == nullptr) return;
    char out[kTextWidth + 1] = {};
    if (value >= 100000000) {
        boundedCopy(out, "Huge!", kTextWidth);
    } else {
        char full[16] = {};
        int length = 0;
        int64_t magnitude = value;
        if (magnitude < 0) {
            full[length++] = '-';
            magnitude = -magnitude;
        }
        char digits[12];
        int count = 0;
        for (; magnitude > 0; magnitude /= 10) digits[count++] = static_cast<char>('0' + magnitude % 10);
        while (count > 0) full[length++] = digits[--count];
        boundedCopy(out, full, kTextWidth);
    }
    boundedCopy(text, out, maxLen);
}

// Integer digits that do not fit keep only the lowest ones that leave room for sign and
// point. Fraction digits: from m = fmod(|v|, 1) * 10^k, last digit first, each is the integer
// part of fmod(m, 10) while m > 0, then m /= 10.
void formatDecimal(float value, char* text, std::size_t maxLen) {
    if (text == nullptr) return;
    constexpr int kWidth = kTextWidth;
    static constexpr double kPowersOfTen[kWidth] = {1.0,     10.0,     100.0,     1000.0,
                                                    10000.0, 100000.0, 1000000.0, 10000000.0};
    const double v = static_cast<double>(value);
    char out[kWidth + 1] = {};
    if (v > 99999999.0 || v < -9999999.0) {
        boundedCopy(out, "Huge!", kWidth);
    } else if (std::isnan(v)) {
        boundedCopy(out, "0.000000", kWidth);
    } else {
        const bool negative = v < 0.0;
        const double magnitude = std::fabs(v);

        // Integer digits, least significant first; |v| < 1e8 fits in 32 bits.
        char intDigits[10];
        int intCount = 0;
        for (int32_t whole = static_cast<int32_t>(magnitude); intCount == 0 || whole > 0;
             whole /= 10)
            intDigits[intCount++] = static_cast<char>('0' + whole % 10);
        const int intRoom = kWidth - 1 - (negative ? 1 : 0);
        if (intCount > intRoom) intCount = intRoom;
        const int fractionCount = intRoom - intCount;

        int length = 0;
        if (negative) out[length++] = '-';
        for (int i = intCount - 1; i >= 0; --i) out[length++] = intDigits[i];
        out[length++] = '.';

        double m = std::fmod(magnitude, 1.0) * kPowersOfTen[fractionCount];
        for (int i = fractionCount - 1; i >= 0; --i) {
            char digit = '0';
            if (m > 0.0) {
                digit = static_cast<char>('0' + static_cast<int>(std::fmod(m, 10.0)));
                m = m / 10.0;
            }
            out[length + i] = digit;
        }
    }
    boundedCopy(text, out, maxLen);
}

// A float in 0..1 times 10^6 is exact in a double (24 and 20 significant bits), so the one
// rounding is std::round's, to nearest with ties away from zero, in any rounding mode.
void formatRounded(float value, char* text, std::size_t maxLen) {
    if (text == nullptr) return;
    const double v = value > 0.0f ? (value < 1.0f ? static_cast<double>(value) : 1.0) : 0.0;
    const int32_t millionths = static_cast<int32_t>(std::round(v * 1e6));  // 0 .. 1000000
    char out[kTextWidth + 1] = {};
    out[0] = static_cast<char>('0' + millionths / 1000000);
    out[1] = '.';
    int32_t fraction = millionths % 1000000;
    for (int i = kTextWidth - 1; i >= 2; --i, fraction /= 10) out[i] = static_cast<char>('0' + fraction % 10);
    boundedCopy(text, out, maxLen);
}

}  // namespace halvenor

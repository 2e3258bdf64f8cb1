#include "parameters.h"

#include <cmath>

#include "bounded_copy.h"
#include "resonator.h"
#include "rules.h"
#include "value_text.h"

namespace halvenor {

const ParameterInfo kParameters[kNumParameters] = {
    {kParamSelect, "Select", "", 0.0f, 1.0f, 0.5f, 0, true, Display::kBodyIndex},
    {kParamReso, "Reso", "", 0.0f, 1.0f, 0.5f, 0, true, Display::kDecimal},
    {kParamDepth, "Depth", "", 0.0f, 1.0f, 0.5f, 0, true, Display::kDecimal},
};

const ParameterInfo* parameterInfo(int32_t index) {
    if (index < 0 || index >= kNumParameters) return nullptr;
    return &kParameters[index];
}

float selectForBody(int32_t body) {
    if (body < 0) body = 0;
    if (body > kNumBodies - 1) body = kNumBodies - 1;
    const double low = body / kBodySelectScale;
    const double high = body == kNumBodies - 1 ? 1.0 : (body + 1) / kBodySelectScale;
    return static_cast<float>((low + high) / 2.0);
}

float listedSelect(int32_t body) {
    const float fallback = kParameters[kParamSelect].defaultValue;
    return body == bodyIndexOf(fallback) ? fallback : selectForBody(body);
}

void displayText(int32_t index, float value, char* text, std::size_t maxLen) {
    const ParameterInfo* info = parameterInfo(index);
    if (info == nullptr || text == nullptr) return;
    // A value that is no number shows as what it is (the engine runs on the previous block's
    // value meanwhile, rules.h); the number texts would show it as 0 or as an integer's limit.
    if (!std::isfinite(value)) {
        boundedCopy(text, std::isnan(value) ? "nan" : (value > 0.0f ? "inf" : "-inf"), maxLen);
        return;
    }
    switch (info->display) {
        case Display::kBodyIndex: {
            // A product beyond the 32-bit range gives INT32_MIN, which selects the fallback
            // body: that body's number is shown, not the limit.
            const int32_t body = bodyIndexOf(value);
            formatInteger(body == INT32_MIN ? bodyRowOf(body) : body, text, maxLen);
            break;
        }
        case Display::kDecimal:
            formatDecimal(value, text, maxLen);
            break;
    }
}

bool valueText(int32_t index, double value, char* text, std::size_t size) {
    const ParameterInfo* info = parameterInfo(index);
    float stored = 0.0f;
    if (info == nullptr || text == nullptr || size == 0 || !incomingToFloat(value, &stored)) return false;
    char shown[kTextWidth + 1];
    if (info->display == Display::kDecimal)
        formatRounded(stored, shown, kTextWidth);
    else if (bodyIndexOf(stored) == 0)
        boundedCopy(shown, "0", kTextWidth);
    else
        formatInteger(bodyIndexOf(stored), shown, kTextWidth);
    boundedCopy(text, shown, size - 1);
    return true;
}

namespace {

// Every power of ten up to 1e22 is exact in a double.
constexpr double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A plain decimal number: optional sign, digits, optional "." and digits; at least one digit.
// The first 17 significant digits are kept (more than a float can show), and at most 22
// decimals. With up to 15 digits the mantissa is exact and the result is one correctly rounded
// division by an exact power of ten; longer numbers are rounded to doubles on the way, which
// moves the result by far less than a float's step.
bool parseDecimal(const char* text, double* out) {
    const char* p = text;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    double mantissa = 0.0;
    int significant = 0;
    int scale = 0;  // decimal places kept in mantissa
    int digits = 0;
    int extraIntegerDigits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (significant < 17) {
            mantissa = mantissa * 10.0 + (*p - '0');
            if (mantissa != 0.0) ++significant;
        } else {
            ++extraIntegerDigits;
        }
    }
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p, ++digits) {
            if (significant < 17 && scale < 22) {
                mantissa = mantissa * 10.0 + (*p - '0');
                if (mantissa != 0.0) ++significant;
                ++scale;
            }
        }
    }
    while (isBlank(*p)) ++p;
    if (digits == 0 || *p != '\0') return false;
    double value = mantissa;
    for (int i = 0; i < extraIntegerDigits && std::isfinite(value); ++i) value *= 10.0;
    if (scale > 0) value /= kPowersOfTen[scale];
    *out = negative ? -value : value;
    return true;
}

}  // namespace

bool valueFromText(int32_t index, const char* text, double* value) {
    const ParameterInfo* info = parameterInfo(index);
    if (info == nullptr || text == nullptr || value == nullptr) return false;
    double number = 0.0;
    if (info->display == Display::kBodyIndex) {
        // The VST 2.4 display shows body 0 as the empty text: read that back as body 0 too.
        const char* p = text;
        while (isBlank(*p)) ++p;
        if (*p == '\0') {
            *value = selectForBody(0);
            return true;
        }
    }
    if (!parseDecimal(text, &number)) return false;
    if (info->display == Display::kBodyIndex) {
        // A body number: a whole number from 0 to 16 (the empty text is body 0 as well).
        if (!(number >= 0.0 && number <= kNumBodies - 1) || number != std::floor(number)) return false;
        *value = selectForBody(static_cast<int32_t>(number));
        return true;
    }
    // The value is kept as a 32-bit float: the one nearest the number (within 3e-8 of it), which
    // the rounded text of valueText shows as the same six decimals again.
    float stored = 0.0f;
    incomingToFloat(number, &stored);  // parseDecimal gives no NaN
    *value = stored;
    return true;
}

}  // namespace halvenor

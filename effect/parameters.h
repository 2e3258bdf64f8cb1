// The three parameters: one table that every format reads for names, defaults and texts,
// the texts themselves, and reading a text back into a value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "body_table.h"

namespace halvenor {

enum ParameterIndex : int32_t { kParamSelect = 0, kParamReso = 1, kParamDepth = 2 };
constexpr int32_t kNumParameters = 3;
constexpr int32_t kNumPrograms = 0;

// How a parameter's value is shown.
enum class Display { kBodyIndex, kDecimal };

// One row per parameter: what every format tells its hosts about it. Each format's own range
// is 0 to 1 (VST 2.4 and VST 3 have no other), so every row keeps to it.
struct ParameterInfo {
    int32_t index;
    const char* name;
    const char* label;
    float minimum;
    float maximum;
    float defaultValue;
    // The number of steps between minimum and maximum; 0 for a continuous value. Select is
    // continuous too: every value in a body's span chooses that body.
    int32_t stepCount;
    bool automatable;
    Display display;
};

extern const ParameterInfo kParameters[kNumParameters];

// The row for index, or null for an index other than 0, 1, 2.
const ParameterInfo* parameterInfo(int32_t index);

// The Select value in the middle of body k's span: body k (0..15) is chosen by Select values in
// [k/16.999, (k+1)/16.999), body 16 by [16/16.999, 1.0]. body must be 0..16.
float selectForBody(int32_t body);

// The value a host that offers the bodies as a list shows for body k (0..16): the middle of the
// body's span, except for the body that Select's default chooses, which is listed at the
// default itself. So a fresh instance's value is one of the listed points, and its state is
// the same bytes in every format.
float listedSelect(int32_t body);

// The VST 2.4 display text of a value (body 0 shows as the empty text there): the integer and
// decimal texts of value_text.h, except that a NaN shows "nan", the infinities "inf" and "-inf",
// and a Select whose body number lies beyond the 32-bit range the number of the body it
// selects. Writes maxLen + 1 bytes; nothing for an index other than 0, 1, 2.
void displayText(int32_t index, float value, char* text, std::size_t maxLen);

// The value text every other format shows, for a value taken by limitIncoming (rules.h; so a
// NaN gives false): Select shows its body number ("0" for body 0), Reso and Depth the value
// rounded to six decimals (formatRounded). Writes at most size bytes, always terminated (size 0
// writes nothing). False for a bad index, a null text, size 0 or a NaN value.
bool valueText(int32_t index, double value, char* text, std::size_t size);

// Reads a text of valueText (or what a user types) back into a value in 0..1. For Select the
// text is a body number and gives the middle of its span; for Reso and Depth a decimal number,
// limited to 0..1, as the nearest float. Leading and trailing blanks are allowed. Independent
// of the C locale. False, with value untouched, for a bad index or a text that is not such a
// number.
bool valueFromText(int32_t index, const char* text, double* value);

}  // namespace halvenor

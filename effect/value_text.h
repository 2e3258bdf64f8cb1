// The value texts that hosts show: the integer text (body numbers) and the decimal text (Reso,
// Depth) of the VST 2.4 display, and the rounded decimal text the other formats show, all at
// most kTextWidth characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvenor {

constexpr int kTextWidth = 8;

// Integer text: "Huge!" from 100000000 on; otherwise an optional "-", then the digits of the
// magnitude without leading zeros (none at all for 0), cut after 8 characters. Writes
// maxLen + 1 bytes (at most 8 characters of the text, zero-filled).
void formatInteger(int32_t value, char* text, std::size_t maxLen);

// Decimal text, 8 characters: "Huge!" above 99999999 or below -9999999; NaN as "0.000000";
// otherwise sign, integer digits, "." and fraction digits cut (never rounded) to fill 8
// characters. Writes maxLen + 1 bytes.
void formatDecimal(float value, char* text, std::size_t maxLen);

// Rounded decimal text of a value in 0..1 (below 0 and NaN are taken as 0, above 1 as 1): the
// value rounded to six decimals, ties away from zero, "0.000000" to "1.000000" (the float
// nearest 0.7 shows "0.700000", where formatDecimal cuts it to "0.699999"). Writes
// maxLen + 1 bytes.
void formatRounded(float value, char* text, std::size_t maxLen);

}  // namespace halvenor

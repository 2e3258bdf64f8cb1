// Text to value for the command line. Every parser takes the whole text or nothing: a value
// with trailing characters, an empty text or one out of range is rejected (nullopt).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace halvenor::render {

// A control value: any text strtof reads completely, "nan", "inf", "-0.5" and "1e30" included.
// Values beyond the float range become infinities, as strtof gives them; nothing is clamped.
std::optional<float> parseControl(const std::string& text);

// A noise state: decimal digits only, 0 to 4294967295.
std::optional<uint32_t> parseSeed(const std::string& text);

// A block size: decimal digits only, 1 to kMaxBlockSize (render.h).
std::optional<int32_t> parseBlockSize(const std::string& text);

// A number of parallel jobs: decimal digits only, 1 to most.
std::optional<int> parseJobCount(const std::string& text, int most);

// A body number: decimal digits only, 0 to 16.
std::optional<int> parseBody(const std::string& text);

// A length in seconds: any text strtod reads completely, finite and not negative.
std::optional<double> parseSeconds(const std::string& text);

}  // namespace halvenor::render

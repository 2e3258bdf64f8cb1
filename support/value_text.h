// Parameter values given as text on a command line (the test hosts' "S R D").
#pragma once

#include <string>

namespace halvenor::support {

// Reads text that is one whole number, as strtod reads it in the C locale: decimal or
// hexadecimal, with an exponent, and nan, inf and -0 (values outside 0..1 too: hosts may send
// them). False for empty text, leading space and anything left after the number.
bool parseValueText(const std::string& text, double& value);

}  // namespace halvenor::support

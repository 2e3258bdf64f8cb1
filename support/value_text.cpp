/*
 * Accepts text only when strtod reads it to its very last character, and leaves value untouched
 * whenever the answer is false.
 */
#include "value_text.h"

#include <cctype>
#include <cstdlib>

namespace halvenor::support {

bool parseValueText(const std::string& text, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    value = v;
    return true;
}

}  // namespace halvenor::support

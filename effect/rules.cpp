/*
 * Live doubles are refused when NaN and otherwise clamped, while restored floats always yield a
 * value, with NaN replaced from the parameter table.
 */
#include "rules.h"

#include "parameters.h"

namespace halvenor {

bool limitIncoming(double value, double* limited) {
    if (std::isnan(value)) return false;
    *limited = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    return true;
}

bool incomingToFloat(double value, float* stored) {
    double limited = 0.0;
    if (!limitIncoming(value, &limited)) return false;
    *stored = static_cast<float>(limited);
    return true;
}

float restoredValue(int32_t index, float value) {
    // NaN fails both comparisons below and would be returned as it is, so it is caught first.
    if (std::isnan(value)) return kParameters[index].defaultValue;
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

}  // namespace halvenor

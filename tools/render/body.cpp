#include "body.h"

#include <stdexcept>

#include "body_table.h"
#include "resonator.h"

namespace halvenor::render {

float selectForBody(int body) {
    if (body < 0 || body >= kNumBodies) throw std::out_of_range("body number out of range");
    const double low = body / kBodySelectScale;
    const double high = body == kNumBodies - 1 ? 1.0 : (body + 1) / kBodySelectScale;
    return static_cast<float>((low + high) / 2.0);
}

std::string selectDisplayForBody(int body) { return body == 0 ? std::string() : std::to_string(body); }

}  // namespace halvenor::render

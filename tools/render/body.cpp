#include "body.h"

#include <stdexcept>

#include "parameters.h"

namespace halvenor::render {

float selectForBody(int body) {
    if (body < 0 || body >= kNumBodies) throw std::out_of_range("body number out of range");
    return halvenor::selectForBody(body);
}

std::string selectDisplayForBody(int body) { return body == 0 ? std::string() : std::to_string(body); }

}  // namespace halvenor::render

#include "body.h"

#include <stdexcept>

#include "parameters.h"
#include "value_text.h"

namespace halvenor::render {

float selectForBody(int body) {
    if (body < 0 || body >= kNumBodies) throw std::out_of_range("body number out of range");
    return halvenor::selectForBody(body);
}

// The plug-in's own display text of that body's Select value.
std::string selectDisplayForBody(int body) {
    char text[kTextWidth + 1];
    displayText(kParamSelect, selectForBody(body), text, kTextWidth);
    return text;
}

}  // namespace halvenor::render

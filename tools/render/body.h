// Body models by number: the Select value that picks body k, and the text the plug-in shows
// for it.
#pragma once

#include <string>

namespace halvenor::render {

// The effect's Select value in the middle of body k's span (parameters.h), for a body number
// that must be 0..16: any other throws std::out_of_range.
float selectForBody(int body);

// The plug-in's Select display for body 0..16: the number as text, except that body 0
// shows as the empty text (the integer display writes no digits for zero).
std::string selectDisplayForBody(int body);

}  // namespace halvenor::render

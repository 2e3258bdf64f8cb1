// Body models by number: the Select value that picks body k, and the text the plug-in shows
// for it.
#pragma once

#include <string>

namespace halvenor::render {

// Body k (0..15) is chosen by Select values in [k/16.999, (k+1)/16.999), body 16 by
// [16/16.999, 1.0]. Returns the middle of that span as a float, well away from both edges,
// so bodyIndexOf maps it back to k. body must be 0..16.
float selectForBody(int body);

// The plug-in's Select display for body 0..16: the number as text, except that body 0
// shows as the empty text (the integer display writes no digits for zero).
std::string selectDisplayForBody(int body);

}  // namespace halvenor::render

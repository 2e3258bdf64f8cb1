// File names in messages: between single quotes, with whatever a terminal would act on
// written as an escape, so that a name holding a newline or an escape sequence can neither
// break a message into lines nor drive the terminal.
#pragma once

#include <cstddef>
#include <string>

namespace halvenor::render {

// The text with control characters as \n, \t, \r or \xNN (also DEL, the C1 controls and bytes
// that are not UTF-8), a backslash as \\ and a single quote as \'; valid UTF-8 stays as it is.
std::string escaped(const std::string& text);

// escaped(text) between single quotes (named so that std::quoted is never found instead).
std::string quotedName(const std::string& text);

// The first characters of escaped text that take at most columns columns (one a character,
// an escape kept whole); "..." ends text that was cut.
std::string fitted(const std::string& escapedText, size_t columns);

}  // namespace halvenor::render

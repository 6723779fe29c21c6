// The text of a frame as a request's argument: cut at its terminator, trimmed of spaces and
// taken out of double quotes. Each works in place on a zero-terminated buffer.
#pragma once

#include <cstdint>

namespace oxbel {

// A control character ends a text, and so does any byte from 128 up.
inline bool isTerminator(uint8_t byte) { return static_cast<int8_t>(byte) <= 31; }
// Ends the text at its first terminator.
void cutAtTerminator(uint8_t* buffer);
// The text without the spaces that begin and end it.
uint8_t* trimSpaces(uint8_t* buffer);
// The text inside double quotes, when it begins with one.
uint8_t* unquote(uint8_t* buffer);

}  // namespace oxbel

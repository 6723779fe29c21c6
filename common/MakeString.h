// A small text builder: an output stream over a string buffer, from which the text built so far
// can be taken. Used for console messages and for command output lines.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

namespace oxbel::Make_String {

class Make_String_Buffer : public std::stringbuf {
 public:
  Make_String_Buffer() : std::stringbuf(std::ios_base::in | std::ios_base::out) {}
};

class Make_String_Target : public std::ostream {
 public:
  explicit Make_String_Target(Make_String_Buffer& buffer) : std::ostream(&buffer) {}
};

// One builder: a buffer with its target stream attached.
struct Builder {
  Make_String_Buffer buffer;
  Make_String_Target target{buffer};
};

// Puts the stream's formatting state back to that of a new stream; the text stays.
void restart(Make_String_Target& target);

// Returns the text built so far and empties the buffer.
std::string take(Make_String_Buffer& buffer);

}  // namespace oxbel::Make_String

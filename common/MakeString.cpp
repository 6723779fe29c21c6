#include "common/MakeString.h"

namespace oxbel::Make_String {

void restart(Make_String_Target& target) {
  // The state of a newly constructed output stream.
  target.flags(std::ios_base::skipws | std::ios_base::dec);
  target.width(0);
  target.precision(6);
  target.fill(target.widen(' '));
  target.clear();
}

std::string take(Make_String_Buffer& buffer) {
  // Servers of several links build their texts at once, each in its own builder.
  std::string result = buffer.str();
  buffer.str(std::string());
  return result;
}

}  // namespace oxbel::Make_String

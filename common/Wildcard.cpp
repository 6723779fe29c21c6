#include "common/Wildcard.h"

#include "common/AsciiCase.h"

namespace oxbel {

namespace {
bool isTerminator(uint8_t byte) { return static_cast<int8_t>(byte) <= 31; }
}  // namespace

// Both strings end at their first terminator byte. "*" matches any run of bytes, "#" exactly
// one; other bytes compare equal ignoring the case of ASCII letters.
//
// On a mismatch only the last "*" seen takes one more name byte: whatever an earlier "*" could
// have taken instead, the last one can take as well. This gives the result of trying every
// split, in time bounded by the product of the lengths; trying every split takes time
// exponential in the number of stars, and a pattern such as '*A*A*A*A*A*A*A*A*A*A*B' against a
// long name would hold the server for hours.
bool wildcardMatch(const uint8_t* pattern, const uint8_t* name) {
  const uint8_t* afterStar = nullptr;  // the pattern after the last run of "*"
  const uint8_t* starEnd = nullptr;    // the name byte where that run's share ends
  for (;;) {
    uint8_t c = *pattern;
    if (c == '*') {
      while (*pattern == '*') ++pattern;
      afterStar = pattern;
      starEnd = name;
      continue;
    }
    uint8_t b = *name;
    if (isTerminator(b)) return isTerminator(c);
    // A terminator c never equals a name byte that is not one.
    if (!isTerminator(c) && (c == '#' || upperAscii(b) == upperAscii(c))) {
      ++pattern;
      ++name;
      continue;
    }
    if (afterStar == nullptr) return false;
    pattern = afterStar;
    name = ++starEnd;
  }
}

}  // namespace oxbel

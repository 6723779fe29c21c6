// Letter case in ASCII only: Acorn names and their host names compare with A to Z equal to a to
// z, and every other byte (a byte above 127 too) only equal to itself.
#pragma once

#include <cstdint>
#include <string>

namespace oxbel {

inline uint8_t lowerAscii(uint8_t byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + ('a' - 'A')) : byte;
}
inline uint8_t lowerAscii(char c) { return lowerAscii(static_cast<uint8_t>(c)); }

inline uint8_t upperAscii(uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - ('a' - 'A')) : byte;
}

inline std::string lowerAsciiString(const std::string& text) {
  std::string lower;
  lower.reserve(text.size());
  for (char c : text) lower.push_back(static_cast<char>(lowerAscii(c)));
  return lower;
}

inline bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

}  // namespace oxbel

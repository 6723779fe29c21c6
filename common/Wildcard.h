// The match of Acorn wildcard names.
#pragma once

#include <cstdint>
#include <string>

namespace oxbel {

// Whether name matches pattern; both end at their first byte that is a control code or above
// 127. "*" matches any run of bytes, "#" exactly one; other bytes compare equal ignoring the
// case of ASCII letters.
bool wildcardMatch(const uint8_t* pattern, const uint8_t* name);
inline bool wildcardMatch(const std::string& pattern, const std::string& name) {
  return wildcardMatch(reinterpret_cast<const uint8_t*>(pattern.c_str()),
                       reinterpret_cast<const uint8_t*>(name.c_str()));
}

}  // namespace oxbel

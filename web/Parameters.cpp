/*
 * Turns parameter texts into numbers without shared state or exceptions for bad input, each
 * function checking the form of the whole text before or while converting it.
 */
#include "web/Parameters.h"

#include <charconv>

namespace oxbel::web {

bool parseCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // 18446744073709551616 passes the digit check but overflows, so from_chars reports an error and
  // value is left unchanged.
  return error == std::errc() && stop == end;
}

int parseDrive(const std::string& text) {
  return text.size() == 1 && text[0] >= '0' && text[0] <= '7' ? text[0] - '0' : -1;
}

bool parseAddress(const std::string& text, uint32_t fallback, uint32_t& address) {
  if (text.empty()) {
    address = fallback;
    return true;
  }
  std::string digits = text;
  if (digits[0] == '&') digits.erase(0, 1);
  // A bare "0x" keeps its x and fails the digit check below.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits.erase(0, 2);
  // Eight hexadecimal digits fill 32 bits exactly, so the conversion cannot overflow.
  if (digits.empty() || digits.size() > 8 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  const char* end = digits.data() + digits.size();
  return std::from_chars(digits.data(), end, address, 16).ec == std::errc();
}

}  // namespace oxbel::web

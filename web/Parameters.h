// The values of a request's parameters, read strictly: a text that is not wholly a value of the
// kind is none, and is refused before the request takes anything (a live page's slot, a lock).
#pragma once

#include <cstdint>
#include <string>

namespace oxbel::web {

// A count in decimal digits, 0 to 2^64 - 1; false for anything else (a sign, a space, nothing).
bool parseCount(const std::string& text, uint64_t& value);

// A drive, "0" to "7"; -1 for anything else.
int parseDrive(const std::string& text);

// A hexadecimal address as the BBC writes it ("1900", "&1900", "0x1900"), at most 8 digits;
// fallback when text is empty, false when it is no address.
bool parseAddress(const std::string& text, uint32_t fallback, uint32_t& address);

}  // namespace oxbel::web

// The names of requests as the request log shows them.
#pragma once

#include <cstdint>
#include <string>

namespace oxbel {

// Appends the name of the request whose first frame is frame, with its function where it has
// one: "OSFILE save", "OSBGET", "*INFO", "open session". length is the frame's length.
void appendRequestName(std::string& text, const uint8_t* frame, int length);

// Appends value in decimal.
void appendNumber(std::string& text, uint32_t value);

}  // namespace oxbel

// Little-endian 32-bit words: the byte order of every word on the link, in the control blocks
// and in the metadata sidecars.
#pragma once

#include <cstdint>

namespace oxbel {

// The word whose lowest byte is at p.
inline uint32_t getWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Stores value at p, lowest byte first.
inline void putWord(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace oxbel

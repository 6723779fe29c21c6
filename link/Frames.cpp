#include "link/Link.h"

namespace oxbel {

int encodeReplyHeader(uint8_t type, uint32_t length, uint8_t* header) {
  int n = 0;
  header[n++] = 0xAA;
  header[n++] = 0xAA;
  header[n++] = kSync;
  header[n++] = type;
  // Types of 0x80 and above fold the length into the type byte; an error reply has a one-byte
  // length, a long data reply a three-byte one, every other type two bytes.
  if (type < kReplyShortData) {
    header[n++] = static_cast<uint8_t>(length);
    if (type != kReplyError) {
      header[n++] = static_cast<uint8_t>(length >> 8);
      if (type == kReplyLongData) header[n++] = static_cast<uint8_t>(length >> 16);
    }
  }
  return n;
}

int encodeRequestHeader(uint32_t length, uint8_t* header) {
  int n = 0;
  header[n++] = kSync;
  if (length >= 1 && length <= 255) {
    header[n++] = static_cast<uint8_t>(length);
  } else {
    header[n++] = 0;
    header[n++] = static_cast<uint8_t>(length);
    header[n++] = static_cast<uint8_t>(length >> 8);
    header[n++] = static_cast<uint8_t>(length >> 16);
  }
  return n;
}

}  // namespace oxbel

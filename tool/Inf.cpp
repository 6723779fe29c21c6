/*
 * Turns a sidecar's text line into a Record and back, and derives host file names and checksums.
 * Reading goes left to right with one cursor: first the name, then blank-separated fields, where
 * KEY=value and lock words may stand anywhere and bare hex fields count by position. A problem
 * ends the reading at once, while a field passed over may leave a note and the rest still counts.
 * No state is kept between calls.
 */
#include "tool/Inf.h"

#include <cstdio>

namespace oxbel::inf {

namespace {

bool isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

int hexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty field is not hex, so "CRC=" with no digits is noted rather than read as zero.
bool isHex(const std::string& field) {
  if (field.empty()) return false;
  for (char c : field)
    if (hexValue(static_cast<uint8_t>(c)) < 0) return false;
  return true;
}

// Takes only fields that isHex accepts, as hexValue's -1 would otherwise be mixed into the value.
// Beyond eight digits the leading ones are shifted out, so callers check the size where it
// matters.
uint32_t hexOf(const std::string& field) {
  uint32_t value = 0;
  for (char c : field)
    value = value << 4 | static_cast<uint32_t>(hexValue(static_cast<uint8_t>(c)));
  return value;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  return text;
}

// A six-digit address beginning FF is one of the BBC's own I/O processor, FFFFxxxx.
uint32_t addressOf(const std::string& field) {
  uint32_t value = hexOf(field);
  // "FF1900" becomes FFFF1900, while the eight-digit "00FF1900" is kept as it stands.
  if (field.size() == 6 && upper(field.substr(0, 2)) == "FF") value |= 0xFFFF0000;
  return value;
}

}  // namespace

Reading read(const uint8_t* data, size_t size) {
  Reading reading;
  size_t end = 0;
  while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
  size_t at = 0;
  auto skipBlanks = [&] {
    while (at < end && isBlank(data[at])) ++at;
  };
  // Returns an empty string only at the end of the line, as blanks are skipped first; the field
  // loop below ends on that.
  auto nextField = [&] {
    skipBlanks();
    size_t from = at;
    while (at < end && !isBlank(data[at])) ++at;
    return std::string(reinterpret_cast<const char*>(data) + from, at - from);
  };
  skipBlanks();
  if (at == end) {
    reading.empty = true;
    return reading;
  }

  // The name: plain up to the first blank, or quoted, with %XX escapes.
  std::string name;
  if (data[at] == '"') {
    ++at;
    while (at < end && data[at] != '"') {
      // Both digits must lie within the line, or the '%' is kept as a plain character: "%41" gives
      // "A", "%4" stays "%4".
      if (data[at] == '%' && at + 2 < end && hexValue(data[at + 1]) >= 0 &&
          hexValue(data[at + 2]) >= 0) {
        name.push_back(static_cast<char>(hexValue(data[at + 1]) << 4 | hexValue(data[at + 2])));
        at += 3;
      } else {
        name.push_back(static_cast<char>(data[at++]));
      }
    }
    if (at == end) {
      reading.problem = "its quoted name has no closing quote";
      return reading;
    }
    ++at;
  } else {
    name = nextField();
  }
  Record& record = reading.record;
  // Only the second character decides: "D.PROG" stays, "PROG" becomes "$.PROG".
  record.acornName = name.size() >= 2 && name[1] == '.' ? name : "$." + name;

  // Counts bare hex fields only, so a CRC= or a lock word between them does not shift the meaning
  // of those that follow.
  int hexFields = 0;
  for (;;) {
    std::string field = nextField();
    if (field.empty()) break;
    std::string key = upper(field);
    if (key == "NEXT") break;
    size_t equals = field.find('=');
    if (equals != std::string::npos) {
      std::string value = field.substr(equals + 1);
      // upper keeps the length, so the position found in field also cuts key.
      key = key.substr(0, equals);
      if (key == "CRC" && isHex(value) && value.size() <= 4) {
        record.hasCrc = true;
        record.crc = static_cast<uint16_t>(hexOf(value));
      } else if ((key == "OPT4" || key == "OPT") && value.size() == 1 && value[0] >= '0' &&
                 value[0] <= '3') {
        // A known key with a bad value is noted below; an unknown key is skipped without a note.
        record.bootOption = value[0] - '0';
      } else if (key == "CRC" || key == "OPT4" || key == "OPT") {
        reading.notes.push_back("its field '" + field + "' is not understood and is ignored");
      }
      continue;
    }
    if (key == "L" || key == "LOCKED") {
      record.locked = true;
      continue;
    }
    if (!isHex(field)) {
      reading.notes.push_back("its field '" + field + "' is not understood and is ignored");
      continue;
    }
    if (hexFields < 2 && field.size() > 8) {
      reading.problem = "its address '" + field + "' has more than eight hex digits";
      return reading;
    }
    switch (hexFields++) {
      case 0:
        // With a single address, exec equals load; a second hex field then replaces exec alone.
        record.load = record.exec = addressOf(field);
        break;
      case 1:
        record.exec = addressOf(field);
        break;
      case 2:
        if (field.size() > 8) {
          reading.problem = "its length '" + field + "' has more than eight hex digits";
          return reading;
        }
        record.hasLength = true;
        record.length = hexOf(field);
        break;
      case 3:
        // Fourth field, attributes: bit 3 locks, so "0B" locks and "03" does not. It never clears
        // a lock set by an earlier word.
        if (field.size() <= 2 && (hexOf(field) & 8) != 0) record.locked = true;
        break;
      default:
        reading.notes.push_back("its field '" + field + "' is not understood and is ignored");
    }
  }
  return reading;
}

uint16_t crc16(const uint8_t* data, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 8;
    // Bits shifted above bit 15 need no masking: the test looks at bit 15 alone and the final cast
    // drops them.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return static_cast<uint16_t>(crc);
}

std::string write(Style style, const std::string& acornName, uint32_t load, uint32_t exec,
                  uint32_t length, bool locked, uint16_t crc) {
  // Holds only the fixed-width part; the name is joined as a string, so its length cannot overflow
  // this.
  char text[80];
  if (style == Style::kStandard) {
    std::snprintf(text, sizeof text, " %08X %08X %08X%s\n", load, exec, length,
                  locked ? " Locked" : "");
    return acornName + text;
  }
  // The inverse of addressOf: FFFF1900 is written "FF1900". A value such as 00FF1900 needs all
  // eight digits, since six would be read back as FFFF1900.
  auto address = [](uint32_t value) {
    char field[9];
    if ((value & 0xFFFF0000) == 0xFFFF0000)
      std::snprintf(field, sizeof field, "FF%04X", value & 0xFFFF);
    else if (value < 0xFF0000)
      std::snprintf(field, sizeof field, "%06X", value);
    else
      std::snprintf(field, sizeof field, "%08X", value);
    return std::string(field);
  };
  std::snprintf(text, sizeof text, "CRC=%04X\n", crc);
  return acornName + " " + address(load) + " " + address(exec) + (locked ? " Locked " : "  ") +
         text;
}

namespace {

// The characters that Windows, FAT and SMB shares refuse in a file name, besides the control
// bytes.
bool refusedElsewhere(char c) {
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return static_cast<uint8_t>(c) < 32 || c == 127;
  }
}

}  // namespace

// A name ending in ".inf" has that "." escaped too, so that its data file is never taken for the
// sidecar of another; a final space or "." is escaped, as Windows drops them.
std::string hostNameOf(const std::string& acornName) {
  std::string host;
  const size_t n = acornName.size();
  auto lower = [&](size_t i) {
    char c = acornName[i];
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  };
  // The length test comes first, so that n - 4 cannot wrap on a short name. A bare ".inf" is left
  // to the leading "." rule below.
  const bool endsInf = n > 4 && acornName[n - 4] == '.' && lower(n - 3) == 'i' &&
                       lower(n - 2) == 'n' && lower(n - 1) == 'f';
  for (size_t i = 0; i < n; ++i) {
    char c = acornName[i];
    const bool last = i + 1 == n;
    // For example, "$.A/B" becomes "$.A#2FB" and "$.X.INF" becomes "$.X#2EINF".
    if (refusedElsewhere(c) || (i == 0 && c == '.') || (endsInf && i == n - 4) ||
        (last && (c == ' ' || c == '.'))) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "#%02X", static_cast<uint8_t>(c));
      host += escape;
    } else {
      host.push_back(c);
    }
  }
  return host;
}

}  // namespace oxbel::inf

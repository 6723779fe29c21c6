/*
 * Turns a file's raw bytes into lines a person can read, and a host text file back into the BBC's
 * line ends. The text path takes one byte at a time and tries a line end first, then a plain
 * character, then a teletext marker, then an escape, so the order of the tests decides what a byte
 * becomes. The dump path works a row at a time and fixes its address width once, from the last
 * address. The functions share no state.
 */
#include "views/Text.h"

#include <cstdio>

namespace oxbel::views {

namespace {

void appendEscape(std::string& out, uint8_t byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  out += escape;
}

}  // namespace

std::string teletextMarker(uint8_t byte) {
  static const char* const kColours[] = {"red",     "green", "yellow", "blue",
                                         "magenta", "cyan",  "white"};
  // The colour codes run in the table's order, so the distance from 129 or 145 is the index: 130
  // gives {green} and 146 gives {gfx green}.
  if (byte >= 129 && byte <= 135) return std::string("{") + kColours[byte - 129] + "}";
  if (byte >= 145 && byte <= 151) return std::string("{gfx ") + kColours[byte - 145] + "}";
  switch (byte) {
    case 136:
      return "{flash}";
    case 137:
      return "{steady}";
    case 140:
      return "{normal height}";
    case 141:
      return "{double height}";
    case 152:
      return "{conceal}";
    case 153:
      return "{contiguous}";
    case 154:
      return "{separated}";
    case 156:
      return "{black background}";
    case 157:
      return "{new background}";
    case 158:
      return "{hold graphics}";
    case 159:
      return "{release graphics}";
    default:
      return {};
  }
}

std::string text(const std::vector<uint8_t>& data, const TextOptions& options) {
  std::string out;
  out.reserve(data.size() + data.size() / 8);
  for (size_t i = 0; i < data.size(); ++i) {
    const uint8_t byte = data[i];
    if (byte == '\r' || byte == '\n') {
      out += '\n';
      const uint8_t other = byte == '\r' ? '\n' : '\r';
      // Only the opposite character joins the pair, so CR LF gives one line end while CR CR gives
      // two and keeps the blank line.
      if (i + 1 < data.size() && data[i + 1] == other) ++i;
      continue;
    }
    if (!options.escapes || byte == '\t' || (byte >= 32 && byte <= 126)) {
      out += static_cast<char>(byte);
      continue;
    }
    if (options.teletextMarkers) {
      if (std::string marker = teletextMarker(byte); !marker.empty()) {
        out += marker;
        continue;
      }
    }
    appendEscape(out, byte);
  }
  return out;
}

std::vector<uint8_t> bbcText(const std::vector<uint8_t>& hostText) {
  std::vector<uint8_t> out;
  out.reserve(hostText.size());
  for (size_t i = 0; i < hostText.size(); ++i) {
    // The CR of a pair is dropped here and its LF becomes the CR on the next turn; a lone CR
    // passes unchanged.
    if (hostText[i] == '\r' && i + 1 < hostText.size() && hostText[i + 1] == '\n') continue;
    out.push_back(hostText[i] == '\n' ? '\r' : hostText[i]);
  }
  return out;
}

std::string dump(const std::vector<uint8_t>& data, const DumpOptions& options) {
  const size_t width = options.width == 16 ? 16 : 8;
  uint32_t address = options.address;
  if ((address & 0xFFFF0000) == 0xFFFF0000) address &= 0xFFFF;
  // Four digits while the addresses fit, as the BBC shows them; more for a file that reaches
  // past 64 KB.
  const uint64_t last = static_cast<uint64_t>(address) + (data.empty() ? 0 : data.size() - 1);
  // Chosen from the last byte's address, so that the rows line up: 32 bytes from FFF0 end at
  // 1000F, and both rows take six digits.
  const int digits = last <= 0xFFFF ? 4 : last <= 0xFFFFFF ? 6 : 8;
  std::string out;
  // A byte takes four characters, three in hexadecimal and one as text; the 3 covers the two
  // spaces and the line end.
  out.reserve((data.size() / width + 1) * (digits + width * 4 + 3));
  char field[16];
  for (size_t row = 0; row < data.size(); row += width) {
    std::snprintf(field, sizeof field, "%0*llX", digits,
                  static_cast<unsigned long long>((address + row) & 0xFFFFFFFFu));
    out += field;
    for (size_t i = row; i < row + width; ++i) {
      if (i < data.size()) {
        std::snprintf(field, sizeof field, " %02X", data[i]);
        out += field;
      } else {
        out += " **";
      }
    }
    out += "  ";
    for (size_t i = row; i < row + width && i < data.size(); ++i)
      out += data[i] >= 32 && data[i] <= 126 ? static_cast<char>(data[i]) : '.';
    out += '\n';
  }
  return out;
}

}  // namespace oxbel::views

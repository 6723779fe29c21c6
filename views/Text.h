// Text and dumps of a file's bytes, for a person at a terminal or in a diff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oxbel::views {

struct TextOptions {
  // Bytes outside 32 to 126 (tabs and line ends apart) as \xNN; off, they pass as they are.
  bool escapes = true;
  // MODE 7's control codes 128 to 159 as a marker naming them ({red}, {gfx blue}, {flash});
  // the codes without a meaning on the BBC stay escapes. Only with escapes.
  bool teletextMarkers = true;
};

// A BBC text file with the host's line ends: a CR ends a line, and so do the pairs CR LF and
// LF CR (as *SPOOL writes them) and a lone LF. Tabs are kept.
std::string text(const std::vector<uint8_t>& data, const TextOptions& options = {});

// A host text file with the BBC's line ends: each LF, and each pair CR LF, becomes one CR;
// every other byte stays. text with escapes off turns it back.
std::vector<uint8_t> bbcText(const std::vector<uint8_t>& hostText);

// The marker of a teletext control code ("{red}"), or empty for a byte that is none.
std::string teletextMarker(uint8_t byte);

struct DumpOptions {
  // The address of the first byte; the BBC's I/O processor's FFFFxxxx shows as xxxx.
  uint32_t address = 0;
  // Bytes a row: 8, as the BBC's 40-column *DUMP lays them out, or 16.
  size_t width = 8;
};

// The layout of *DUMP: on each row the address in hexadecimal, the bytes in hexadecimal (**
// past the end of the file), then the same bytes as characters, '.' for those outside 32 to
// 126.
std::string dump(const std::vector<uint8_t>& data, const DumpOptions& options = {});

}  // namespace oxbel::views

// The titles and cycle numbers a directory volume keeps of the disc sides it was unpacked from,
// in its option file "Titles" beside BootOpt, so that packing it again gives the same titles.
// The server does not need the file and ignores it. One line per drive that has a title:
//   D CC TITLE
// D the drive digit 0 to 9, CC the cycle number as the catalogue's byte in two hexadecimal
// digits, one space, then the title (up to 12 printable ASCII characters, spaces too: the rest
// of the line). A drive without a line has an empty title and cycle 0.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace oxbel::dfs {

struct DriveTitle {
  std::string title;
  uint8_t cycle = 0;
  bool operator==(const DriveTitle&) const = default;
};

using Titles = std::map<int, DriveTitle>;

// The name of the option file in a volume directory.
constexpr const char* kTitlesFileName = "Titles";

// Reads the file's text; a line that is not of the form above is passed over, and of two lines
// for one drive the last counts.
Titles parseTitles(const std::string& text);
// The file's text: a line for every drive of titles (an empty title too, as an unpacked side
// without one), in drive order, each ended by LF; the title cut to 12 bytes and its bytes
// outside 32 to 126 left out.
std::string formatTitles(const Titles& titles);

}  // namespace oxbel::dfs

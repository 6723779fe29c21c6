// Screens saved from the BBC's screen memory, as the pictures the BBC showed: modes 0 to 6 as
// PNG, and mode 7's teletext as text with its block graphics as Unicode sextants, plain, with
// ANSI colours for a terminal, or as HTML.
//
// Screen memory, modes 0 to 6: character rows from the top; in each row, 8-byte columns from
// the left, each column eight consecutive bytes, one per scan line from the top. A character
// is one column in modes 0, 3, 4 and 6, two in mode 1, four in modes 2 and 5. In a byte,
//   2 colours:  bit 7 is the leftmost pixel;
//   4 colours:  pixel n (0 leftmost) has colour 2 * bit(7 - n) + bit(3 - n);
//   16 colours: the left pixel is bits 7, 5, 3, 1 and the right bits 6, 4, 2, 0, highest first.
// Modes 3 and 6 store 8 lines of each of their 25 rows; the screen shows 10, the bottom two
// blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxbel::views {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct ModeLayout {
  int mode;
  uint32_t start;  // where the screen begins in memory (it ends at &8000)
  size_t used;     // the bytes the picture takes
  int columns;     // 8-byte columns a row
  int rows;        // character rows
  int colours;     // 2, 4 or 16
  int shownLines;  // scan lines a row shows: 8, or 10 in modes 3 and 6
};

// The layout of mode 0 to 7, or nothing.
std::optional<ModeLayout> modeLayout(int mode);

// What the length and load address say of a file saved from the screen: the modes it may be
// (several for one size: 0, 1 and 2 share theirs), and the header before the screen when the
// file is a screen plus a little that ends at the screen's end (loads below its start and
// ends at &8000). Nothing when it is no screen.
struct ScreenGuess {
  std::vector<int> modes;
  size_t header = 0;
};
std::optional<ScreenGuess> guessScreen(size_t length, uint32_t load);

// The default palettes: 2 colours black and white; 4 colours black, red, yellow, white; 16
// colours black, red, green, yellow, blue, magenta, cyan, white, and 8 to 15 (flashing) in
// their first phase.
std::vector<Rgb> defaultPalette(int colours);
// RGB triples, three bytes each; nothing when the bytes are not a whole number of triples.
std::optional<std::vector<Rgb>> paletteFromBytes(const uint8_t* bytes, size_t length);

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height pixels, three bytes each, rows from the top
  Rgb at(int x, int y) const;
};

struct ScreenOptions {
  int mode = -1;             // 0 to 6; -1 takes the first that the length and address give
  size_t offset = 0;         // where the screen begins in the file (after a header)
  std::vector<Rgb> palette;  // empty for the mode's default; at least the mode's colours
};

// The screen as the BBC showed it, with its pixels made square for a person: every mode is
// drawn 640 wide, each BBC pixel 640 / (the mode's width) picture pixels across and two down,
// so that 256 lines are 512 (250 of modes 3 and 6 are 500). Bytes the file lacks draw as
// colour 0. The error says why a screen cannot be drawn (no mode, a short palette).
struct DrawnScreen {
  Picture picture;
  int mode = -1;
  std::string error;
};
DrawnScreen drawScreen(const std::vector<uint8_t>& data, uint32_t load,
                       const ScreenOptions& options = {});

// The picture as a PNG file's bytes, or empty with the reason in error.
std::vector<uint8_t> encodePng(const Picture& picture, std::string& error);

// drawScreen, then encodePng; empty with the reason in error.
std::vector<uint8_t> screenToPng(const std::vector<uint8_t>& data, uint32_t load,
                                 const ScreenOptions& options, std::string& error);

// A MODE 7 screen (40 bytes a row, 25 rows, from offset) as text: control codes as spaces
// (or the held graphic), graphics as the sextants of Unicode's U+1FB00 block, the teletext
// characters that differ from ASCII as theirs (½, ←, £, ...). Lines end in '\n'.
enum class TeletextStyle { kPlain, kAnsi, kHtml };
std::string teletext(const std::vector<uint8_t>& data, TeletextStyle style, size_t offset = 0);
// With ANSI colour codes (foreground and background), for a terminal.
inline std::string teletextToAnsi(const std::vector<uint8_t>& data, size_t offset = 0) {
  return teletext(data, TeletextStyle::kAnsi, offset);
}
// As <pre class="teletext"> with a <span style="color:...;background:..."> per run of one
// colour pair; text is HTML-escaped.
inline std::string teletextToHtml(const std::vector<uint8_t>& data, size_t offset = 0) {
  return teletext(data, TeletextStyle::kHtml, offset);
}

}  // namespace oxbel::views

#include <string_view>

#include "views/Screen.h"

namespace oxbel::views {

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 25;

void appendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A graphics character (32 to 63, 96 to 127) as its sextant: bits 0 to 4 and 6 are the six
// cells, top left to bottom right. Unicode's sextant block leaves out the empty cell, the two
// half blocks and the full block, which it has elsewhere.
char32_t sextant(uint8_t c) {
  const unsigned cells = (c & 0x1Fu) | ((c & 0x40u) >> 1);
  if (cells == 0) return U' ';
  if (cells == 21) return U'\u258C';
  if (cells == 42) return U'\u2590';
  if (cells == 63) return U'\u2588';
  return U'\U0001FB00' + cells - 1 - (cells > 21 ? 1 : 0) - (cells > 42 ? 1 : 0);
}

// The characters of the BBC's teletext set that are not ASCII's.
char32_t alphanumeric(uint8_t c) {
  switch (c) {
    case 0x5B:
      return U'\u2190';  // ←
    case 0x5C:
      return U'\u00BD';  // ½
    case 0x5D:
      return U'\u2192';  // →
    case 0x5E:
      return U'\u2191';  // ↑
    case 0x5F:
      return U'\u2015';  // ―
    case 0x60:
      return U'\u00A3';  // £
    case 0x7B:
      return U'\u00BC';  // ¼
    case 0x7C:
      return U'\u2016';  // ‖
    case 0x7D:
      return U'\u00BE';  // ¾
    case 0x7E:
      return U'\u00F7';  // ÷
    case 0x7F:
      return U'\u25A0';  // ■
    default:
      return c;
  }
}

const char* const kCss[] = {"#000", "#f00", "#0f0", "#ff0", "#00f", "#f0f", "#0ff", "#fff"};

struct Cell {
  char32_t glyph;
  int foreground;
  int background;
};

// One row as the teletext chip shows it, with its state reset at the row's start. Control
// codes show as a space, or as the held graphic under hold graphics; some act at their own
// cell and some from the next one, as the chip does them. Flashing shows steady and double
// height as normal height.
void decodeRow(const std::vector<uint8_t>& data, size_t at, Cell* cells) {
  int foreground = 7, background = 0;
  bool graphics = false, hold = false, conceal = false;
  char32_t held = U' ';
  for (int column = 0; column < kColumns; ++column, ++at) {
    const uint8_t c = at < data.size() ? static_cast<uint8_t>(data[at] & 0x7F) : 0x20;
    if (c >= 32) {
      char32_t glyph = U' ';
      if (graphics && (c & 0x20) != 0) {
        glyph = sextant(c);
        held = glyph;
      } else {
        glyph = alphanumeric(c);
      }
      cells[column] = {conceal ? U' ' : glyph, foreground, background};
      continue;
    }
    // Set at the code's own cell.
    switch (c) {
      case 24:
        conceal = true;
        break;
      case 28:
        background = 0;
        break;
      case 29:
        background = foreground;
        break;
      case 30:
        hold = true;
        break;
      default:
        break;
    }
    cells[column] = {hold && graphics ? held : U' ', foreground, background};
    // Set from the next cell.
    if (c >= 1 && c <= 7) {
      foreground = c;
      graphics = false;
      conceal = false;
      held = U' ';
    } else if (c >= 17 && c <= 23) {
      foreground = c - 16;
      graphics = true;
      conceal = false;
    } else if (c == 31) {
      hold = false;
    }
  }
}

void appendHtmlText(std::string& out, char32_t glyph) {
  switch (glyph) {
    case U'&':
      out += "&amp;";
      break;
    case U'<':
      out += "&lt;";
      break;
    case U'>':
      out += "&gt;";
      break;
    default:
      appendUtf8(out, glyph);
  }
}

}  // namespace

std::string teletext(const std::vector<uint8_t>& data, TeletextStyle style, size_t offset) {
  std::string out;
  if (style == TeletextStyle::kHtml) out += "<pre class=\"teletext\">";
  Cell cells[kColumns];
  for (int row = 0; row < kRows; ++row) {
    decodeRow(data, offset + static_cast<size_t>(row) * kColumns, cells);
    int last = kColumns;
    if (style == TeletextStyle::kPlain)
      while (last > 0 && cells[last - 1].glyph == U' ') --last;
    int foreground = -1, background = -1;
    for (int column = 0; column < last; ++column) {
      const Cell& cell = cells[column];
      const bool changed = cell.foreground != foreground || cell.background != background;
      if (style == TeletextStyle::kAnsi && changed) {
        out += "\x1b[3" + std::to_string(cell.foreground) + ";4" + std::to_string(cell.background) +
               "m";
      } else if (style == TeletextStyle::kHtml && changed) {
        if (foreground >= 0) out += "</span>";
        out += std::string("<span style=\"color:") + kCss[cell.foreground] +
               ";background:" + kCss[cell.background] + "\">";
      }
      foreground = cell.foreground;
      background = cell.background;
      if (style == TeletextStyle::kHtml)
        appendHtmlText(out, cell.glyph);
      else
        appendUtf8(out, cell.glyph);
    }
    if (style == TeletextStyle::kAnsi) out += "\x1b[0m";
    if (style == TeletextStyle::kHtml && foreground >= 0) out += "</span>";
    out += '\n';
  }
  if (style == TeletextStyle::kHtml) out += "</pre>\n";
  return out;
}

}  // namespace oxbel::views

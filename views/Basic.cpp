#include "views/Basic.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace oxbel::views {

namespace {

// The tokeniser's flags, as BASIC's keyword table gives them for each keyword.
constexpr uint8_t kConditional = 0x01;  // not a keyword when a letter, digit or _ follows
constexpr uint8_t kMiddle = 0x02;       // after it: the middle of a statement
constexpr uint8_t kStart = 0x04;        // after it: the start of a statement
constexpr uint8_t kName = 0x08;         // FN, PROC: the name after it is not tokenised
constexpr uint8_t kLineNumbers = 0x10;  // numbers after it are line numbers
constexpr uint8_t kRestLiteral = 0x20;  // REM, DATA: the rest of the line is literal
constexpr uint8_t kPseudo = 0x40;       // PTR...HIMEM: token + 0x40 at the start of a statement

constexpr uint8_t kLineNumberToken = 0x8D;
constexpr uint8_t kEditToken = 0xCE;
constexpr uint8_t kRemToken = 0xF4;
constexpr uint8_t kDataToken = 0xDC;
constexpr uint8_t kCr = 0x0D;
// BASIC's line numbers are 15 bits: a high byte with bit 7 set ends the program.
constexpr unsigned kMaxLineNumber = 32767;
// The length byte counts the four header bytes too.
constexpr size_t kMaxLineText = 255 - 4;

struct Keyword {
  std::string_view name;
  uint8_t token;
  uint8_t flags;
};

// In the order of BASIC's own table, which the tokeniser searches from the top: a keyword
// comes before any other that it begins (ENDPROC before END, MODE before MOD), and the first
// keyword an abbreviation fits is the one it stands for (P. is PRINT).
constexpr Keyword kKeywords[] = {
    {"AND", 0x80, 0x00},
    {"ABS", 0x94, 0x00},
    {"ACS", 0x95, 0x00},
    {"ADVAL", 0x96, 0x00},
    {"ASC", 0x97, 0x00},
    {"ASN", 0x98, 0x00},
    {"ATN", 0x99, 0x00},
    {"AUTO", 0xC6, 0x10},
    {"BGET", 0x9A, 0x01},
    {"BPUT", 0xD5, 0x03},
    {"COLOUR", 0xFB, 0x02},
    {"CALL", 0xD6, 0x02},
    {"CHAIN", 0xD7, 0x02},
    {"CHR$", 0xBD, 0x00},
    {"CLEAR", 0xD8, 0x01},
    {"CLOSE", 0xD9, 0x03},
    {"CLG", 0xDA, 0x01},
    {"CLS", 0xDB, 0x01},
    {"COS", 0x9B, 0x00},
    {"COUNT", 0x9C, 0x01},
    {"DATA", 0xDC, 0x20},
    {"DEG", 0x9D, 0x00},
    {"DEF", 0xDD, 0x00},
    {"DELETE", 0xC7, 0x10},
    {"DIV", 0x81, 0x00},
    {"DIM", 0xDE, 0x02},
    {"DRAW", 0xDF, 0x02},
    {"ENDPROC", 0xE1, 0x01},
    {"END", 0xE0, 0x01},
    {"ENVELOPE", 0xE2, 0x02},
    {"ELSE", 0x8B, 0x14},
    {"EVAL", 0xA0, 0x00},
    {"ERL", 0x9E, 0x01},
    {"ERROR", 0x85, 0x04},
    {"EOF", 0xC5, 0x01},
    {"EOR", 0x82, 0x00},
    {"ERR", 0x9F, 0x01},
    {"EXP", 0xA1, 0x00},
    {"EXT", 0xA2, 0x01},
    {"EDIT", 0xCE, 0x10},
    {"FOR", 0xE3, 0x02},
    {"FALSE", 0xA3, 0x01},
    {"FN", 0xA4, 0x08},
    {"GOTO", 0xE5, 0x12},
    {"GET$", 0xBE, 0x00},
    {"GET", 0xA5, 0x00},
    {"GOSUB", 0xE4, 0x12},
    {"GCOL", 0xE6, 0x02},
    {"HIMEM", 0x93, 0x43},
    {"INPUT", 0xE8, 0x02},
    {"IF", 0xE7, 0x02},
    {"INKEY$", 0xBF, 0x00},
    {"INKEY", 0xA6, 0x00},
    {"INT", 0xA8, 0x00},
    {"INSTR(", 0xA7, 0x00},
    {"LIST", 0xC9, 0x10},
    {"LINE", 0x86, 0x00},
    {"LOAD", 0xC8, 0x02},
    {"LOMEM", 0x92, 0x43},
    {"LOCAL", 0xEA, 0x02},
    {"LEFT$(", 0xC0, 0x00},
    {"LEN", 0xA9, 0x00},
    {"LET", 0xE9, 0x04},
    {"LOG", 0xAB, 0x00},
    {"LN", 0xAA, 0x00},
    {"MID$(", 0xC1, 0x00},
    {"MODE", 0xEB, 0x02},
    {"MOD", 0x83, 0x00},
    {"MOVE", 0xEC, 0x02},
    {"NEXT", 0xED, 0x02},
    {"NEW", 0xCA, 0x01},
    {"NOT", 0xAC, 0x00},
    {"OLD", 0xCB, 0x01},
    {"ON", 0xEE, 0x02},
    {"OFF", 0x87, 0x00},
    {"OR", 0x84, 0x00},
    {"OPENIN", 0x8E, 0x00},
    {"OPENOUT", 0xAE, 0x00},
    {"OPENUP", 0xAD, 0x00},
    {"OSCLI", 0xFF, 0x02},
    {"PRINT", 0xF1, 0x02},
    {"PAGE", 0x90, 0x43},
    {"PTR", 0x8F, 0x43},
    {"PI", 0xAF, 0x01},
    {"PLOT", 0xF0, 0x02},
    {"POINT(", 0xB0, 0x00},
    {"PROC", 0xF2, 0x0A},
    {"POS", 0xB1, 0x01},
    {"RETURN", 0xF8, 0x01},
    {"REPEAT", 0xF5, 0x00},
    {"REPORT", 0xF6, 0x01},
    {"READ", 0xF3, 0x02},
    {"REM", 0xF4, 0x20},
    {"RUN", 0xF9, 0x01},
    {"RAD", 0xB2, 0x00},
    {"RESTORE", 0xF7, 0x12},
    {"RIGHT$(", 0xC2, 0x00},
    {"RND", 0xB3, 0x01},
    {"RENUMBER", 0xCC, 0x10},
    {"STEP", 0x88, 0x00},
    {"SAVE", 0xCD, 0x02},
    {"SGN", 0xB4, 0x00},
    {"SIN", 0xB5, 0x00},
    {"SQR", 0xB6, 0x00},
    {"SPC", 0x89, 0x00},
    {"STR$", 0xC3, 0x00},
    {"STRING$(", 0xC4, 0x00},
    {"SOUND", 0xD4, 0x02},
    {"STOP", 0xFA, 0x01},
    {"TAN", 0xB7, 0x00},
    {"THEN", 0x8C, 0x14},
    {"TO", 0xB8, 0x00},
    {"TAB(", 0x8A, 0x00},
    {"TRACE", 0xFC, 0x12},
    {"TIME", 0x91, 0x43},
    {"TRUE", 0xB9, 0x01},
    {"UNTIL", 0xFD, 0x02},
    {"USR", 0xBA, 0x00},
    {"VDU", 0xEF, 0x02},
    {"VAL", 0xBB, 0x00},
    {"VPOS", 0xBC, 0x01},
    {"WIDTH", 0xFE, 0x02},
    // The assignment forms of the pseudo-variables are never matched from text (the value
    // form above is, and gets 0x40 added at the start of a statement); they are here for the
    // listing.
    {"PTR", 0xCF, 0x00},
    {"PAGE", 0xD0, 0x00},
    {"TIME", 0xD1, 0x00},
    {"LOMEM", 0xD2, 0x00},
    {"HIMEM", 0xD3, 0x00},
};
constexpr size_t kMatchedKeywords = std::size(kKeywords) - 5;

// The keyword of each token, and its flags, for the listing and for escaped tokens; and the
// keywords the tokeniser matches by their first letter, each letter's in the table's order.
// Built on first use, so that a program that never lists or tokenises BASIC does not build it
// at every start.
struct TokenTable {
  std::array<const Keyword*, 256> byToken{};
  std::array<std::vector<const Keyword*>, 26> byLetter;
  TokenTable() {
    for (const Keyword& keyword : kKeywords)
      if (byToken[keyword.token] == nullptr) byToken[keyword.token] = &keyword;
    for (size_t k = 0; k < kMatchedKeywords; ++k)
      byLetter[kKeywords[k].name[0] - 'A'].push_back(&kKeywords[k]);
  }
};
const TokenTable& tokens() {
  static const TokenTable table;
  return table;
}

const Keyword* keywordOf(uint8_t token, const BasicOptions& options) {
  if (token == kEditToken && options.version < 4) return nullptr;
  return tokens().byToken[token];
}

bool isIdentifierChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool isHexDigit(uint8_t c) {
  return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int hexValue(uint8_t c) { return isDigit(c) ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10); }
bool isPrintable(uint8_t c) { return c >= 32 && c <= 126; }

// The escape \xNN at i of text, read into byte.
bool escapeAt(std::string_view text, size_t i, uint8_t& byte) {
  if (i + 4 > text.size()) return false;
  if (text[i] != '\\' || text[i + 1] != 'x') return false;
  const auto high = static_cast<uint8_t>(text[i + 2]);
  const auto low = static_cast<uint8_t>(text[i + 3]);
  if (!isHexDigit(high) || !isHexDigit(low)) return false;
  byte = static_cast<uint8_t>(hexValue(high) << 4 | hexValue(low));
  return true;
}

void appendEscape(std::string& out, uint8_t byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// The three bytes after 0x8D that hold a line number, and back.
void encodeLineNumber(unsigned number, std::vector<uint8_t>& out) {
  const auto lo = static_cast<uint8_t>(number & 0xFF);
  const auto hi = static_cast<uint8_t>(number >> 8);
  out.push_back(kLineNumberToken);
  out.push_back(static_cast<uint8_t>((((lo & 0xC0) >> 2) | ((hi & 0xC0) >> 4)) ^ 0x54));
  out.push_back(static_cast<uint8_t>((lo & 0x3F) | 0x40));
  out.push_back(static_cast<uint8_t>((hi & 0x3F) | 0x40));
}
unsigned decodeLineNumber(uint8_t b1, uint8_t b2, uint8_t b3) {
  const unsigned x = b1 ^ 0x54u;
  const unsigned lo = ((x << 2) & 0xC0) | (b2 & 0x3Fu);
  const unsigned hi = ((x << 4) & 0xC0) | (b3 & 0x3Fu);
  return hi << 8 | lo;
}

// The text of one line, as the BBC's tokeniser stores it.
class LineTokeniser {
 public:
  // The stored text goes into out, which is emptied first.
  LineTokeniser(std::string_view text, const BasicOptions& options, std::vector<uint8_t>& out)
      : text_(text), options_(options), out_(out) {
    out_.clear();
  }

  void run() {
    size_t first = 0;
    while (first < text_.size() && text_[first] == ' ') ++first;
    // A line that begins with '*' is a command for the operating system, stored as typed.
    if (first < text_.size() && text_[first] == '*') {
      copyRest();
      return;
    }
    while (i_ < text_.size()) step();
  }

 private:
  uint8_t at(size_t i) const { return static_cast<uint8_t>(text_[i]); }

  // Copies one character or escape; false at the end of the text.
  bool copyOne() {
    if (i_ >= text_.size()) return false;
    uint8_t byte = 0;
    if (escapeAt(text_, i_, byte)) {
      out_.push_back(byte);
      i_ += 4;
    } else {
      out_.push_back(at(i_++));
    }
    return true;
  }
  void copyRest() {
    while (copyOne()) {
    }
  }
  // The rest of a variable, FN or PROC name, letters, digits and _, copied untokenised.
  void copyIdentifier() {
    while (i_ < text_.size() && isIdentifierChar(at(i_))) out_.push_back(at(i_++));
  }

  // What a keyword's flags do to the rest of the line.
  void afterKeyword(uint8_t flags) {
    if (flags & kName) copyIdentifier();
    if (flags & kRestLiteral) copyRest();
    lineNumbers_ = (flags & kLineNumbers) != 0;
    if (flags & kStart)
      start_ = true;
    else if (flags & kMiddle)
      start_ = false;
  }

  // The keyword that the text at i_ spells, in full or abbreviated with a full stop, and the
  // characters it takes.
  const Keyword* match(size_t& length) const {
    for (const Keyword* candidate : tokens().byLetter[at(i_) - 'A']) {
      const Keyword& keyword = *candidate;
      if (keyword.token == kEditToken && options_.version < 4) continue;
      size_t j = 0;
      while (j < keyword.name.size() && i_ + j < text_.size() && text_[i_ + j] == keyword.name[j])
        ++j;
      if (j == keyword.name.size()) {
        length = j;
        return &keyword;
      }
      if (j > 0 && i_ + j < text_.size() && text_[i_ + j] == '.') {
        length = j + 1;
        return &keyword;
      }
    }
    return nullptr;
  }

  void step() {
    uint8_t byte = 0;
    if (escapeAt(text_, i_, byte)) {
      // An escaped byte is stored as it is; a letter goes on as a name, a keyword's token
      // acts as the keyword does.
      out_.push_back(byte);
      i_ += 4;
      if (isIdentifierChar(byte)) {
        copyIdentifier();
        start_ = false;
        lineNumbers_ = false;
      } else if (const Keyword* keyword = keywordOf(byte, options_); keyword != nullptr) {
        afterKeyword(keyword->flags);
      }
      return;
    }
    const uint8_t c = at(i_);
    if (c >= 'A' && c <= 'Z') {
      size_t length = 0;
      const Keyword* keyword = match(length);
      const bool followed = i_ + length < text_.size() && isIdentifierChar(at(i_ + length));
      if (keyword != nullptr && !((keyword->flags & kConditional) && followed)) {
        uint8_t token = keyword->token;
        if ((keyword->flags & kPseudo) && start_) token = static_cast<uint8_t>(token + 0x40);
        out_.push_back(token);
        i_ += length;
        afterKeyword(keyword->flags);
        return;
      }
    }
    if (isIdentifierChar(c) && !isDigit(c)) {
      copyIdentifier();
      start_ = false;
      lineNumbers_ = false;
      return;
    }
    if (isDigit(c) && lineNumbers_) {
      size_t j = i_;
      unsigned number = 0;
      while (j < text_.size() && isDigit(at(j)) && number <= 65535)
        number = number * 10 + (at(j++) - '0');
      if (number <= 65535 && (j == text_.size() || !isDigit(at(j)))) {
        encodeLineNumber(number, out_);
        i_ = j;
        return;
      }
    }
    if (isDigit(c) || c == '.') {
      while (i_ < text_.size() && (isDigit(at(i_)) || at(i_) == '.')) out_.push_back(at(i_++));
      start_ = false;
      lineNumbers_ = false;
      return;
    }
    out_.push_back(c);
    ++i_;
    switch (c) {
      case '"':
        // The string as typed, to its closing quote.
        while (i_ < text_.size() && text_[i_] != '"') copyOne();
        if (i_ < text_.size()) out_.push_back(at(i_++));
        break;
      case '&':
        // A hexadecimal number: &DEF is no keyword.
        while (i_ < text_.size() && isHexDigit(at(i_)) && !(at(i_) >= 'a' && at(i_) <= 'f'))
          out_.push_back(at(i_++));
        break;
      case ':':
        start_ = true;
        lineNumbers_ = false;
        return;
      case ' ':
      case ',':
        return;
      default:
        break;
    }
    start_ = false;
    lineNumbers_ = false;
  }

  std::string_view text_;
  const BasicOptions& options_;
  std::vector<uint8_t>& out_;
  size_t i_ = 0;
  bool start_ = true;
  bool lineNumbers_ = false;
};

// One line of a listing read: its number, or why it cannot be; its stored text goes into text.
struct ReadLine {
  bool blank = false;
  unsigned number = 0;
  std::string problem;
};

ReadLine readListingLine(std::string_view line, const BasicOptions& options,
                         std::vector<uint8_t>& text) {
  ReadLine read;
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size()) {
    read.blank = true;
    return read;
  }
  const size_t digits = i;
  unsigned number = 0;
  while (i < line.size() && isDigit(static_cast<uint8_t>(line[i])) && number <= kMaxLineNumber)
    number = number * 10 + static_cast<unsigned>(line[i++] - '0');
  if (i == digits) {
    read.problem = "no line number";
    return read;
  }
  if (number > kMaxLineNumber) {
    read.problem = "line number above 32767";
    return read;
  }
  read.number = number;
  LineTokeniser(line.substr(i), options, text).run();
  if (text.size() > kMaxLineText)
    read.problem = "the line is " + std::to_string(text.size()) +
                   " bytes long when stored; BASIC holds at most 251";
  return read;
}

// The parts of a line's listing, each standing for some of the stored bytes: a character, an
// escaped byte, a keyword or a line number.
enum class PieceKind { kCharacter, kEscape, kKeyword, kLineNumber };

struct Piece {
  size_t begin;
  size_t end;
  PieceKind kind;
  const Keyword* keyword;
};

// Calls visit with each piece of the listing of one line's text, before any escape the round
// trip needs.
template <class Visit>
void visitPieces(const uint8_t* t, size_t length, const BasicOptions& options, Visit visit) {
  auto literal = [&](size_t i) {
    visit(Piece{i, i + 1, isPrintable(t[i]) ? PieceKind::kCharacter : PieceKind::kEscape, nullptr});
  };
  size_t first = 0;
  while (first < length && t[first] == ' ') ++first;
  bool rest = first < length && t[first] == '*';
  bool inString = false;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = t[i];
    if (rest || inString) {
      literal(i);
      if (inString && b == '"') inString = false;
      continue;
    }
    if (b == '"') {
      inString = true;
      literal(i);
    } else if (b == kLineNumberToken && i + 3 < length) {
      visit(Piece{i, i + 4, PieceKind::kLineNumber, nullptr});
      i += 3;
    } else if (const Keyword* keyword = b >= 0x80 ? keywordOf(b, options) : nullptr) {
      visit(Piece{i, i + 1, PieceKind::kKeyword, keyword});
      if (b == kRemToken || b == kDataToken) rest = true;
    } else {
      literal(i);
    }
  }
}

void appendPiece(std::string& out, const uint8_t* t, const Piece& piece) {
  switch (piece.kind) {
    case PieceKind::kCharacter:
      out += static_cast<char>(t[piece.begin]);
      break;
    case PieceKind::kEscape:
      appendEscape(out, t[piece.begin]);
      break;
    case PieceKind::kKeyword:
      out += piece.keyword->name;
      break;
    case PieceKind::kLineNumber:
      out += std::to_string(
          decodeLineNumber(t[piece.begin + 1], t[piece.begin + 2], t[piece.begin + 3]));
      break;
  }
}

void appendLineNumber(std::string& out, unsigned number) {
  char columns[8];
  std::snprintf(columns, sizeof columns, "%5u", number);
  out += columns;
}

// True when the listing line tokenises back to the stored line; otherwise, in differs, the
// first stored byte it does not give back. scratch holds the text tokenised.
bool readsBack(std::string_view line, unsigned number, const uint8_t* t, size_t length,
               const BasicOptions& options, size_t& differs, std::vector<uint8_t>& scratch) {
  const ReadLine back = readListingLine(line, options, scratch);
  if (back.number == number && scratch.size() == length &&
      std::equal(scratch.begin(), scratch.end(), t))
    return true;
  differs = 0;
  if (back.number == number)
    while (differs < length && differs < scratch.size() && scratch[differs] == t[differs])
      ++differs;
  return false;
}

// Appends the listing line of a stored line that tokenises back to the same bytes: the plain
// listing when it does, and otherwise with the pieces escaped, one at a time from the first
// place that differs, until it does. Every byte escaped always reads back exactly.
void listLine(std::string& out, unsigned number, const uint8_t* t, size_t length,
              const BasicOptions& options, bool& escaped, std::vector<uint8_t>& scratch) {
  const size_t mark = out.size();
  escaped = false;
  appendLineNumber(out, number);
  visitPieces(t, length, options, [&](const Piece& piece) {
    appendPiece(out, t, piece);
    if (piece.kind == PieceKind::kEscape) escaped = true;
  });
  size_t differs = 0;
  if (readsBack(std::string_view(out).substr(mark), number, t, length, options, differs, scratch))
    return;

  out.resize(mark);
  escaped = true;
  std::vector<Piece> pieces;
  visitPieces(t, length, options, [&](const Piece& piece) { pieces.push_back(piece); });
  std::vector<bool> isEscaped(pieces.size(), false);
  auto render = [&] {
    std::string line;
    appendLineNumber(line, number);
    for (size_t p = 0; p < pieces.size(); ++p) {
      if (!isEscaped[p]) {
        appendPiece(line, t, pieces[p]);
        continue;
      }
      for (size_t i = pieces[p].begin; i < pieces[p].end; ++i) appendEscape(line, t[i]);
    }
    return line;
  };
  for (size_t round = 0; round <= pieces.size(); ++round) {
    // The piece that holds the first byte that differs, or the first unescaped one after it.
    size_t p = 0;
    while (p + 1 < pieces.size() && pieces[p].end <= differs) ++p;
    while (p < pieces.size() && isEscaped[p]) ++p;
    if (p == pieces.size()) break;
    isEscaped[p] = true;
    std::string line = render();
    if (readsBack(line, number, t, length, options, differs, scratch)) {
      out += line;
      return;
    }
  }
  isEscaped.assign(pieces.size(), true);
  out += render();
}

// Walks the lines of the program data begins with: the length up to and including its end
// marker in end, or where and why the bytes stop being a program.
std::optional<StructureError> walkProgram(const std::vector<uint8_t>& data, size_t& end) {
  auto hex = [](unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return std::string(text);
  };
  size_t at = 0;
  for (;;) {
    if (at >= data.size())
      return StructureError{at, "the file ends without the program's end marker 0x0D 0xFF"};
    if (data[at] != kCr)
      return StructureError{at, "a line begins with " + hex(data[at]) + " instead of 0x0D"};
    if (at + 1 >= data.size()) return StructureError{at, "the file ends inside a line's header"};
    if (data[at + 1] == 0xFF) {
      end = at + 2;
      return std::nullopt;
    }
    if (data[at + 1] & 0x80)
      return StructureError{at + 1, "a line number's high byte " + hex(data[at + 1]) +
                                        " is above 32767, where BASIC ends the program"};
    if (at + 3 >= data.size()) return StructureError{at, "the file ends inside a line's header"};
    const size_t length = data[at + 3];
    if (length < 4)
      return StructureError{
          at + 3, "a line's length " + std::to_string(length) + " is shorter than its own header"};
    if (at + length > data.size())
      return StructureError{
          at, "a line of " + std::to_string(length) + " bytes runs past the end of the file"};
    at += length;
  }
}

}  // namespace

std::optional<StructureError> checkBasic(const std::vector<uint8_t>& data) {
  size_t end = 0;
  if (std::optional<StructureError> error = walkProgram(data, end)) return error;
  if (end != data.size())
    return StructureError{
        end, std::to_string(data.size() - end) + " bytes follow the program's end marker"};
  return std::nullopt;
}

std::optional<size_t> programLength(const std::vector<uint8_t>& data) {
  size_t end = 0;
  if (walkProgram(data, end)) return std::nullopt;
  return end;
}

size_t basicLineCount(const std::vector<uint8_t>& data) {
  size_t lines = 0;
  for (size_t at = 0; at + 3 < data.size() && data[at + 1] != 0xFF; at += data[at + 3]) {
    if (data[at + 3] < 4) break;
    ++lines;
  }
  return lines;
}

BasicListing listBasic(const std::vector<uint8_t>& data, const BasicOptions& options) {
  BasicListing listing;
  listing.error = checkBasic(data);
  if (listing.error) return listing;
  listing.text.reserve(data.size() * 2);
  std::vector<uint8_t> scratch;
  for (size_t at = 0; data[at + 1] != 0xFF; at += data[at + 3]) {
    const unsigned number = data[at + 1] << 8 | data[at + 2];
    bool escaped = false;
    listLine(listing.text, number, data.data() + at + 4, data[at + 3] - 4u, options, escaped,
             scratch);
    listing.text += '\n';
    if (escaped) listing.escapedLines.push_back(number);
  }
  return listing;
}

Tokenised tokenise(const std::string& text, const BasicOptions& options) {
  Tokenised result;
  result.bytes.reserve(text.size());
  size_t textLine = 0;
  size_t at = 0;
  std::vector<uint8_t> stored;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    ++textLine;
    const ReadLine line =
        readListingLine(std::string_view(text).substr(at, end - at), options, stored);
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    at = end + 1;
    if (line.blank) continue;
    if (!line.problem.empty()) {
      result.errors.push_back({textLine, line.problem});
      continue;
    }
    result.bytes.push_back(kCr);
    result.bytes.push_back(static_cast<uint8_t>(line.number >> 8));
    result.bytes.push_back(static_cast<uint8_t>(line.number & 0xFF));
    result.bytes.push_back(static_cast<uint8_t>(stored.size() + 4));
    result.bytes.insert(result.bytes.end(), stored.begin(), stored.end());
  }
  result.bytes.push_back(kCr);
  result.bytes.push_back(0xFF);
  if (!result.errors.empty()) result.bytes.clear();
  return result;
}

}  // namespace oxbel::views

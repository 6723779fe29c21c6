// 6502 BBC BASIC programs both ways: the listing that LIST prints (LISTO 0) from the stored
// bytes, and the bytes the BBC stores for a listing typed in.
//
// A stored program is a run of lines, each
//
//     0x0D, line number high byte, line number low byte, length, text...
//
// where the length counts from the 0x0D to the line's last byte, and the program ends with
// 0x0D 0xFF. In the text, bytes 0x80 to 0xFF are keyword tokens, and 0x8D introduces a line
// number in three bytes. Inside strings, after REM and DATA, and in a line that begins with
// '*', bytes are literal.
//
// Escapes: a program written by another program can hold bytes that no typed line makes (a
// control byte in a string, a keyword spelt out in letters, a token where the BBC would store
// another). The listing shows each such byte as \xNN (two upper-case hexadecimal digits), and
// the tokeniser reads \xNN back as that byte, so that listing and tokenising give back the
// stored bytes exactly for every program that parses. A backslash that is not followed by 'x'
// and two hexadecimal digits is an ordinary character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxbel::views {

struct BasicOptions {
  // 2 for BASIC II; 4 for BASIC IV, which adds EDIT (0xCE).
  int version = 2;
};

// Where the bytes stop being a program, and why.
struct StructureError {
  size_t offset = 0;
  std::string reason;
};

struct BasicListing {
  // One line per program line, each ending in '\n': the number right-aligned in five columns,
  // then the line's text as stored, with escapes where a typed line could not make the bytes.
  std::string text;
  // The numbers of the lines that hold an escape, in program order.
  std::vector<unsigned> escapedLines;
  // Set when the bytes are no program; text is then empty.
  std::optional<StructureError> error;
  explicit operator bool() const { return !error; }
};

// The offset and reason where data stops being a stored program, or nothing when it is one
// (0x0D 0xFF alone, the empty program, is one). Bytes after the end marker are refused, so that
// a listing never hides part of a file.
std::optional<StructureError> checkBasic(const std::vector<uint8_t>& data);
// The length of the program data begins with, its end marker included, when the bytes up to
// there are one; what follows is left to the caller (machine code is often saved after a
// program). Nothing when data begins with no whole program.
std::optional<size_t> programLength(const std::vector<uint8_t>& data);
// The number of lines of a program that checkBasic accepts.
size_t basicLineCount(const std::vector<uint8_t>& data);

BasicListing listBasic(const std::vector<uint8_t>& data, const BasicOptions& options = {});

// A line of the listing that could not be tokenised: its number in the text (1 for the first)
// and why.
struct TokeniseError {
  size_t textLine = 0;
  std::string reason;
};

struct Tokenised {
  std::vector<uint8_t> bytes;  // the stored program, with its end marker
  std::vector<TokeniseError> errors;
  explicit operator bool() const { return errors.empty(); }
};

// Tokenises a listing: LIST's output or a hand-written file, LF, CR LF or CR line ends, each
// non-blank line a line number and its text. Lines are stored in the order given. Keywords are
// recognised where the BBC's tokeniser recognises them, and the BBC's abbreviations with a
// full stop (P. for PRINT) are accepted.
Tokenised tokenise(const std::string& text, const BasicOptions& options = {});

}  // namespace oxbel::views

// Which view shows a file best, from what its bytes are and its load and execution addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxbel::views {

enum class View { kBasic, kText, kDump, kScreen };

// "basic", "text", "dump", "screen", and back; nothing for another name.
std::optional<View> viewNamed(const std::string& name);
const char* nameOf(View view);

struct Choice {
  View view = View::kDump;
  // Why, in a few words ("a BASIC program of 52 lines", "a MODE 7 screen by its length and
  // address").
  std::string why;
  // For a screen: the modes the length and address allow, the first taken unless chosen.
  std::vector<int> modes;
  // For a file that is a screen after a header of this many bytes: shown as a dump, with the
  // suggestion to draw it from there.
  size_t header = 0;
};

// In this order: a program that parses as BASIC; a screen by its length and load address; text
// when nearly all bytes are printable (tabs, line ends and teletext codes too) and it has CR or
// LF line ends (or is one short line); otherwise the dump.
Choice choose(const std::vector<uint8_t>& data, uint32_t load, uint32_t exec);

}  // namespace oxbel::views

/*
 * Sorts a file into one of four views by its bytes and addresses. The tests in choose() run in a
 * fixed order and the first that fits returns, so a later test sees just what the earlier ones
 * turned down. What falls through them keeps the default dump view and still gets a reason to
 * show. The name functions translate between View and its words through one table.
 */
#include "views/Choose.h"

#include "views/Basic.h"
#include "views/Screen.h"

namespace oxbel::views {

namespace {

// Indexed by the value of View, so the order must follow the enum: "dump" at 2 is View::kDump.
constexpr const char* kNames[] = {"basic", "text", "dump", "screen"};
// Text has at most one byte in twenty outside the printable ones.
constexpr size_t kMostUnprintablePer = 20;
constexpr size_t kShortLine = 80;

std::string modeList(const std::vector<int>& modes) {
  std::string list;
  for (size_t i = 0; i < modes.size(); ++i) {
    // The last separator is " or ": {0, 1, 2} becomes "0, 1 or 2".
    if (i > 0) list += i + 1 == modes.size() ? " or " : ", ";
    list += std::to_string(modes[i]);
  }
  return list;
}

}  // namespace

std::optional<View> viewNamed(const std::string& name) {
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (name == kNames[i]) return static_cast<View>(i);
  return std::nullopt;
}

const char* nameOf(View view) { return kNames[static_cast<size_t>(view)]; }

Choice choose(const std::vector<uint8_t>& data, uint32_t load, uint32_t exec) {
  Choice choice;
  if (!checkBasic(data) && data.size() > 2) {
    choice.view = View::kBasic;
    choice.why = "a BASIC program of " + std::to_string(basicLineCount(data)) + " lines";
    return choice;
  }
  if (std::optional<ScreenGuess> guess = guessScreen(data.size(), load)) {
    choice.modes = guess->modes;
    const std::string modes = "MODE " + modeList(guess->modes) + " screen";
    if (guess->header == 0) {
      choice.view = View::kScreen;
      choice.why = "a " + modes + " by its length and load address";
      return choice;
    }
    choice.header = guess->header;
    choice.why = "a " + modes + " after a header of " + std::to_string(guess->header) + " bytes";
    return choice;
  }
  size_t unprintable = 0;
  bool lineEnds = false;
  for (uint8_t byte : data) {
    if (byte == '\r' || byte == '\n') lineEnds = true;
    const bool printable = (byte >= 32 && byte <= 126) || byte == '\r' || byte == '\n' ||
                           byte == '\t' || (byte >= 128 && byte <= 159);
    if (!printable) ++unprintable;
  }
  // 100 bytes may hold 5 unprintable ones (5 * 20 <= 100) but not 6. An empty file passes too, as
  // 0 <= 0 and it is short, so it is text.
  if (unprintable * kMostUnprintablePer <= data.size() && (lineEnds || data.size() <= kShortLine)) {
    choice.view = View::kText;
    choice.why = "text";
    return choice;
  }
  const uint32_t entry = exec & 0xFFFF;
  choice.why = entry == 0x8023 || entry == 0x801F
                   ? "bytes (its execution address is BASIC's, but " +
                         checkBasic(data).value_or(StructureError{}).reason + ")"
                   : "bytes";
  return choice;
}

}  // namespace oxbel::views

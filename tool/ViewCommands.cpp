/*
 * Turns the bytes of one file into a text on standard output or a PNG picture. A command's options
 * are read and checked first, then the file is fetched through the ViewAccess it was given, and a
 * function of views does the conversion; a picture goes back out through the same ViewAccess. show
 * lets views::choose pick the view from the bytes and addresses unless an option decides it.
 * textconv goes its own way, reading a host file and its sidecar directly. Errors leave as
 * ViewStop, with 2 for wrong usage and 1 for the rest, while notes go to standard error and let
 * the command continue.
 */
#include "tool/ViewCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "common/ByteOrder.h"
#include "common/Diagnostics.h"
#include "tool/Inf.h"
#include "views/Basic.h"
#include "views/Choose.h"
#include "views/Screen.h"
#include "views/Text.h"

namespace oxbel::volume {

namespace {

// Neither this nor fail returns, so the code after a check may use what was checked, such as an
// optional just found to hold a value.
[[noreturn]] void usage(const std::string& text) { throw ViewStop{2, text}; }
[[noreturn]] void fail(const std::string& text) { throw ViewStop{1, text}; }

// A note beside a view: on standard error, as standard output carries the view itself.
void note(const std::string& text) {
  const std::string line = "oxbel-volume: note: " + printable(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The flush belongs to the write: output held in the buffer would otherwise count as written, and
// a full disk would go unreported here.
void writeStdout(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    fail(std::string("cannot write to standard output: ") + std::strerror(errno));
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

std::string hex(size_t value) {
  // Room enough for "&", the 16 digits of a 64-bit size and the closing zero, 18 characters in
  // all. The value 6400 becomes "&1900".
  char text[24];
  std::snprintf(text, sizeof text, "&%zX", value);
  return text;
}

// Reads a plain file whole or stops the command. what goes straight before the quoted path, so it
// is either empty or ends in a space.
std::vector<uint8_t> readHostFile(const std::string& path, const std::string& what) {
  // Throws through fail, so nothing after a call of it runs; that is why the descriptor is closed
  // before each call made while it is open.
  auto failed = [&](const std::string& reason) {
    fail("cannot read " + what + quoted(path) + ": " + reason);
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failed(std::strerror(errno));
  struct stat st {};
  // Asked of the open descriptor and not of the path, so the file tested is the file read even if
  // the path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    failed("not a plain file");
  }
  // The size is a first guess: the loop reads to the real end, and the last resize cuts the buffer
  // to the bytes that came.
  std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    // This also runs once for a file of constant size: after 10 bytes of 10 the buffer grows to
    // 4106, and the next read gives 0. Without the room the request would be for no bytes, and its
    // 0 could not be told from the end of the file.
    if (got == data.size()) data.resize(got + 4096);  // a file that grows while it is read
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept because close may set errno itself before the reason is worded.
      const int error = errno;
      close(fd);
      failed(std::strerror(error));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(got);
  return data;
}

// A count or offset: decimal, or hexadecimal after & or 0x as the BBC writes addresses.
std::optional<size_t> numberArgument(const std::string& text) {
  std::string digits = text;
  int base = 10;
  if (digits.starts_with('&')) {
    digits.erase(0, 1);
    base = 16;
  } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.erase(0, 2);
    base = 16;
  }
  // Eight digits at most keep the value within 32 bits, FFFFFFFF at the highest, so the sum below
  // cannot overflow. A lone "&" or "0x" leaves nothing and is refused; leading zeros count as
  // digits.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  size_t value = 0;
  for (char c : digits) {
    // 99 lies above both bases, so a stray character fails the same test as a letter in a decimal
    // number. "&1F" gives 1 * 16 + 15 = 31, while "1F" is refused because 15 is not below 10.
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
    if (digit >= base) return std::nullopt;
    value = value * base + static_cast<size_t>(digit);
  }
  return value;
}

// The options of a view, read and checked.
struct Options {
  // Empty when --as was not given, which leaves the view to the other options or to the file.
  std::optional<views::View> as;
  // Below zero means not given, as 0 is a mode of its own.
  int mode = -1;
  // Not the same unset as 0: an unset offset lets showScreen point out a header, and --offset 0
  // counts as an option of a screen.
  std::optional<size_t> offset;
  std::string palette;  // a host file, or @OFFSET in the file itself
  std::string out;      // -o
  size_t width = 8;
  int basic = 2;
};

Options readOptions(const std::map<std::string, std::string>& values) {
  Options options;
  // Points into the caller's map, or is null for an option not given, so every field below keeps
  // its default unless its option is there.
  auto value = [&](const char* name) -> const std::string* {
    auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
  };
  if (const std::string* as = value("--as")) {
    options.as = views::viewNamed(*as);
    if (!options.as) usage("--as is basic, text, dump or screen, not '" + *as + "'");
  }
  if (const std::string* mode = value("--mode")) {
    // Exactly one character, so "07" is refused as well as "8".
    if (mode->size() != 1 || (*mode)[0] < '0' || (*mode)[0] > '7')
      usage("--mode is 0 to 7, not '" + *mode + "'");
    options.mode = (*mode)[0] - '0';
  }
  if (const std::string* offset = value("--offset")) {
    options.offset = numberArgument(*offset);
    if (!options.offset) usage("--offset takes a number of bytes, not '" + *offset + "'");
  }
  if (const std::string* palette = value("--palette")) options.palette = *palette;
  if (const std::string* out = value("-o")) options.out = *out;
  if (const std::string* width = value("--width")) {
    if (*width != "8" && *width != "16") usage("--width is 8 or 16, not '" + *width + "'");
    options.width = *width == "8" ? 8 : 16;
  }
  if (const std::string* basic = value("--basic")) {
    if (*basic != "2" && *basic != "4") usage("--basic is 2 or 4, not '" + *basic + "'");
    options.basic = (*basic)[0] - '0';
  }
  return options;
}

std::string listOfLines(const std::vector<unsigned>& lines) {
  std::string list;
  const size_t shown = std::min<size_t>(lines.size(), 8);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) list += i + 1 == lines.size() ? " and " : ", ";
    list += std::to_string(lines[i]);
  }
  if (shown < lines.size()) list += " and " + std::to_string(lines.size() - shown) + " more";
  return list;
}

std::string basicListing(const ViewedFile& file, int version) {
  // Machine code is often saved after a program: the program is listed, and the bytes after
  // its end marker are said, with where they lie.
  const std::optional<size_t> length = views::programLength(file.data);
  // Bytes beyond the program: a file of 100 bytes whose program takes 80 has 20 after it. With no
  // program found this is 0, so the listing below is tried on the whole file and its error says
  // where it goes wrong.
  const size_t after = length ? file.data.size() - *length : 0;
  const views::BasicListing listing = views::listBasic(
      after == 0 ? file.data
                 : std::vector<uint8_t>(file.data.begin(),
                                        file.data.begin() + static_cast<std::ptrdiff_t>(*length)),
      {version});
  if (!listing)
    fail(quoted(file.acornName) + " is no BASIC program: at offset " + hex(listing.error->offset) +
         ", " + listing.error->reason);
  if (after > 0) {
    // Where they load, an address of the BBC's own memory (FFFFxxxx) written as xxxx.
    const uint32_t at = file.info.load + static_cast<uint32_t>(*length);
    const std::string address =
        file.info.load == kUnknown
            ? ""
            : " (address " + hex(at >> 16 == 0xFFFF ? at & 0xFFFF : at) + ")";
    note(std::to_string(after) + (after == 1 ? " byte follows" : " bytes follow") +
         " the program's end marker in " + quoted(file.acornName) + ", from offset " +
         hex(*length) + address + "; they are not listed");
  }
  if (!listing.escapedLines.empty())
    note((listing.escapedLines.size() == 1 ? "line " : "lines ") +
         listOfLines(listing.escapedLines) + " of " + quoted(file.acornName) +
         " hold bytes that no typed line makes, listed as \\xNN");
  return listing.text;
}

std::vector<views::Rgb> paletteOf(const Options& options, const ViewedFile& file, int colours) {
  // An empty result stands for no --palette given.
  if (options.palette.empty()) return {};
  std::vector<uint8_t> bytes;
  // The "@" decides before any host file is looked for, so a palette file whose own name begins
  // with it has to be given with a path, such as ./@P.
  if (options.palette.starts_with('@')) {
    const std::optional<size_t> at = numberArgument(options.palette.substr(1));
    const size_t length = static_cast<size_t>(colours) * 3;
    if (!at) usage("--palette @OFFSET takes a number of bytes, not '" + options.palette + "'");
    // Three bytes a colour: 16 colours need 48 bytes, so @0 on a file of 40 bytes stops here,
    // before the copy below could run past the data.
    if (*at + length > file.data.size())
      fail("--palette " + options.palette + ": " + quoted(file.acornName) + " holds no " +
           std::to_string(length) + " bytes there");
    bytes.assign(file.data.begin() + static_cast<long>(*at),
                 file.data.begin() + static_cast<long>(*at + length));
  } else {
    // Taken at its full length; the number of colours of the mode is not compared with it here.
    bytes = readHostFile(options.palette, "the palette ");
  }
  std::optional<std::vector<views::Rgb>> palette =
      views::paletteFromBytes(bytes.data(), bytes.size());
  if (!palette)
    fail("the palette " + quoted(options.palette) + " is not RGB triples of three bytes each");
  return *palette;
}

// The options given that only a screen takes, as they are written.
std::vector<std::string> screenOptionsOf(const Options& options) {
  // Tested in a fixed order, so messages name the options in this order and not as typed. --as is
  // left out because it may ask for any view.
  std::vector<std::string> given;
  if (options.mode >= 0) given.emplace_back("--mode");
  if (options.offset) given.emplace_back("--offset");
  if (!options.palette.empty()) given.emplace_back("--palette");
  if (!options.out.empty()) given.emplace_back("-o");
  return given;
}

std::string joinedWithAnd(const std::vector<std::string>& words) {
  std::string text;
  // Two words give "--mode and -o", three give "--mode, --offset and -o".
  for (size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
  return text;
}

void showScreen(const ViewedFile& file, const Options& options, const views::Choice& choice,
                const ViewAccess& access) {
  // A mode given with --mode is taken whatever the file's length suggests; the candidates in
  // choice serve just when there is none.
  int mode = options.mode;
  if (mode < 0) {
    if (choice.modes.empty())
      fail(quoted(file.acornName) + " has the length and load address of no screen; give --mode N");
    mode = choice.modes[0];
    // Checked here as well as further down, so a missing -o is reported before the note about
    // other modes is printed. MODE 7 is let through, as it makes no picture.
    if (mode != 7 && options.out.empty())
      usage("a screen is drawn into a PNG file: give -o OUT.png");
    if (choice.modes.size() > 1)
      note("MODE " + std::to_string(mode) +
           " taken of the modes the length allows; --mode N chooses");
  }
  // A header that was recognised does not move the start: with 48 bytes before the screen the
  // drawing still begins at 0, and the note tells the user to give --offset 48.
  size_t offset = options.offset.value_or(0);
  if (!options.offset && choice.header > 0)
    note(quoted(file.acornName) + " holds " + std::to_string(choice.header) +
         " bytes before the screen; --offset " + std::to_string(choice.header) +
         " draws it from the screen's start");
  // An offset equal to the file's length passes, leaving nothing to show after it.
  if (offset > file.data.size()) fail("--offset is past the end of " + quoted(file.acornName));
  if (mode == 7) {
    // Teletext is characters in the colours of the teletext chip: text, not a picture.
    std::vector<std::string> given;
    if (!options.palette.empty()) given.emplace_back("--palette");
    if (!options.out.empty()) given.emplace_back("-o");
    if (!given.empty())
      fail(quoted(file.acornName) + " is shown as a MODE 7 screen, which is teletext text on " +
           "standard output and no picture: leave out " + joinedWithAnd(given));
    // Colour codes go to a terminal alone; a pipe or a file gets the plain characters.
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    writeStdout(views::teletext(
        file.data, terminal ? views::TeletextStyle::kAnsi : views::TeletextStyle::kPlain, offset));
    return;
  }
  // Reached without -o when --mode named a picture mode, which skips the earlier check.
  if (options.out.empty()) usage("a screen is drawn into a PNG file: give -o OUT.png");
  if (options.out == "-" && isatty(STDOUT_FILENO) != 0)
    fail("a PNG picture is not written to a terminal; give -o OUT.png");
  views::ScreenOptions screen;
  screen.mode = mode;
  screen.offset = offset;
  // The number of colours comes from the mode, so the mode must be settled before an @OFFSET
  // palette can be measured. MODE 7 has already returned.
  screen.palette = paletteOf(options, file, views::modeLayout(mode)->colours);
  std::string error;
  const std::vector<uint8_t> png = views::screenToPng(file.data, file.info.load, screen, error);
  // No bytes at all is how a failed drawing shows itself; the reason is then in error.
  if (png.empty()) fail("cannot draw " + quoted(file.acornName) + ": " + error);
  access.write(options.out, png);
  // With "-o -" the picture itself is on standard output, and this line would end up inside it.
  if (options.out != "-")
    std::printf("%s\n", printable("Drew " + quoted(file.acornName) + " as a MODE " +
                                  std::to_string(mode) + " screen into " + quoted(options.out))
                            .c_str());
}

void show(const ViewedFile& file, const Options& options, const ViewAccess& access) {
  // Run even when --as names the view, because showScreen needs the candidate modes and the header
  // length from it.
  const views::Choice choice = views::choose(file.data, file.info.load, file.info.exec);
  views::View view = choice.view;
  // An option of a screen asks for the screen, whatever the file looks like.
  const std::vector<std::string> screenOptions = screenOptionsOf(options);
  // --as screen goes with any of these options. Another view with one of them is a contradiction,
  // and is refused instead of ignoring either.
  if (options.as && *options.as != views::View::kScreen && !screenOptions.empty())
    usage(joinedWithAnd(screenOptions) + (screenOptions.size() == 1 ? " draws" : " draw") +
          " a screen, not --as " + views::nameOf(*options.as));
  // --as comes first, then an option of a screen, then the choice made from the file. So "show P F
  // -o X.png" tries to draw F even if it looks like text, and the hint about a header appears just
  // when no option has decided.
  if (options.as)
    view = *options.as;
  else if (!screenOptions.empty())
    view = views::View::kScreen;
  else if (choice.header > 0)
    note(quoted(file.acornName) + " looks like " + choice.why +
         "; shown as a dump: --as screen --offset " + std::to_string(choice.header) +
         " -o OUT.png draws it" +
         (choice.header == 48 ? " (48 bytes may be the 16 colours of a MODE 2 screen: --mode 2 "
                                "--palette @0)"
                              : ""));
  switch (view) {
    case views::View::kBasic:
      writeStdout(basicListing(file, options.basic));
      break;
    case views::View::kText:
      writeStdout(views::text(file.data));
      break;
    case views::View::kDump:
      writeStdout(views::dump(file.data, {file.info.load, options.width}));
      break;
    case views::View::kScreen:
      showScreen(file, options, choice, access);
      break;
  }
}

}  // namespace

bool isViewCommand(const std::string& command) {
  // textconv is not among them: it works without a Tool, and run handles it before one is made.
  return command == "list" || command == "type" || command == "dump" || command == "show";
}

const std::vector<std::string>& viewOptionNames() {
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // good.
  static const std::vector<std::string> kNames = {"--as", "--mode",  "--offset", "--palette",
                                                  "-o",   "--width", "--basic"};
  return kNames;
}

std::vector<std::string> viewCommandOptions(const std::string& command) {
  if (command == "list") return {"--basic"};
  if (command == "dump") return {"--width"};
  // show takes --width and --basic too, since the view it arrives at may be a dump or a listing.
  if (command == "show") return viewOptionNames();
  return {};
}

void runViewCommand(const std::vector<std::string>& words,
                    const std::map<std::string, std::string>& values, const ViewAccess& access) {
  // Before the file is fetched, so a wrong option is reported without opening the volume.
  const Options options = readOptions(values);
  // words must hold the command, the place and the name; Tool::run checks the count before
  // calling.
  const ViewedFile file = access.read(words.at(1), words.at(2));
  const std::string& command = words[0];
  if (command == "list") {
    writeStdout(basicListing(file, options.basic));
  } else if (command == "type") {
    writeStdout(views::text(file.data));
  } else if (command == "dump") {
    writeStdout(views::dump(file.data, {file.info.load, options.width}));
  } else {
    // Any word but the three above ends up here, so a caller has to ask isViewCommand first.
    show(file, options, access);
  }
}

void textconv(const std::vector<std::string>& words,
              const std::map<std::string, std::string>& values) {
  if (words.size() != 2) usage("wrong number of arguments to textconv");
  // The two directory options are accepted and have no effect here; any other option with a value
  // is a usage error.
  for (const auto& [name, value] : values)
    if (name != "--volumes" && name != "--quicky") usage(name + " does not go with textconv");
  const std::string& path = words[1];
  ViewedFile file;
  file.acornName = path;
  file.data = readHostFile(path, "");
  // The addresses from the sidecar beside it, as the server keeps it (.lea) or as other BBC
  // tools do (.inf). git hands older versions over as temporary files without one, so nothing
  // shown depends on the addresses but the choice of a MODE 7 screen.
  struct stat st {};
  const std::string lea = path + ".lea";
  const std::string infPath = path + ".inf";
  // A .lea counts at exactly 12 bytes, the load address in its first word and the exec address in
  // the second. At any other length the .inf is tried instead.
  if (stat(lea.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 12) {
    const std::vector<uint8_t> sidecar = readHostFile(lea, "the sidecar ");
    file.info.load = getWord(sidecar.data());
    file.info.exec = getWord(sidecar.data() + 4);
  } else if (stat(infPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const std::vector<uint8_t> sidecar = readHostFile(infPath, "the sidecar ");
    const inf::Reading reading = inf::read(sidecar.data(), sidecar.size());
    // A sidecar that is empty or cannot be understood is passed over without a word, and the
    // addresses keep what FileInfo starts with.
    if (reading.problem.empty() && !reading.empty) {
      file.info.load = reading.record.load;
      file.info.exec = reading.record.exec;
    }
  }
  const views::Choice choice = views::choose(file.data, file.info.load, file.info.exec);
  if (choice.view == views::View::kBasic) {
    writeStdout(views::listBasic(file.data).text);
  } else if (choice.view == views::View::kText) {
    writeStdout(views::text(file.data));
  } else if (choice.view == views::View::kScreen && choice.modes == std::vector<int>{7}) {
    // Reached when MODE 7 is the one candidate; a screen with other or further modes becomes a
    // dump. The plain style is used even on a terminal, which keeps colour codes out of the text
    // git compares.
    writeStdout(views::teletext(file.data, views::TeletextStyle::kPlain));
  } else {
    // Offsets rather than addresses, so that two versions compare line by line.
    writeStdout(views::dump(file.data, {0, 16}));
  }
}

std::vector<uint8_t> tokenisedListing(const std::string& path) {
  const std::vector<uint8_t> bytes = readHostFile(path, "the listing ");
  const views::Tokenised program = views::tokenise(std::string(bytes.begin(), bytes.end()));
  if (!program) {
    // Reports the first line that fails and just counts the others: three errors give the first
    // one's reason and "(and 2 more lines)". No part of the program is returned when any line
    // fails.
    const views::TokeniseError& first = program.errors[0];
    std::string more;
    if (program.errors.size() > 1)
      more = " (and " + std::to_string(program.errors.size() - 1) + " more lines)";
    fail("the listing " + quoted(path) + ", line " + std::to_string(first.textLine) + ": " +
         first.reason + more);
  }
  return program.bytes;
}

}  // namespace oxbel::volume

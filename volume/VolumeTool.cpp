#include "volume/VolumeTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "app/Configuration.h"
#include "app/Settings.h"
#include "common/Diagnostics.h"
#include "common/Version.h"
#include "common/Wildcard.h"
#include "dfs/DfsImage.h"
#include "host/HostFiles.h"
#include "link/OpenLink.h"
#include "server/Server.h"
#include "volume/Inf.h"
#include "volume/Output.h"
#include "volume/ToolVolume.h"
#include "volume/ViewCommands.h"
#include "volumes/ImageVolume.h"
#include "volumes/Volumes.h"

namespace oxbel::volume {

namespace {

// The sections are those of the man page, which a test holds to this text: the synopsis, the
// commands, the options and the exit statuses, each entry two spaces in, continued further in.
const char kUsage[] =
    "usage: oxbel-volume [--volumes DIR] [--quicky DIR] COMMAND ...\n"
    "       oxbel-volume --help | --version\n"
    "\n"
    "Files in and out of the server's volumes and DFS disc images, .inf sidecars both ways,\n"
    "without a link.\n"
    "\n"
    "Commands:\n"
    "  new VOLUME [DRIVES] | new IMAGE [--tracks 40|80]\n"
    "      make a volume with the drive directories given (default 02), or a blank image\n"
    "  cat PLACE [--json]\n"
    "      per drive the title, cycle, boot option, sectors used and free, and the files\n"
    "  put PLACE HOSTFILE [ACORNNAME] [--load HEX] [--exec HEX] [--locked] [--force]\n"
    "      store one file\n"
    "  put --basic LISTING PLACE ACORNNAME [--load HEX] [--exec HEX] [--force]\n"
    "      store a BASIC listing tokenised (load 1900 and exec 8023 unless given)\n"
    "  get PLACE ACORNNAME [HOSTFILE|-] [--inf]\n"
    "      write one file's data (- is standard output), with --inf its sidecar too\n"
    "  delete PLACE ACORNNAME [--force]\n"
    "      remove one file\n"
    "  rename PLACE OLDNAME NEWNAME [--force]\n"
    "      rename one file within its drive\n"
    "  access PLACE ACORNNAME [L]\n"
    "      lock the file with L, unlock it without\n"
    "  title PLACE TEXT\n"
    "      set the drive's title (up to 12 characters)\n"
    "  boot PLACE 0-3\n"
    "      set the drive's boot option (0 off, 1 Load, 2 Run, 3 Exec)\n"
    "  compact PLACE\n"
    "      move the files of an image's side down to close the gaps between them\n"
    "  import DIR PLACE [--force] [--recursive]\n"
    "      store every data file of DIR that has a .inf sidecar, all of them or none\n"
    "  export PLACE DIR [--style standard|tubehost]\n"
    "      write every file with a .inf sidecar, and .opt4\n"
    "  pack VOLUME IMAGE [--title TEXT] [--force]\n"
    "      write a DFS image: .ssd from drive 0, .dsd from drives 0 and 2\n"
    "  unpack IMAGE VOLUME [--force]\n"
    "      make the image's drives 0 and 2 those of a volume, as oxbel -x VOLUME@IMAGE\n"
    "  list PLACE ACORNNAME [--basic 2|4]\n"
    "      a BASIC program as LIST shows it (BASIC IV's EDIT with --basic 4)\n"
    "  type PLACE ACORNNAME\n"
    "      a text file with the host's line ends, other bytes escaped\n"
    "  dump PLACE ACORNNAME [--width 8|16]\n"
    "      the bytes as *DUMP shows them, from the load address\n"
    "  show PLACE ACORNNAME [--as VIEW] [--mode N] [-o OUT.png] [SCREEN OPTION...]\n"
    "      the view that fits the file, or VIEW; a screen is drawn into a PNG file, as\n"
    "      any of -o, --mode, --offset and --palette asks\n"
    "  textconv PATH\n"
    "      the view of a host file of a volume or an .inf folder, for git; needs no\n"
    "      oxbel.cnf\n"
    "\n"
    "A PLACE is VOLUME or VOLUME:DRIVE (drive 0 when absent; cat shows every drive then), the\n"
    "quicky volume being _, or the path of a disc image, IMAGE or IMAGE:2 for the second side\n"
    "of a .dsd. An IMAGE ends in .ssd (one side) or .dsd (two sides), letter case ignored; the\n"
    "extension decides the sides, whatever the image's length. A VOLUME is found through\n"
    "--volumes DIR or ./oxbel.cnf; an IMAGE needs neither.\n"
    "HEX is an address in hexadecimal, as the BBC writes it: 1900, &1900 and 0x1900 are one.\n"
    "An option takes its value as --load 1900 or --load=1900.\n"
    "\n"
    "Options:\n"
    "  --volumes DIR     the volumes directory, instead of VolumePath of ./oxbel.cnf\n"
    "  --quicky DIR      the quicky volume's directory, instead of QuickyPath of ./oxbel.cnf\n"
    "  --force           replace or change a locked file, an existing image or volume\n"
    "  --json            cat: the listing as one JSON document\n"
    "  --recursive       import: every folder below DIR too, each a folder of files\n"
    "  --tracks 40|80    new: the tracks of each side of a new image (default 80)\n"
    "  --as VIEW         show: basic, text, dump or screen\n"
    "  --mode N          show: the screen's mode, 0 to 7 (otherwise from the length and the\n"
    "                    load address)\n"
    "  --offset N        show: where the screen begins in the file, after a header\n"
    "  --palette P       show: the screen's colours as RGB triples of bytes, from the file P,\n"
    "                    or @N: the bytes at offset N of the file shown\n"
    "  -o OUT.png        show: the PNG file a screen is drawn into (- is standard output,\n"
    "                    when it is no terminal)\n"
    "  --width 8|16      dump and show: the bytes a row (8)\n"
    "  --basic 2|4       list and show: BASIC II, or BASIC IV with EDIT (2); put --basic\n"
    "                    LISTING names the listing to tokenise\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  an error, or a file or a problem the command could not take, said on standard\n"
    "     error\n"
    "  2  a usage error\n";

// Ends the command: a usage error (status 2) or an error (status 1), already worded.
struct Stop {
  // Becomes the exit status of the process unchanged; the value 2 also makes run print the usage
  // text after the message.
  int status;
  // Printed by run through errorLine, which adds the program's name, so the text carries no prefix
  // of its own. When it is empty, no line is printed.
  std::string text;
};

// Both helpers throw and so never return, which the callers rely on: code after a failed check
// runs with the check passed. Anything that must be released, such as an open file descriptor, has
// to be released before the call unless a destructor does it.
[[noreturn]] void usage(const std::string& text) { throw Stop{2, text}; }
[[noreturn]] void fail(const std::string& text) { throw Stop{1, text}; }

// Whatever the tool prints may hold bytes from outside (catalogues, sidecars, host names), so
// every line goes out as the server's console shows it: no byte can move the cursor or switch
// the terminal's character set, and a NUL cuts nothing.
void printLine(std::FILE* stream, const std::string& text) {
  // The line end is added after printable has treated the text, so that it stays a real line end.
  // The length is passed to fwrite explicitly because the text is not handled as a C string.
  const std::string line = printable(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
}

void note(const std::string& text) { printLine(stdout, "note: " + text); }
void errorLine(const std::string& text) { printLine(stderr, "oxbel-volume: " + text); }

// What the volumes tell the operator, as the tool's lines: problems on standard error,
// messages on standard output.
class ToolEvents : public volumes::VolumeEvents {
 public:
  // A volume can report from deep inside a call, without a return value. Such a problem is printed
  // but does not by itself change the exit status; only a Stop or failed_ does that.
  void problem(const std::string& text) override { errorLine(text); }
  void message(const std::string& text) override { printLine(stdout, text); }
};

// The server's lines for the operator, as the tool's own: information on standard output,
// errors on standard error.
class ToolConsole : public Console {
 public:
  void info(const std::string& text) override { printLine(stdout, text); }
  void error(const std::string& text) override { errorLine(text); }
  [[noreturn]] void fatal(const std::string& text) override { fail(text); }
};

// The files of bulk work reach the disc together at the end.
template <class Files>
struct DeferredSync {
  // A reference, so the files object must outlive this guard. Callers declare the guard after the
  // object; locals are destroyed in reverse order, which ends the deferral while the object still
  // exists, also when a Stop unwinds the stack.
  Files& files;
  explicit DeferredSync(Files& f) : files(f) { files.setDeferredSync(true); }
  ~DeferredSync() { files.setDeferredSync(false); }
  // Copying is ruled out because each copy's destructor would end the deferral, the first of them
  // while the other still counted on it.
  DeferredSync(const DeferredSync&) = delete;
  DeferredSync& operator=(const DeferredSync&) = delete;
};

// The command line split in three, with no check yet of what goes with what: parse knows only
// which options exist, and the expect step of Tool::run decides which of them the command takes.
struct Arguments {
  std::vector<std::string> words;
  std::map<std::string, std::string> values;  // options that take a value
  std::vector<std::string> flags;             // options without one, as given
  // Searches the flags only. An option with a value is looked up in values instead, so asking has
  // for one of those would give false even when it was given.
  bool has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
};

// Options may stand anywhere among the words: put --force GAMES prog gives the words put, GAMES,
// prog and the flag --force. Only the order of the words matters to the commands.
Arguments parse(const std::vector<std::string>& args) {
  static const char* const kValued[] = {"--volumes", "--quicky",  "--load",  "--exec", "--style",
                                        "--title",   "--tracks",  "--basic", "--as",   "--mode",
                                        "--offset",  "--palette", "-o",      "--width"};
  static const char* const kFlags[] = {"--locked", "--inf", "--force", "--json", "--recursive"};
  Arguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (std::find(std::begin(kFlags), std::end(kFlags), arg) != std::end(kFlags)) {
      // A repeated flag is kept once. A repeated option with a value is different: the later value
      // replaces the earlier one in the map.
      if (!parsed.has(arg)) parsed.flags.push_back(arg);
    } else if (std::find(std::begin(kValued), std::end(kValued), arg) != std::end(kValued)) {
      if (i + 1 == args.size()) usage(arg + " needs a value");
      // The next argument is taken as the value whatever it looks like, so --title --force sets
      // the title to "--force" and gives no flag. The increment steps over it, so that it is not
      // read again as a word.
      parsed.values[arg] = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      // Only two leading dashes make an unknown option. A lone "-" has to pass as a word, since
      // get takes it as the name of standard output; other single-dash arguments that are not
      // listed above become words too.
      usage("unknown option " + arg);
    } else {
      parsed.words.push_back(arg);
    }
  }
  return parsed;
}

// Folds A to Z only and leaves every other byte alone, whatever the locale, so that comparisons of
// Acorn and host names come out the same on every host.
uint8_t lowerAscii(char c) {
  uint8_t byte = static_cast<uint8_t>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + ('a' - 'A')) : byte;
}

std::string lowerAsciiString(const std::string& text) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(lowerAscii(c)));
  return lower;
}

// The suffix must be given in lower case, since only the text is folded. The text must be longer
// than the suffix: a file named just ".inf" does not count, which leaves the caller a non-empty
// name once the suffix is cut off.
bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() &&
         lowerAsciiString(text.substr(text.size() - suffix.size())) == suffix;
}

// An address as the BBC writes it: hexadecimal, with or without "&" or "0x" in front.
std::optional<uint32_t> hexArgument(const std::string& typed) {
  // One prefix is taken off, not both: "&1900" and "0x1900" each leave "1900", while "&0x1900"
  // leaves an "x" that the digit loop refuses.
  std::string text = typed;
  if (text.starts_with('&'))
    text.erase(0, 1);
  else if (text.starts_with("0x") || text.starts_with("0X"))
    text.erase(0, 2);
  // At most eight digits are let through, which is what 32 bits hold, so the shifts below cannot
  // lose a digit. Leading zeros count: nine digits are refused even when the value would fit.
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    // Once isxdigit has accepted the character, comparing with '9' is enough to tell digits from
    // letters, as the letters lie above the digits in ASCII. "1900" builds 1, 0x19, 0x190 and
    // 0x1900.
    int digit = std::isxdigit(static_cast<unsigned char>(c)) == 0 ? -1
                : c <= '9'                                        ? c - '0'
                                                                  : (lowerAscii(c) - 'a' + 10);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return value;
}

// Why an Acorn name 'D.NAME' cannot be stored and served, or empty.
std::string acornNameProblem(const std::string& name) {
  // The first test guarantees at least three characters with the dot in second place. Later code
  // depends on it, for instance the substr(2) in readFolder that takes the name after the
  // directory. A bare "$." fails here.
  if (name.size() < 3 || name[1] != '.') return "is not of the form D.NAME";
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte == ' ') return "holds a space";
    if (byte < 32 || byte > 126) return "holds a control or top-bit byte";
  }
  const char dir = name[0];
  // These characters are refused as the directory only; in the name itself, from position 2 on, a
  // dot or a colon is allowed and just the wildcards and the quote are refused.
  if (dir == '.' || dir == ':' || dir == '*' || dir == '#' || dir == '"')
    return "has a directory character file specifications cannot carry";
  if (name.find_first_of("*#\"", 2) != std::string::npos)
    return "holds a wildcard or quote that file specifications cannot carry";
  return {};
}

// A volume name that stays one directory under the volumes path.
std::string volumeNameProblem(const std::string& name) {
  // The text returned continues a sentence that the caller begins with the volume's name. Refusing
  // a leading dot also refuses "." and "..", and with the ban on '/' below this keeps the name
  // from reaching another directory.
  if (name.empty() || name[0] == '.') return "must not be empty or begin with '.'";
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte <= 32 || byte > 126 || c == '/' || c == '*' || c == '#')
      return "may hold only printable characters other than '/', '*' and '#'";
  }
  return {};
}

// Turns the stop type of the views into the one that run catches, so that a listing with bad lines
// ends the command in the same way as any other error, with the status the view chose.
std::vector<uint8_t> tokenisedListingOrStop(const std::string& path) {
  try {
    return tokenisedListing(path);
  } catch (const ViewStop& stop) {
    throw Stop{stop.status, stop.text};
  }
}

// The whole file at path, read in one go at the size the host gives it. With at, the file is
// read there instead, through no symbolic link and without waiting on a FIFO: at is where path
// was found to lead, and was checked.
std::vector<uint8_t> readWhole(const std::string& path, const std::string& what,
                               const std::string& at = {}) {
  // O_NONBLOCK keeps the open from hanging if the checked place has become a FIFO since, and
  // O_NOFOLLOW refuses a link put there in the meantime. The error messages name path, which the
  // user knows, and not at.
  int fd = at.empty() ? open(path.c_str(), O_RDONLY | O_CLOEXEC)
                      : open(at.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) fail(what + " '" + path + "': " + std::strerror(errno));
  struct stat st {};
  // The type is asked of the open descriptor and not of the name, so the answer holds for the very
  // file that is read below. Directories, devices and FIFOs are refused here.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fail(what + " '" + path + "': not a plain file");
  }
  // Checked before the buffer is made, so that a huge file is turned down without allocating
  // memory for it.
  if (st.st_size > static_cast<off_t>(kMaxFileSize)) {
    close(fd);
    fail(what + " '" + path + "': larger than the " + std::to_string(kMaxFileSize) +
         " bytes a file can hold");
  }
  std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < data.size()) {
    // read may return fewer bytes than asked for, so the loop goes on from got until the size
    // fstat gave is reached. An interrupted call is simply repeated.
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may set it to something else before the message is
      // built.
      int error = errno;
      close(fd);
      fail(what + " '" + path + "': " + std::strerror(error));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // If the file shrank while it was being read, the loop ended early and the buffer is cut to what
  // arrived. If it grew, the bytes past the first size are not read.
  data.resize(got);
  return data;
}

std::string joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

bool isRegularFile(const std::string& path) {
  // stat follows symbolic links, so a link to a plain file counts as one. Where a link itself
  // matters, callers use lstat or placeInside first.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when something, a dangling symbolic link too, has the name path.
bool somethingAt(const std::string& path) {
  // lstat looks at the name itself, so a link that leads nowhere still counts as taken. Commands
  // that create something ask this, since a plain stat would call such a name free.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The path without symbolic links, "." or ".."; empty when it leads to nothing.
std::string resolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool isInside(const std::string& path, const std::string& root) {
  // A common beginning is not enough: with the root "/a", "/a/b" is inside, but "/ab" is not,
  // because the character after the root must be '/'. The root "/" is a case of its own, as it
  // already ends in the slash. Both paths must be resolved beforehand, or a ".." would defeat the
  // comparison.
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/' || root == "/");
}

// Where the entry path of the folder root (resolved) may be read: path itself when it is no
// symbolic link, the place the link resolves to when that lies inside root. Empty, after a
// note, for a link that leads out of root or to nothing: what it names is not read.
std::string placeInside(const std::string& path, const std::string& root) {
  struct stat st;
  // When lstat itself fails, the path is returned as it is, and the later attempt to read it deals
  // with the failure. Only links need the resolving below.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::string target = resolvedPath(path);
  if (target.empty()) {
    note("'" + path + "' is a symbolic link that leads to nothing; skipped");
    return {};
  }
  if (!isInside(target, root)) {
    note("'" + path + "' is a symbolic link to outside '" + root + "'; skipped");
    return {};
  }
  return target;
}

[[noreturn]] void failWriting(const std::string& path, int error) {
  fail("cannot write '" + path + "': " + std::strerror(error));
}

// For outputs the user names, where "-" means standard output. writeOut in Tool is the other way
// to write, through files_, and takes "-" as an ordinary name. The value returned by output::write
// is used as an errno value, with 0 for success.
void writeOutput(const std::string& path, const std::vector<uint8_t>& data) {
  if (int error = output::write(path, data); error != 0) {
    if (path == "-") fail(std::string("cannot write to standard output: ") + std::strerror(error));
    failWriting(path, error);
  }
}

// Where a command works: a volume of the volumes directory (by name) or a disc image (by its
// path, known by its extension .ssd or .dsd, letter case ignored), and a drive.
struct Place {
  // Kept for messages, so that they repeat what the user typed, the drive included.
  std::string text;    // as given
  std::string volume;  // the volume's name, or the image's path
  int drive = 0;
  // Tells "GAMES" from "GAMES:0", which have the same drive: cat lists every drive for the first
  // and one for the second, and an import of drive folders refuses the second.
  bool driveGiven = false;
  bool image = false;
  bool doubleSided = false;
};

// Whether path names a disc image by its extension, as the server's volumes go by it.
bool namesAnImage(const std::string& path, bool& doubleSided) {
  // The base name that volumeNameOf returns is used only as a yes or no. doubleSided is set
  // through the reference, so callers pass a variable even when they don't need the answer.
  return !volumes::ImageVolume::volumeNameOf(path, doubleSided).empty();
}

Place parsePlace(const std::string& text) {
  Place place;
  place.text = text;
  place.volume = text;
  // A drive is one character after the last colon; a colon further back belongs to a path.
  const size_t colon = text.rfind(':');
  // True when at most one character follows the last colon. In "GAMES:2" the colon is at 5 and the
  // size is 7, so the drive is 2. In "a:b/c.ssd" the colon is at 1 and the size is 9, so the whole
  // text is the path. A colon at the very end leaves an empty drive, which is refused.
  if (colon != std::string::npos && colon + 2 >= text.size()) {
    const std::string d = text.substr(colon + 1);
    if (d.size() != 1 || d[0] < '0' || d[0] > '7') usage("bad drive in '" + text + "'");
    place.drive = d[0] - '0';
    place.driveGiven = true;
    place.volume = text.substr(0, colon);
  }
  if (place.volume.empty()) usage("no volume given in '" + text + "'");
  // Decided after the drive has been cut off, since "disc.dsd:2" would not end in the extension
  // otherwise.
  place.image = namesAnImage(place.volume, place.doubleSided);
  return place;
}

// Indexed by the boot option. Callers mask the index with 3, so a value out of range cannot read
// past the array.
const char* const kBootOptionNames[4] = {"off", "Load", "Run", "Exec"};

// Rounds up to whole sectors. With the 256-byte sectors of DFS, lengths 0, 1, 256 and 257 take 0,
// 1, 1 and 2 sectors.
uint32_t sectorsOf(uint32_t length) { return (length + dfs::kSectorSize - 1) / dfs::kSectorSize; }

// digits is the least width, filled with zeros, and not a limit: hex(0x1900, 6) gives "001900",
// and a larger value is written in full. Callers that need a fixed width mask the value first.
std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// JSON strings are UTF-8; a name's bytes are taken as Latin-1, so that every byte stays itself.
std::string jsonText(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      text.push_back(c);
    } else {
      // A byte from 0x80 up becomes two bytes: the top two bits go into the first and the low six
      // into the second. 0xE9 gives 0xC3 and 0xA9. Without this the JSON library would be given
      // strings that are not valid UTF-8.
      text.push_back(static_cast<char>(0xC0 | byte >> 6));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

// A file of a folder to be imported, read whole before the volume changes.
struct Candidate {
  // Shown in messages, while the data is read from dataAt; the two differ when the folder's entry
  // is a symbolic link.
  std::string dataPath;
  std::string dataAt;  // where the data is read (see readWhole)
  std::string sidecarPath;
  inf::Record record;
  // Empty until readData fills it. readFolder makes the candidate from the sidecar alone.
  std::vector<uint8_t> data;
};

// What one folder gives: its files and the boot option it names (or -1).
struct Folder {
  std::string path;
  // Set by foldersOf only when the import takes drive folders. importDirectory tests
  // folders[0].drive to learn which kind of import it has, which works because the folders of one
  // import are either all drive folders or none of them.
  int drive = -1;  // the drive of a volume folder's drive folder; -1 for the place's own drive
  std::vector<Candidate> candidates;
  int bootOption = -1;
};

class Tool {
 public:
  explicit Tool(const Arguments& arguments) : args_(arguments) {
    volumes_.files = &shared_;
    volumes_.images = &images_;
    volumes_.events = &events_;
    // The files follow the paths, which configure sets when a volume is first named, or now
    // when they are given.
    files_ = std::make_unique<host::HostFiles>(shared_, volumes_.volumesPath, volumes_.quickyPath);
    if (args_.values.contains("--volumes")) configure({});
  }

  int run() {
    const std::vector<std::string>& w = args_.words;
    if (w.empty()) usage("no command given");
    const std::string& command = w[0];
    // Checks the number of words after the command and the options it takes.
    auto expect = [&](size_t least, size_t most, std::vector<std::string> options) {
      // The count is checked first, and w[1] and the further words are used only after expect has
      // returned, so each branch has to call expect before it touches them.
      if (w.size() - 1 < least || w.size() - 1 > most)
        usage("wrong number of arguments to " + command);
      // The two path options go with every command. Everything else given must be in the command's
      // list, so an option that would have no effect is refused rather than ignored.
      options.insert(options.end(), {"--volumes", "--quicky"});
      std::vector<std::string> given = args_.flags;
      for (const auto& entry : args_.values) given.push_back(entry.first);
      for (const std::string& option : given)
        if (std::find(options.begin(), options.end(), option) == options.end())
          usage(option + " does not go with " + command);
    };
    // Gives an empty string for a word left out, which the commands take as "not given"; an
    // argument that is itself empty is treated the same way.
    auto word = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
    if (command == "new") {
      expect(1, 2, {"--tracks"});
      makeNew(w[1], word(2));
    } else if (command == "cat") {
      expect(1, 1, {"--json"});
      cat(parsePlace(w[1]));
    } else if (command == "put" && args_.values.contains("--basic")) {
      // This branch must stand before the plain put. The listing is the value of --basic and not a
      // word, so one word fewer is expected and the Acorn name is w[2] instead of w[3].
      expect(2, 2, {"--basic", "--load", "--exec", "--locked", "--force"});
      put(parsePlace(w[1]), "", w[2]);
    } else if (command == "put") {
      expect(2, 3, {"--load", "--exec", "--locked", "--force"});
      put(parsePlace(w[1]), w[2], word(3));
    } else if (isViewCommand(command)) {
      expect(2, 2, viewCommandOptions(command));
      try {
        // The views get two functions in place of the Tool: one reads through readFile, so PLACE
        // and names work as in get, and the other writes like the tool's own outputs. The lambda
        // holds this and is used only during the call.
        runViewCommand(
            w, args_.values,
            {[this](const std::string& p, const std::string& n) { return readFile(p, n); },
             writeOutput});
      } catch (const ViewStop& stop) {
        throw Stop{stop.status, stop.text};
      }
    } else if (command == "get") {
      expect(2, 3, {"--inf"});
      get(parsePlace(w[1]), w[2], word(3));
    } else if (command == "delete") {
      expect(2, 2, {"--force"});
      deleteFile(parsePlace(w[1]), w[2]);
    } else if (command == "rename") {
      expect(3, 3, {"--force"});
      renameFile(parsePlace(w[1]), w[2], w[3]);
    } else if (command == "access") {
      expect(2, 3, {});
      access(parsePlace(w[1]), w[2], word(3));
    } else if (command == "title") {
      expect(2, 2, {});
      setTitle(parsePlace(w[1]), w[2]);
    } else if (command == "boot") {
      expect(2, 2, {});
      setBoot(parsePlace(w[1]), w[2]);
    } else if (command == "compact") {
      expect(1, 1, {});
      compact(parsePlace(w[1]));
    } else if (command == "import") {
      expect(2, 2, {"--force", "--recursive"});
      importDirectory(w[1], parsePlace(w[2]));
    } else if (command == "export") {
      expect(2, 2, {"--style"});
      exportDrive(parsePlace(w[1]), w[2]);
    } else if (command == "pack") {
      expect(2, 2, {"--title", "--force"});
      pack(parsePlace(w[1]), w[2]);
    } else if (command == "unpack") {
      expect(2, 2, {"--force"});
      unpack(w[1], w[2]);
    } else {
      usage("unknown command " + command);
    }
    // A command that has to give up throws; one that finished but left something out sets failed_
    // and returns normally, and both end with a status other than 0.
    return failed_ ? 1 : 0;
  }

 private:
  static bool isLocked(const FileInfo& info) { return (info.attributes & kLockBit) != 0; }

  // Where the volumes are, from --volumes and --quicky or else the server's ./oxbel.cnf, read
  // when a command first names a volume: an image named by its path needs neither.
  void configure(const std::string& volumeName) {
    if (configured_) return;
    auto given = [&](const char* option) { return args_.values.contains(option); };
    if (!given("--volumes")) {
      if (!isRegularFile("oxbel.cnf"))
        fail("no oxbel.cnf in the current directory says where volume '" + volumeName +
             "' is; give --volumes DIR");
      readConfiguration("oxbel.cnf", settings_);
    }
    if (given("--volumes")) settings_.volumesPath = args_.values.at("--volumes");
    if (given("--quicky")) settings_.quickyPath = args_.values.at("--quicky");
    volumes_.volumesPath = settings_.volumesPath;
    volumes_.quickyPath = settings_.quickyPath;
    configured_ = true;
  }

  // The directory of the volume name: the quicky volume in its own directory, every other in
  // the volumes directory.
  std::string volumePath(const std::string& name) {
    configure(name);
    return (name == volumes_.quickyName ? volumes_.quickyPath : volumes_.volumesPath) + "/" + name;
  }

  // The name of the directory of the volumes directory that is the volume name, as the host
  // spells it (the server finds volumes ignoring letter case), or empty.
  std::string volumeDirectoryOf(const std::string& name) {
    configure(name);
    if (name == volumes_.quickyName) return isDirectory(volumePath(name)) ? name : std::string();
    for (const DirEntry& entry : files_->listDirectories(volumes_.volumesPath))
      if (wildcardMatch(name, entry.hostName)) return entry.hostName;
    return {};
  }

  void writeOptionFile(const std::string& path, const uint8_t* data, uint32_t length) {
    // replace is given the complete new contents, so callers pass the whole option file and not
    // just the byte that changed.
    if (HostResult written = files_->replace(path, data, length); !written)
      fail("cannot write '" + path + "': " + written.reason());
  }
  bool forced() const { return args_.has("--force"); }

  // ---- volumes ---------------------------------------------------------------------------------

  // The volume of place; with create, a missing image is made (80 tracks) and a missing
  // directory volume too (drives 0 and 2), each said on standard output.
  std::unique_ptr<ToolVolume> open(const Place& place, bool create = false) {
    std::unique_ptr<ToolVolume> volume;
    if (place.image) {
      volume = openImage(place.volume, place.doubleSided, create);
    } else {
      // A directory of the volumes directory, or else an image there, served by its name and
      // worked on as an image.
      configure(place.volume);
      std::string directory = volumeDirectoryOf(place.volume);
      const auto images = volumes::imageVolumes(place.volume, volumes_);
      if (directory.empty() && images.empty() && create) {
        makeVolume(place.volume, "02");
        printLine(stdout, "Made volume '" + place.volume + "'");
        directory = place.volume;
      }
      if (!directory.empty()) {
        auto opened = volumes::DirectoryVolume::open(volumePath(directory), directory, volumes_);
        if (!opened)
          fail("volume '" + place.volume + "' at '" + volumePath(directory) +
               "' lacks drive directory 0 or 2");
        volume = directoryVolume(std::move(opened));
      } else if (!images.empty()) {
        const std::string path = volumes_.volumesPath + "/" + images[0].second;
        bool doubleSided = false;
        namesAnImage(path, doubleSided);
        volume = openImage(path, doubleSided, false);
      } else {
        fail("volume '" + place.volume + "' missing at '" + volumePath(place.volume) + "'");
      }
    }
    if (volume->isImage() && !volume->hasDrive(place.drive))
      fail("the image of " + place.text + " has " +
           (volume->hasDrive(2) ? "drives 0 and 2" : "drive 0 only"));
    return volume;
  }

  std::unique_ptr<ToolVolume> openImage(const std::string& path, bool doubleSided, bool create) {
    // A dangling link at the path counts as something there, so it goes on to the reading below,
    // which reports it, and no new image is made.
    if (create && !somethingAt(path)) {
      printLine(stdout, "Made the image '" + path + "' (80 tracks)");
      return newImageVolume(path, doubleSided, 80);
    }
    std::string problem;
    std::unique_ptr<ToolVolume> volume = imageVolume(path, doubleSided, problem);
    if (!volume) fail("cannot read the image '" + path + "': " + problem);
    return volume;
  }

  void save(ToolVolume& volume, const Place& place) {
    // Every changing command ends with this call. For an image the changes stay in memory until
    // then, so leaving by a Stop before this point leaves the image file as it was.
    if (std::string problem = volume.save(); !problem.empty())
      fail("cannot write " + place.volume + ": " + problem);
  }

  // The file of the drive; fails when there is none.
  ToolFile existing(ToolVolume& volume, const Place& place, const std::string& acornName) {
    // Callers pass file.acornName to the later calls, as find filled it in, and not the text the
    // user typed.
    ToolFile file;
    if (!volume.find(place.drive, acornName, file))
      fail("file '" + acornName + "' not found on " + place.text);
    return file;
  }

  void failIfLocked(const ToolFile& file, const Place& place, const std::string& doing) {
    // The lock is the tool's own check, made before the volume is asked to change anything. A new
    // command that alters or replaces a file has to call this itself.
    if (isLocked(file.info) && !forced())
      fail("'" + file.acornName + "' on " + place.text + " is locked; give --force to " + doing +
           " it");
  }

  // The folder that holds the volume name.
  std::string parentOf(const std::string& name) {
    configure(name);
    return name == volumes_.quickyName ? volumes_.quickyPath : volumes_.volumesPath;
  }

  // The folder that holds the volume, made when missing.
  void makeParentOf(const std::string& name) {
    const std::string parent = parentOf(name);
    // Returns quietly when the folder is there, so it can be called before any volume is made. It
    // makes the one folder and not a whole chain of them.
    if (isDirectory(parent)) return;
    if (HostResult made = files_->makeDirectory(parent); !made)
      fail("cannot make '" + parent + "': " + made.reason());
  }

  // A directory beside an image of the same name would be served in its place.
  void failIfImageVolume(const std::string& name) {
    configure(name);
    if (name == volumes_.quickyName) return;
    const auto images = volumes::imageVolumes(name, volumes_);
    if (!images.empty())
      fail("volume '" + name + "' exists as the image '" + images[0].second + "'");
  }

  void makeNew(const std::string& name, const std::string& drives) {
    bool doubleSided = false;
    // The extension alone decides: "new disc.ssd" makes an image at that path, relative to the
    // current directory, while "new GAMES" makes a directory under the volumes path.
    const bool image = namesAnImage(name, doubleSided);
    if (!image && args_.values.contains("--tracks"))
      usage("--tracks goes with a new image, not a volume");
    if (!image) {
      makeVolume(name, drives.empty() ? "02" : drives);
      return;
    }
    if (!drives.empty()) usage("an image has drive 0, and a .dsd drive 2: no DRIVES to give");
    uint32_t tracks = 80;
    if (auto found = args_.values.find("--tracks"); found != args_.values.end()) {
      if (found->second != "40" && found->second != "80")
        usage("--tracks is 40 or 80, not '" + found->second + "'");
      tracks = found->second == "40" ? 40 : 80;
    }
    // There is no --force here: new does not replace what is there. The test comes before
    // writeOutput, which would otherwise write over it.
    if (somethingAt(name)) fail("the image '" + name + "' exists");
    writeOutput(name, dfs::blankImage(doubleSided, tracks));
  }

  void makeVolume(const std::string& name, const std::string& drives) {
    if (std::string problem = volumeNameProblem(name); !problem.empty())
      fail("volume name '" + name + "' " + problem);
    // A character that is no drive digit is a mistake in the arguments and gives status 2 with the
    // usage text; a valid list without 0 or 2 gives status 1.
    for (char d : drives)
      if (d < '0' || d > '7') usage("drives are digits 0 to 7, not '" + drives + "'");
    if (drives.find('0') == std::string::npos || drives.find('2') == std::string::npos)
      fail("volume '" + name + "' needs drives 0 and 2, which serve the drives it lacks");
    const std::string dir = volumePath(name);
    // Everything is checked before the first directory is made, so a refusal leaves the host
    // unchanged. This test covers anything of that exact name, plain files and dangling links
    // included.
    if (somethingAt(dir)) fail("volume '" + name + "' exists at '" + dir + "'");
    // The server finds volumes ignoring letter case: a second spelling would never be served.
    if (name != volumes_.quickyName)
      if (const std::string spelt = volumeDirectoryOf(name); !spelt.empty())
        fail("volume '" + name + "' exists as '" + spelt + "'");
    failIfImageVolume(name);
    makeParentOf(name);
    if (HostResult made = files_->makeDirectory(dir); !made)
      fail("cannot make '" + dir + "': " + made.reason());
    for (char d : drives) {
      const std::string driveDir = dir + "/" + d;
      // Passes over digits given twice: with "0022" the second 0 and the second 2 find their
      // directories already made.
      if (isDirectory(driveDir)) continue;
      if (HostResult made = files_->makeDirectory(driveDir); !made)
        fail("cannot make '" + driveDir + "': " + made.reason());
    }
    // A new volume gets its name translation scheme as one byte in FnTrans and boot option 0 in
    // all eight bytes of BootOpt. unpack writes the same two files with its own values.
    const uint8_t options[8] = {};
    writeOptionFile(dir + "/FnTrans", &volumes_.defaultScheme, 1);
    writeOptionFile(dir + "/BootOpt", options, 8);
  }

  // ---- listing -------------------------------------------------------------------------------

  void cat(const Place& place) {
    std::unique_ptr<ToolVolume> volume = open(place);
    const std::vector<int> drives =
        place.driveGiven ? std::vector<int>{place.drive} : volume->drives();
    nlohmann::ordered_json document;
    document["volume"] = jsonText(place.volume);
    document["kind"] = volume->isImage() ? "image" : "directory";
    // A damaged image is listed as its catalogue gives it, and said to be damaged; a side too
    // short to hold its catalogue cannot be read as DFS and has nothing to list.
    const std::string damage = volume->damage();
    document["damage"] =
        damage.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(jsonText(damage));
    const std::vector<int> all = volume->drives();
    const bool anyCatalogue = std::any_of(all.begin(), all.end(),
                                          [&](int drive) { return volume->holdsCatalogue(drive); });
    if (!damage.empty() && anyCatalogue)
      errorLine("the image '" + place.volume + "' is damaged: " + damage +
                "; it is listed as its catalogue gives it, and takes no change");
    document["drives"] = nlohmann::ordered_json::array();
    std::string text;
    for (int drive : drives) {
      if (!volume->holdsCatalogue(drive)) {
        errorLine("the image '" + place.volume + "' cannot be read as DFS: it is too short to " +
                  "hold the catalogue" +
                  (all.size() > 1 ? " of drive " + std::to_string(drive) : ""));
        failed_ = true;
        continue;
      }
      const std::vector<ToolFile> files = volume->list(drive);
      const DriveTitle title = volume->title(drive).value_or(DriveTitle{});
      const uint8_t boot = volume->bootOption(drive);
      uint32_t used = dfs::kCatalogueSectors;
      for (const ToolFile& file : files) used += sectorsOf(file.info.length);
      const auto total = static_cast<long>(volume->sectorCount(drive));
      // A damaged catalogue may claim fewer sectors than its files take.
      const long free = std::max(0L, total - static_cast<long>(used));
      nlohmann::ordered_json entry;
      entry["drive"] = drive;
      entry["title"] = jsonText(title.title);
      entry["cycle"] = hex(title.cycle, 2);
      entry["bootOption"] = boot;
      entry["bootOptionName"] = kBootOptionNames[boot & 3];
      entry["sectors"] = total;
      entry["sectorsUsed"] = used;
      entry["sectorsFree"] = free;
      entry["files"] = nlohmann::ordered_json::array();
      if (!text.empty()) text += "\n";
      text += "Drive " + std::to_string(drive) + " of " + place.volume + "\n";
      text += "Title '" + printable(title.title) + "', cycle " + hex(title.cycle, 2) + "\n";
      text += "Boot option " + std::to_string(boot) + " (" + kBootOptionNames[boot & 3] + ")\n";
      text += "Sectors " + std::to_string(total) + ": " + std::to_string(used) + " used, " +
              std::to_string(free) + " free\n";
      for (const ToolFile& file : files) {
        const bool locked = isLocked(file.info);
        nlohmann::ordered_json item;
        item["name"] = jsonText(file.acornName);
        item["locked"] = locked;
        item["load"] = file.info.load;
        item["exec"] = file.info.exec;
        item["length"] = file.info.length;
        if (file.startSector) item["startSector"] = *file.startSector;
        entry["files"].push_back(item);
        // The server's INFO line, with the start sector of a file of an image.
        std::string line = file.acornName;
        if (line.size() < 12) line.resize(12, ' ');
        line += std::string(locked ? "L" : " ") + " " + hex(file.info.load, 8) + " " +
                hex(file.info.exec, 8) + " " + hex(file.info.length & 0xFFFFFF, 6);
        if (file.startSector) line += " " + hex(*file.startSector, 3);
        text += printable(line) + "\n";
      }
      document["drives"].push_back(entry);
    }
    if (args_.has("--json")) {
      const std::string json = document.dump(2) + "\n";
      std::fwrite(json.data(), 1, json.size(), stdout);
    } else {
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
  }

  // ---- one file ------------------------------------------------------------------------------

  static std::string withDirectory(const std::string& name) {
    // Any character followed by a dot counts as a directory: "A.PROG" stays as it is, "PROG"
    // becomes "$.PROG", and "notes.txt" becomes "$.notes.txt", since its dot is not in second
    // place.
    return name.size() >= 2 && name[1] == '.' ? name : "$." + name;
  }

  // A file of PLACE, as get reads it, for the views; a file specification :D.NAME names the
  // drive itself.
  ViewedFile readFile(const std::string& placeText, const std::string& given) {
    Place place = parsePlace(placeText);
    std::string name = given;
    // ":2.A.PROG" sets drive 2 and leaves "A.PROG"; ":2.PROG" leaves "PROG", which gets "$."
    // below. The drive in the name wins over the one in PLACE, and it is set before open so that
    // open's check of an image's drives applies to it.
    if (name.size() > 3 && name[0] == ':' && name[1] >= '0' && name[1] <= '7' && name[2] == '.') {
      place.drive = name[1] - '0';
      place.driveGiven = true;
      name.erase(0, 3);
    }
    std::unique_ptr<ToolVolume> volume = open(place);
    const ToolFile file = existing(*volume, place, withDirectory(name));
    std::vector<uint8_t> data;
    if (std::string problem = volume->read(place.drive, file.acornName, data); !problem.empty())
      fail("cannot read '" + file.acornName + "' of " + place.text + ": " + problem);
    return {file.acornName, file.info, std::move(data)};
  }

  // The Acorn name given, with "$." when it has no directory; fails when it cannot be stored.
  static std::string acornNameGiven(const std::string& given, const std::string& hint = {}) {
    // Used for names that are to be stored. Names that are only looked up go through withDirectory
    // alone, so that a file already on the volume can be reached even when its name would be
    // refused here.
    std::string acornName = withDirectory(given);
    if (std::string problem = acornNameProblem(acornName); !problem.empty())
      fail("Acorn name '" + acornName + "' " + problem + hint);
    return acornName;
  }

  uint32_t address(const char* option, uint32_t fallback) {
    auto found = args_.values.find(option);
    // An option that is absent gives the fallback, but one that is present must be valid: a
    // mistyped address ends the command instead of falling back.
    if (found == args_.values.end()) return fallback;
    std::optional<uint32_t> value = hexArgument(found->second);
    if (!value)
      usage(std::string(option) + " takes 1 to 8 hex digits, not '" + found->second + "'");
    return *value;
  }

  void put(const Place& place, const std::string& hostFile, const std::string& given) {
    // Without a name the last part of the host path is used: "work/PROG" is stored as "$.PROG",
    // and "work/a.txt" as "a.txt", that is txt in directory a. If such a name cannot be stored,
    // the hint tells the user to give one.
    const std::string acornName =
        acornNameGiven(given.empty() ? std::filesystem::path(hostFile).filename().string() : given,
                       given.empty() ? "; give one" : "");
    FileInfo info;
    const bool basic = args_.values.contains("--basic");
    info.load = address("--load", basic ? 0x1900 : 0);
    // For an ordinary file exec follows load, so --load 1900 alone sets both to 0x1900. For a
    // BASIC program exec stays 0x8023 whatever the load address is.
    info.exec = address("--exec", basic ? 0x8023 : info.load);
    info.attributes = args_.has("--locked") ? kLockBit : 0;
    const std::string source = basic ? args_.values.at("--basic") : hostFile;
    // The source is read and tokenised before the volume is opened, so a missing file or a bad
    // listing ends the command before anything is changed.
    std::vector<uint8_t> data =
        basic ? tokenisedListingOrStop(source) : readWhole(hostFile, "cannot read");
    std::unique_ptr<ToolVolume> volume = open(place);
    // As the server refuses a save over a locked file.
    if (ToolFile old; volume->find(place.drive, acornName, old))
      failIfLocked(old, place, "replace");
    // Directory volumes only: their file lands on the host's disc straight away. The room is
    // measured in the folder that holds the volume.
    if (!volume->isImage())
      if (std::string problem = hostSpaceProblem(parentOf(place.volume), data.size(), 1);
          !problem.empty())
        fail("cannot store '" + source + "' on " + place.text + ": " + problem);
    if (std::string problem = volume->write(place.drive, acornName, data, info); !problem.empty())
      fail("cannot store '" + source + "' as '" + acornName + "' on " + place.text + ": " +
           problem);
    save(*volume, place);
  }

  void get(const Place& place, const std::string& given, const std::string& hostFile) {
    // Refused before anything is written, because the sidecar's name is made from the target's
    // name and standard output has none.
    if (hostFile == "-" && args_.has("--inf"))
      usage("--inf needs a HOSTFILE to write the sidecar beside");
    std::unique_ptr<ToolVolume> volume = open(place);
    const ToolFile file = existing(*volume, place, withDirectory(given));
    std::vector<uint8_t> data;
    if (std::string problem = volume->read(place.drive, file.acornName, data); !problem.empty())
      fail("cannot read '" + file.acornName + "' of " + place.text + ": " + problem);
    // Without HOSTFILE the name is made from the Acorn name by the same function that export uses,
    // and the file goes into the current directory.
    const std::string target = hostFile.empty() ? inf::hostNameOf(file.acornName) : hostFile;
    writeOutput(target, data);
    if (args_.has("--inf"))
      writeOutput(target + ".inf",
                  sidecarLine(inf::Style::kStandard, file.acornName, file.info, data));
  }

  void deleteFile(const Place& place, const std::string& given) {
    std::unique_ptr<ToolVolume> volume = open(place);
    const ToolFile file = existing(*volume, place, withDirectory(given));
    // The order matters: existing reports a missing file first, the lock is then checked on the
    // file found, and only after that is it removed.
    failIfLocked(file, place, "delete");
    if (std::string problem = volume->remove(place.drive, file.acornName); !problem.empty())
      fail("cannot delete '" + file.acornName + "' on " + place.text + ": " + problem);
    save(*volume, place);
  }

  void renameFile(const Place& place, const std::string& from, const std::string& to) {
    std::unique_ptr<ToolVolume> volume = open(place);
    const ToolFile file = existing(*volume, place, withDirectory(from));
    // The new name is checked before the lock and the change. What the volume makes of a new name
    // that is already in use comes back from rename as a problem.
    const std::string newName = acornNameGiven(to);
    failIfLocked(file, place, "rename");
    if (std::string problem = volume->rename(place.drive, file.acornName, newName);
        !problem.empty())
      fail("cannot rename '" + file.acornName + "' on " + place.text + " to '" + newName +
           "': " + problem);
    save(*volume, place);
  }

  void access(const Place& place, const std::string& given, const std::string& attributes) {
    if (!attributes.empty() && attributes != "L" && attributes != "l")
      usage("access takes L or nothing, not '" + attributes + "'");
    std::unique_ptr<ToolVolume> volume = open(place);
    const ToolFile file = existing(*volume, place, withDirectory(given));
    FileInfo info = file.info;
    // Starts from the file's present information and changes just the lock bit, so the addresses
    // and any other attribute bits are written back as they were. An empty argument unlocks.
    info.attributes = attributes.empty() ? info.attributes & ~kLockBit : info.attributes | kLockBit;
    if (std::string problem = volume->setInfo(place.drive, file.acornName, info); !problem.empty())
      fail("cannot set the access of '" + file.acornName + "' on " + place.text + ": " + problem);
    save(*volume, place);
  }

  void setTitle(const Place& place, const std::string& title) {
    std::unique_ptr<ToolVolume> volume = open(place);
    // setTitle takes the title and the cycle number together, so the present cycle is read first
    // and handed back; otherwise a change of title would also reset it.
    const uint8_t cycle = volume->title(place.drive).value_or(DriveTitle{}).cycle;
    if (std::string problem = volume->setTitle(place.drive, {title, cycle}); !problem.empty())
      fail("cannot set the title of " + place.text + ": " + problem);
    save(*volume, place);
  }

  void setBoot(const Place& place, const std::string& option) {
    // The single character must be a digit from 0 to 3, so subtracting '0' below gives the option
    // itself and "03" or "4" never reaches the volume.
    if (option.size() != 1 || option[0] < '0' || option[0] > '3')
      usage("the boot option is 0, 1, 2 or 3, not '" + option + "'");
    std::unique_ptr<ToolVolume> volume = open(place);
    if (std::string problem =
            volume->setBootOption(place.drive, static_cast<uint8_t>(option[0] - '0'));
        !problem.empty())
      fail("cannot set the boot option of " + place.text + ": " + problem);
    save(*volume, place);
  }

  void compact(const Place& place) {
    std::unique_ptr<ToolVolume> volume = open(place);
    if (std::string problem = volume->compact(place.drive); !problem.empty())
      fail("cannot compact " + place.text + ": " + problem);
    save(*volume, place);
    // Counted again after the move, from the files the drive now lists, and printed only when save
    // has succeeded.
    uint32_t used = dfs::kCatalogueSectors;
    for (const ToolFile& file : volume->list(place.drive)) used += sectorsOf(file.info.length);
    printLine(stdout, "Compacted " + place.text + ": " +
                          std::to_string(volume->sectorCount(place.drive) - used) +
                          " sectors free in one run");
  }

  // ---- .inf folders ----------------------------------------------------------------------------

  // A name is written as it is, as every reader takes it up to the first blank. One that
  // holds a blank, a quote or a byte a line of text cannot carry (a control or top-bit byte) is
  // quoted, those bytes and '%' written as %XX escapes.
  static std::string sidecarName(const std::string& acornName) {
    auto unfit = [](char c) {
      const auto byte = static_cast<uint8_t>(c);
      return byte <= 32 || byte > 126 || c == '"';
    };
    if (std::none_of(acornName.begin(), acornName.end(), unfit)) return acornName;
    std::string quoted = "\"";
    for (char c : acornName) {
      if (unfit(c) || c == '%') {
        const auto byte = static_cast<uint8_t>(c);
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", byte);
        quoted += escape;
      } else {
        quoted.push_back(c);
      }
    }
    return quoted + "\"";
  }

  static std::vector<uint8_t> sidecarLine(inf::Style style, const std::string& acornName,
                                          const FileInfo& info, const std::vector<uint8_t>& data) {
    // Length and CRC are worked out from the data handed in and not from info, so the sidecar
    // agrees with the file written beside it.
    std::string line = inf::write(
        style, sidecarName(acornName), info.load, info.exec, static_cast<uint32_t>(data.size()),
        (info.attributes & kLockBit) != 0, inf::crc16(data.data(), data.size()));
    return {line.begin(), line.end()};
  }

  void writeOut(const std::string& path, const std::vector<uint8_t>& data) {
    // Goes through files_ and not through writeOutput, so that the deferral set up in exportDrive
    // covers these files.
    HostResult written = files_->replace(path, data.data(), static_cast<uint32_t>(data.size()));
    if (!written) fail("cannot write '" + path + "': " + written.reason());
  }

  // The host name of each file of an export, in the order given: its own (inf::hostNameOf),
  // unless a file before it took that name, letter case ignored (a folder of Windows, macOS or
  // FAT holds such names once; a damaged disc may hold a name twice). It then gets "~2", "~3"
  // and so on added, the first that is no file's own name nor one given before it. The
  // sidecar names the file as the volume does.
  static std::vector<std::string> exportNames(const std::vector<ToolFile>& files) {
    std::set<std::string> own;
    for (const ToolFile& file : files)
      own.insert(lowerAsciiString(inf::hostNameOf(file.acornName)));
    std::set<std::string> given;
    std::vector<std::string> names;
    for (const ToolFile& file : files) {
      const std::string base = inf::hostNameOf(file.acornName);
      std::string name = base;
      for (int n = 2; given.contains(lowerAsciiString(name)) ||
                      (name != base && own.contains(lowerAsciiString(name)));
           ++n)
        name = base + "~" + std::to_string(n);
      given.insert(lowerAsciiString(name));
      names.push_back(name);
    }
    return names;
  }

  void exportDrive(const Place& place, const std::string& dir) {
    inf::Style style = inf::Style::kStandard;
    if (auto found = args_.values.find("--style"); found != args_.values.end()) {
      if (found->second == "tubehost")
        style = inf::Style::kTubeHost;
      else if (found->second != "standard")
        usage("--style is standard or tubehost, not '" + found->second + "'");
    }
    std::unique_ptr<ToolVolume> volume = open(place);
    if (!isDirectory(dir))
      if (HostResult made = files_->makeDirectory(dir); !made)
        fail("cannot make '" + dir + "': " + made.reason());
    DeferredSync deferred(*files_);
    int written = 0;
    std::vector<std::string> notExported;
    const std::vector<ToolFile> listed = volume->list(place.drive);
    const std::vector<std::string> names = exportNames(listed);
    for (size_t i = 0; i < listed.size(); ++i) {
      const ToolFile& file = listed[i];
      if (file.acornName.find('\0') != std::string::npos) {
        note("host file '" + file.hostName + "' has no Acorn name in this volume; not exported");
        continue;
      }
      // A file that cannot be written whole is named, and the export goes on without it.
      const std::string path = dir + "/" + names[i];
      bool dataWritten = false;
      try {
        std::vector<uint8_t> data;
        if (std::string problem = volume->readListed(place.drive, file, data); !problem.empty())
          fail("cannot read '" + file.acornName + "' of " + place.text + ": " + problem);
        writeOut(path, data);
        dataWritten = true;
        writeOut(path + ".inf", sidecarLine(style, file.acornName, file.info, data));
        ++written;
      } catch (const Stop& stop) {
        errorLine(stop.text);
        if (dataWritten) std::remove(path.c_str());
        notExported.push_back(file.acornName);
      }
    }
    const char digit[2] = {static_cast<char>('0' + volume->bootOption(place.drive)), '\n'};
    writeOut(dir + "/.opt4", std::vector<uint8_t>(digit, digit + 2));
    printLine(stdout,
              "Exported " + counted(written, "file") + " of " + place.text + " to '" + dir + "'");
    if (!notExported.empty()) fail("not exported: " + joined(notExported));
  }

  // The boot option the sidecar at path gives, or -1; a link out of the folder root is not read.
  static int bootOptionOfSidecar(const std::string& path, const std::string& root) {
    // A sidecar that is absent is the usual case and gives -1 quietly. Without this test readWhole
    // would end the import with an error.
    if (!isRegularFile(path)) return -1;
    const std::string at = placeInside(path, root);
    if (at.empty()) return -1;
    std::vector<uint8_t> bytes = readWhole(path, "cannot read", at);
    return inf::read(bytes.data(), bytes.size()).record.bootOption;
  }

  // Reads the files of one folder that have sidecars, their data too, and the boot option it
  // names; what it passes over is noted. Sub-folders are listed in subfolders (by name), each
  // one a directory the folder holds and no symbolic link.
  Folder readFolder(const std::string& dir, const std::string& root,
                    std::vector<std::string>* subfolders) {
    // Works in three passes: sort the entries into data files, sidecars and .opt4, then make
    // candidates of the data files, then settle the boot option. Nothing is written, and the data
    // itself is left for readData.
    Folder folder;
    folder.path = dir;
    std::vector<std::string> names;
    std::map<std::string, std::string> placeOf;  // name -> where it is read
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
      const std::string name = item.path().filename().string();
      const std::string path = dir + "/" + name;
      struct stat st;
      // lstat is used so that a link to a directory does not count as one. Such a link goes on to
      // the test for a plain file and drops out there, which keeps a recursive import from going
      // round in circles. Directories whose names begin with a dot are passed over.
      if (subfolders != nullptr && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (name[0] != '.') subfolders->push_back(name);
        continue;
      }
      const std::string at = placeInside(path, root);
      if (at.empty() || !isRegularFile(at)) continue;
      names.push_back(name);
      // Where each entry may be read is settled once, here, and handed to readWhole later, which
      // then refuses to follow a link at that place.
      placeOf[name] = at;
    }
    // Tested after the loop: when the folder cannot be opened the iterator is at its end at once,
    // the loop does nothing, and the reason is in error.
    if (error) fail("cannot read the folder '" + dir + "': " + error.message());
    if (subfolders != nullptr) std::sort(subfolders->begin(), subfolders->end());
    // The host gives entries in no fixed order. Sorting makes the import and its messages
    // repeatable, and the binary search below needs it.
    std::sort(names.begin(), names.end());
    std::map<std::string, std::vector<std::string>> sidecarsOf;  // data name -> sidecar names
    std::vector<std::string> dataNames;
    std::string opt4Name;
    for (const std::string& name : names) {
      // Tested before the dot files are dropped, since .opt4 is one of them.
      if (lowerAsciiString(name) == ".opt4") {
        opt4Name = name;
      } else if (endsWithIgnoringCase(name, ".inf")) {
        // "PROG.inf" and "PROG.INF" both belong to "PROG", so a data file can have more than one
        // sidecar. The data name itself must match exactly, letter case included.
        std::string data = name.substr(0, name.size() - 4);
        if (std::binary_search(names.begin(), names.end(), data))
          sidecarsOf[data].push_back(name);
        else
          note("'" + dir + "/" + name + "' has no data file beside it; ignored");
      } else if (name[0] != '.') {
        dataNames.push_back(name);
      }
    }

    for (const std::string& name : dataNames) {
      const std::string dataPath = dir + "/" + name;
      bool found = false;
      // A data file without a sidecar gets an empty list here, so the loop does not run and the
      // note after it says so. With several sidecars each gives a candidate of its own, and the
      // same data can be stored under several names.
      for (const std::string& sidecar : sidecarsOf[name]) {
        const std::string sidecarPath = dir + "/" + sidecar;
        std::vector<uint8_t> bytes = readWhole(sidecarPath, "cannot read", placeOf[sidecar]);
        inf::Reading reading = inf::read(bytes.data(), bytes.size());
        if (reading.empty) continue;
        // Set before the record is judged: a sidecar with a fault has its own note, and the file
        // is then not also reported as having none. An empty sidecar does not count as one.
        found = true;
        for (const std::string& text : reading.notes) note("'" + sidecarPath + "': " + text);
        if (!reading.problem.empty()) {
          note("'" + sidecarPath + "': " + reading.problem + "; '" + name + "' skipped");
          continue;
        }
        const std::string& acornName = reading.record.acornName;
        if (std::string problem = acornNameProblem(acornName); !problem.empty()) {
          note("'" + sidecarPath + "': the Acorn name '" + acornName + "' " + problem +
               "; skipped");
          continue;
        }
        // A boot option in the sidecar of a !BOOT file, in whichever directory, is the weakest of
        // three sources. The folder's own sidecar replaces it, and .opt4 replaces both.
        if (lowerAsciiString(acornName.substr(2)) == "!boot" && reading.record.bootOption >= 0)
          folder.bootOption = reading.record.bootOption;
        folder.candidates.push_back({dataPath, placeOf[name], sidecarPath, reading.record, {}});
      }
      if (!found) note("'" + dataPath + "' has no sidecar; skipped");
    }

    // The folder's own sidecar, beside it.
    std::filesystem::path self = std::filesystem::path(dir).lexically_normal();
    if (self.filename().empty()) self = self.parent_path();
    if (!self.filename().empty() && self.filename() != "." && self.filename() != "..") {
      // The sidecar lies beside the folder and thus outside it, so links are held to the parent
      // folder here and not to root.
      const std::string parent =
          resolvedPath(self.has_parent_path() ? self.parent_path().string() : ".");
      for (const char* suffix : {".inf", ".INF"}) {
        int option = bootOptionOfSidecar(self.string() + suffix, parent);
        if (option >= 0) folder.bootOption = option;
      }
    }
    if (!opt4Name.empty()) {
      std::vector<uint8_t> bytes =
          readWhole(dir + "/" + opt4Name, "cannot read", placeOf[opt4Name]);
      // Blanks in front are skipped and the first character after them decides: " 3" gives 3. What
      // follows the digit is not looked at.
      size_t at = 0;
      while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
      if (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '3') {
        int option = bytes[at] - '0';
        if (folder.bootOption >= 0 && folder.bootOption != option)
          note("'" + dir + "/" + opt4Name + "' gives boot option " + std::to_string(option) +
               " and a sidecar " + std::to_string(folder.bootOption) + "; " + opt4Name + " wins");
        folder.bootOption = option;
      } else {
        note("'" + dir + "/" + opt4Name + "' holds no boot option 0 to 3; ignored");
      }
    }
    return folder;
  }

  // Every folder below dir, at any depth, in name order; symbolic links are not followed.
  void addSubfolders(const std::string& dir, const std::string& root,
                     std::vector<Folder>& folders) {
    std::vector<std::string> subfolders;
    // A folder is added before those below it, and sub-folders come in name order, so the files
    // are stored in the same order on every run. root stays the top folder throughout, so a link
    // may lead to another folder of the same import.
    folders.push_back(readFolder(dir, root, &subfolders));
    for (const std::string& name : subfolders) addSubfolders(dir + "/" + name, root, folders);
  }

  // The folders an import takes: the folder itself; with --recursive every folder below it too;
  // and a folder that holds no files of its own but drive folders 0 to 9, as other host filing
  // systems keep a volume, each of them for its own drive.
  std::vector<Folder> foldersOf(const std::string& dir) {
    // As the server serves a link of a drive directory, a link in the folder is taken only when
    // it leads to a file inside it, so that an archive's links cannot bring the operator's other
    // files into a served volume.
    const std::string root = resolvedPath(dir);
    if (root.empty() || !isDirectory(root))
      fail("cannot read the folder '" + dir +
           "': " + std::strerror(root.empty() ? errno : ENOTDIR));
    std::vector<Folder> folders;
    // With --recursive, folders named 0 to 9 have no special meaning: their drive stays -1 and
    // their files go to the drive of PLACE.
    if (args_.has("--recursive")) {
      addSubfolders(dir, root, folders);
      return folders;
    }
    std::vector<std::string> subfolders;
    folders.push_back(readFolder(dir, root, &subfolders));
    // Files of its own decide: a folder that has any to import is taken as one plain folder, even
    // when it also holds folders named 0 to 9.
    if (!folders[0].candidates.empty()) return folders;
    std::vector<Folder> drives;
    for (const std::string& name : subfolders) {
      if (name.size() != 1 || name[0] < '0' || name[0] > '9') continue;
      // Passing no list for sub-folders keeps the reading to this one level. Digits 8 and 9 are
      // taken here as well, and importDirectory refuses their files by name later, so they are not
      // passed over in silence.
      drives.push_back(readFolder(dir + "/" + name, root, nullptr));
      drives.back().drive = name[0] - '0';
    }
    return drives.empty() ? folders : drives;
  }

  // Reads the data of every candidate, before the volume changes; one that cannot be read is
  // said and left out.
  bool readData(std::vector<Folder>& folders) {
    bool whole = true;
    for (Folder& folder : folders) {
      // The candidates that could be read are moved into a new vector that replaces the old one,
      // so pointers to candidates must not be taken before this has run. importDirectory collects
      // its pointers afterwards.
      std::vector<Candidate> read;
      for (Candidate& c : folder.candidates) {
        try {
          c.data = readWhole(c.dataPath, "cannot read", c.dataAt);
        } catch (const Stop& stop) {
          errorLine(stop.text);
          whole = false;
          continue;
        }
        // Differences from the sidecar are noted, not refused: the data file is what gets stored,
        // whatever length or CRC the sidecar gives for it.
        if (c.record.hasLength && c.record.length != c.data.size())
          note("'" + c.sidecarPath + "' gives the length " + std::to_string(c.record.length) +
               " and '" + c.dataPath + "' holds " + std::to_string(c.data.size()) +
               " bytes; the data file's length is taken");
        if (c.record.hasCrc && c.record.crc != inf::crc16(c.data.data(), c.data.size()))
          note("'" + c.sidecarPath + "' gives a CRC that the data of '" + c.dataPath +
               "' does not have");
        read.push_back(std::move(c));
      }
      folder.candidates = std::move(read);
    }
    return whole;
  }

  // Room on the host for data and sidecars, counted in the blocks of the file system at dir.
  static std::string hostSpaceProblem(const std::string& dir, uint64_t bytes, uint64_t files) {
    struct statvfs fs {};
    // When the host cannot tell the room, the answer is that there is no problem, and the writing
    // itself then shows whether the files fit.
    if (statvfs(dir.c_str(), &fs) != 0 || fs.f_frsize == 0) return {};
    const uint64_t block = fs.f_frsize;
    // Two blocks a file are added to the data's blocks, for the part-filled last block of the data
    // and for the sidecar. With 4096-byte blocks, 10000 bytes in 3 files need 3 blocks for the
    // data and 6 more, 9 in all.
    const uint64_t needed = (bytes + block - 1) / block + 2 * files;
    const uint64_t free = static_cast<uint64_t>(fs.f_bavail);
    if (needed <= free) return {};
    return "the host's disc has " + std::to_string(free * block) +
           " bytes free and the files need " + std::to_string(needed * block);
  }

  void importDirectory(const std::string& dir, const Place& place) {
    std::vector<Folder> folders = foldersOf(dir);
    const bool driveFolders = !folders.empty() && folders[0].drive >= 0;
    if (driveFolders && place.driveGiven)
      fail("'" + dir + "' holds drive folders, each imported into its own drive; give " +
           place.volume + " without a drive");
    bool failed = !readData(folders);
    size_t taken = 0;
    for (const Folder& folder : folders) taken += folder.candidates.size();
    if (taken == 0)
      fail("'" + dir + "' holds no file with a .inf sidecar to import" +
           (args_.has("--recursive") ? "" : ", nor drive folders 0 to 9 holding such files"));

    std::unique_ptr<ToolVolume> volume = open(place, true);
    if (driveFolders && !volume->isImage()) makeDriveDirectories(folders, place);
    if (driveFolders && !volume->isImage()) volume = open(place);

    // Two sidecars that give one name on one drive, as the server compares names, import
    // neither.
    std::map<std::pair<int, std::string>, std::vector<Candidate*>> byName;
    for (Folder& folder : folders) {
      const int drive = folder.drive >= 0 ? folder.drive : place.drive;
      for (Candidate& c : folder.candidates)
        byName[{drive, lowerAsciiString(c.record.acornName)}].push_back(&c);
    }
    std::set<const Candidate*> clashing;
    for (const auto& [key, candidates] : byName) {
      if (candidates.size() < 2) continue;
      std::string files;
      for (const Candidate* c : candidates) {
        clashing.insert(c);
        files += (files.empty() ? "'" : " and '") + c->sidecarPath + "'";
      }
      errorLine(files + " give one Acorn name '" + candidates[0]->record.acornName +
                "'; none of them is imported");
      failed = true;
    }

    // Every file is checked before the first is written, and when one cannot be taken nothing
    // is: what the drive cannot hold, a name it cannot keep, a locked file in the way. Into an
    // image the files are stored in the image in memory, which is written only when every one
    // of them fitted; into a directory volume the room on the host is counted first.
    std::vector<std::string> problems;
    std::set<const Candidate*> refused;
    auto refuse = [&](const Candidate& c, const std::string& target, const std::string& why) {
      refused.insert(&c);
      problems.push_back("'" + c.dataPath + "' as '" + c.record.acornName + "' on " + target +
                         ": " + why);
    };
    uint64_t bytes = 0;
    uint64_t files = 0;
    for (Folder& folder : folders) {
      const int drive = folder.drive >= 0 ? folder.drive : place.drive;
      const std::string target =
          folder.drive >= 0 ? place.volume + ":" + std::to_string(drive) : place.text;
      for (Candidate& c : folder.candidates) {
        if (clashing.contains(&c)) continue;
        if (!volume->hasDrive(drive) && (volume->isImage() || drive > 7)) {
          refuse(c, target, "the volume has no drive " + std::to_string(drive));
          continue;
        }
        if (std::string problem = volume->nameProblem(drive, c.record.acornName);
            !problem.empty()) {
          refuse(c, target, problem);
          continue;
        }
        if (ToolFile old;
            volume->find(drive, c.record.acornName, old) && isLocked(old.info) && !forced()) {
          refuse(c, target, "'" + old.acornName + "' is locked; give --force to replace it");
          continue;
        }
        bytes += c.data.size();
        ++files;
      }
    }
    auto failIfRefused = [&] {
      if (problems.empty()) return;
      for (const std::string& problem : problems) errorLine("does not fit: " + problem);
      fail("nothing imported into " + place.text + ": " + counted(problems.size(), "file") +
           " of " + std::to_string(taken) + " cannot be taken");
    };
    // An image's changes are all made in memory first, and then they show what else does not
    // fit; a directory volume's would be written, so they wait for a clean check.
    if (!volume->isImage()) failIfRefused();
    if (!volume->isImage())
      if (std::string problem = hostSpaceProblem(parentOf(place.volume), bytes, files);
          !problem.empty())
        fail("nothing imported into " + place.text + ": " + problem);

    DeferredSync deferred(*volume);
    volume->writeTogether();
    int imported = 0;
    std::vector<std::string> notImported;
    std::vector<std::string> tookLines;
    for (Folder& folder : folders) {
      const int drive = folder.drive >= 0 ? folder.drive : place.drive;
      const std::string target =
          folder.drive >= 0 ? place.volume + ":" + std::to_string(drive) : place.text;
      int took = 0;
      for (const Candidate& c : folder.candidates) {
        if (clashing.contains(&c) || refused.contains(&c)) continue;
        FileInfo info{c.record.load, c.record.exec, 0, c.record.locked ? kLockBit : 0};
        ToolFile old;
        const bool replacing = volume->find(drive, c.record.acornName, old);
        if (replacing && isLocked(old.info) && !forced()) continue;
        if (std::string problem = volume->write(drive, c.record.acornName, c.data, info);
            !problem.empty()) {
          if (volume->isImage()) {
            refuse(c, target, problem);
          } else {
            errorLine("cannot store '" + c.dataPath + "' as '" + c.record.acornName + "' on " +
                      target + ": " + problem);
            notImported.push_back(c.record.acornName);
          }
          continue;
        }
        ++imported;
        ++took;
        if (replacing)
          note("'" + old.acornName + "' on " + target + " replaced by '" + c.dataPath + "'");
      }
      if (folder.bootOption >= 0 && volume->hasDrive(drive) &&
          folder.bootOption != volume->bootOption(drive))
        if (std::string problem =
                volume->setBootOption(drive, static_cast<uint8_t>(folder.bootOption));
            !problem.empty()) {
          errorLine("cannot set the boot option of " + target + ": " + problem);
          notImported.push_back("the boot option");
        }
      if ((args_.has("--recursive") || driveFolders) && took > 0)
        tookLines.push_back("Took " + counted(took, "file") + " of '" + folder.path + "'" +
                            (driveFolders ? " into drive " + std::to_string(drive) : ""));
    }
    failIfRefused();
    save(*volume, place);
    for (const std::string& line : tookLines) printLine(stdout, line);
    printLine(stdout, "Imported " + counted(imported, "file") + " into " + place.text);
    if (!notImported.empty()) {
      errorLine("not imported: " + joined(notImported));
      failed = true;
    }
    if (failed) failed_ = true;
  }

  // The drive directories that a volume folder's drive folders need, made in the volume.
  void makeDriveDirectories(const std::vector<Folder>& folders, const Place& place) {
    // The directory is looked up again to get the host's own spelling, which may differ in letter
    // case from what the user typed.
    const std::string dir = volumePath(volumeDirectoryOf(place.volume));
    for (const Folder& folder : folders) {
      // Drives above 7 get no directory, as their files are refused later, and a folder without
      // files to import does not cause an empty drive to be made.
      if (folder.drive < 0 || folder.drive > 7 || folder.candidates.empty()) continue;
      const std::string driveDir = dir + "/" + std::to_string(folder.drive);
      if (isDirectory(driveDir)) continue;
      if (HostResult made = files_->makeDirectory(driveDir); !made)
        fail("cannot make drive " + std::to_string(folder.drive) + " of " + place.volume + " at '" +
             driveDir + "': " + made.reason());
    }
  }

  // ---- images --------------------------------------------------------------------------------

  // Unpacks the image into a volume of the volumes directory through the server's own unpacker,
  // which oxbel -x and the web console use too (drives 0 and 2 emptied and filled, the other
  // drives' boot options 3, the sides' titles kept), the sides going by the image's extension.
  void unpack(const std::string& image, const std::string& name) {
    bool doubleSided = false;
    if (!namesAnImage(image, doubleSided))
      usage("the image '" + image + "' must end in .ssd or .dsd");
    if (std::string problem = volumeNameProblem(name); !problem.empty())
      fail("volume name '" + name + "' " + problem);
    failIfImageVolume(name);
    (void)openImage(image, doubleSided, false);
    // The catalogue of every side must be in the image; files past its end read as zeros.
    struct stat st {};
    const auto catalogueEnd = static_cast<off_t>(
        dfs::sectorOffset(doubleSided, doubleSided ? 1 : 0, 1) + dfs::kSectorSize);
    if (stat(image.c_str(), &st) == 0 && st.st_size < catalogueEnd)
      fail("the image '" + image + "' is too short to hold the catalogue of its " +
           (doubleSided ? "second side" : "side"));
    // The server finds volumes ignoring letter case: the spelling it serves is the one replaced.
    std::string volumeName = volumeDirectoryOf(name);
    if (volumeName.empty()) volumeName = name;
    const std::string dir = volumePath(volumeName);
    if (somethingAt(dir)) {
      const std::string emptied = doubleSided
                                      ? "its drives 0 and 2"
                                      : "its drives 0 and 2 (the image has no side for drive 2)";
      if (!forced())
        fail("volume '" + volumeName + "' exists at '" + dir + "'; unpacking '" + image +
             "' empties " + emptied + "; give --force to unpack onto it");
      // With --force the unpacker says what it empties.
    } else {
      makeVolume(volumeName, "02");
    }
    // A server that serves nothing: its settings, buffers and translation, and the tool's lines.
    ToolConsole console;
    std::unique_ptr<Link> idle = makeIdleLink();
    Server server(settings_, *idle, console);
    server.prepare();
    if (!server.unpackDiscImage(image, volumeName)) failed_ = true;
  }

  void pack(const Place& place, const std::string& image) {
    bool doubleSided = false;
    if (!namesAnImage(image, doubleSided))
      usage("the image '" + image + "' must end in .ssd or .dsd");
    // Refused before anything is read from the volume. With --force the old image stays until
    // writeOutput, which comes after every step that can refuse.
    if (!forced() && somethingAt(image))
      fail("the image '" + image + "' exists; give --force to replace it");
    std::unique_ptr<ToolVolume> volume = open(place);
    // One title given with --title is used for both sides of a .dsd. Giving an empty one counts as
    // given and does not fall back to the volume's name.
    const auto given = args_.values.find("--title");
    if (given != args_.values.end() && given->second.size() > dfs::kTitleLength)
      note("the title '" + given->second + "' is cut to its first 12 bytes");
    std::vector<dfs::ImageSide> sides(doubleSided ? 2 : 1);
    for (size_t side = 0; side < sides.size(); ++side) {
      // Side 0 is drive 0 and side 1 is drive 2, as DFS numbers the two sides of a disc. The drive
      // in PLACE has no part in what is packed.
      const int drive = 2 * static_cast<int>(side);
      sides[side].files = imageFiles(*volume, place, drive);
      sides[side].bootOption = volume->bootOption(drive);
      // The titles kept when the volume was unpacked; the volume's name where none was.
      const std::optional<DriveTitle> kept = volume->title(drive);
      sides[side].title = given != args_.values.end() ? given->second
                          : kept                      ? kept->title
                                                      : place.volume;
      sides[side].cycle = kept ? kept->cycle : 0;
    }
    // An .ssd has no place for drive 2, so its files are named to the user instead of being
    // dropped without a word. An empty drive 2 gives no note.
    if (!doubleSided && volume->hasDrive(2)) {
      std::vector<std::string> names;
      for (const ToolFile& file : volume->list(2)) names.push_back(file.acornName);
      if (!names.empty())
        note("drive 2 is not packed into an .ssd; its files are left out: " + joined(names));
    }
    std::vector<uint8_t> bytes;
    std::vector<std::string> notes;
    // The image is built in memory and reaches the host only when writeImage had no objection.
    // Lesser remarks come back in notes and don't stop the packing.
    std::string refusal = dfs::writeImage(sides, bytes, notes);
    if (!refusal.empty())
      fail("cannot pack '" + place.volume + "' into '" + image + "': " + refusal);
    for (const std::string& text : notes) note(text);
    writeOutput(image, bytes);
  }

  std::vector<dfs::ImageFile> imageFiles(ToolVolume& volume, const Place& place, int drive) {
    std::vector<dfs::ImageFile> files;
    // An image with one side packed into a .dsd gives an empty second side. For a directory volume
    // list is asked even when the drive has no directory of its own.
    if (!volume.hasDrive(drive) && volume.isImage()) return files;
    for (const ToolFile& file : volume.list(drive)) {
      std::vector<uint8_t> data;
      // Unlike export, packing stops at the first file that cannot be read, so an image is not
      // written with files missing.
      if (std::string problem = volume.read(drive, file.acornName, data); !problem.empty())
        fail("cannot read '" + file.acornName + "' of " + place.volume + ":" +
             std::to_string(drive) + ": " + problem);
      files.push_back({file.acornName, file.info, std::move(data)});
    }
    return files;
  }

  Arguments args_;
  ProgramSettings settings_;
  ToolEvents events_;
  host::SharedFiles shared_;
  volumes::SharedImages images_;
  volumes::VolumeSettings volumes_;
  std::unique_ptr<host::HostFiles> files_;
  bool configured_ = false;
  // Set by commands that left something out but ran to their end. run reads it once, after the
  // command, to choose between 0 and 1.
  bool failed_ = false;
};

}  // namespace

int run(const std::vector<std::string>& args) {
  // --help and --version are answered before anything else, the configuration included.
  for (const std::string& arg : args) {
    // Looked for among all arguments, ahead of parse, so help is shown even when the rest of the
    // line is wrong. The result of fflush turns a failed write, such as to a full disc, into
    // status 1.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--version") {
      std::printf("oxbel-volume %s\n", kVersion);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  // The server's configuration reader and unpacker report through the shared diagnostics.
  setMessagePrefix("oxbel-volume: ");
  try {
    Arguments arguments = parse(args);
    // git runs textconv anywhere in a repository, where there is no oxbel.cnf.
    if (!arguments.words.empty() && arguments.words[0] == "textconv") {
      try {
        textconv(arguments.words, arguments.values);
      } catch (const ViewStop& stop) {
        throw Stop{stop.status, stop.text};
      }
      return 0;
    }
    Tool tool(arguments);
    int status = tool.run();
    std::fflush(stdout);
    return status;
  } catch (const Stop& stop) {
    // Standard output is flushed first, so that lines printed before the error also appear before
    // it when both streams go to the same place.
    std::fflush(stdout);
    if (!stop.text.empty()) errorLine(stop.text);
    if (stop.status == 2) std::fputs(kUsage, stderr);
    return stop.status;
  }
}

}  // namespace oxbel::volume

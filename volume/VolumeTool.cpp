#include "volume/VolumeTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "app/Configuration.h"
#include "app/Settings.h"
#include "common/Diagnostics.h"
#include "common/Version.h"
#include "dfs/DfsImage.h"
#include "link/OpenLink.h"
#include "server/MyServer.h"
#include "volume/Inf.h"
#include "volume/ViewCommands.h"
#include "volumes/ImageVolume.h"

namespace oxbel::volume {

namespace {

// The sections are those of the man page, which a test holds to this text: the synopsis, the
// commands, the options and the exit statuses, each entry two spaces in, continued further in.
const char kUsage[] =
    "usage: oxbel-volume [--volumes DIR] [--quicky DIR] COMMAND ...\n"
    "       oxbel-volume --help | --version\n"
    "\n"
    "Files in and out of the server's volumes, .inf sidecars both ways, and DFS disc images,\n"
    "through the server's own code and without a link.\n"
    "\n"
    "Commands:\n"
    "  new VOLUME [DRIVES]\n"
    "      make a volume with the drive directories given (default 02)\n"
    "  cat PLACE\n"
    "      the boot option and one INFO line per file\n"
    "  put PLACE HOSTFILE [ACORNNAME] [--load HEX] [--exec HEX] [--locked] [--force]\n"
    "      store one file\n"
    "  put --basic LISTING PLACE ACORNNAME [--load HEX] [--exec HEX] [--force]\n"
    "      store a BASIC listing tokenised (load 1900 and exec 8023 unless given)\n"
    "  get PLACE ACORNNAME [HOSTFILE|-] [--inf]\n"
    "      write one file's data (- is standard output), with --inf its sidecar too\n"
    "  import DIR PLACE [--force]\n"
    "      store every data file of DIR that has a .inf sidecar\n"
    "  export PLACE DIR [--style standard|tubehost]\n"
    "      write every file with a .inf sidecar, and .opt4\n"
    "  pack VOLUME IMAGE [--title TEXT] [--force]\n"
    "      write a DFS image: .ssd from drive 0, .dsd from drives 0 and 2\n"
    "  unpack IMAGE VOLUME [--force]\n"
    "      the server's unpacker, as oxbel -x VOLUME@IMAGE\n"
    "  list PLACE ACORNNAME [--basic 2|4]\n"
    "      a BASIC program as LIST shows it (BASIC IV's EDIT with --basic 4)\n"
    "  type PLACE ACORNNAME\n"
    "      a text file with the host's line ends, other bytes escaped\n"
    "  dump PLACE ACORNNAME [--width 8|16]\n"
    "      the bytes as *DUMP shows them, from the load address\n"
    "  show PLACE ACORNNAME [--as VIEW] [--mode N] [-o OUT.png] [SCREEN OPTION...]\n"
    "      the view that fits the file, or VIEW; a screen is drawn into a PNG file\n"
    "  textconv PATH\n"
    "      the view of a host file of a volume or an .inf folder, for git; needs no\n"
    "      oxbel.cnf\n"
    "\n"
    "A PLACE is VOLUME or VOLUME:DRIVE (drive 0 when absent); the quicky volume is _.\n"
    "HEX is an address in hexadecimal, as the BBC writes it: 1900, &1900 and 0x1900 are one.\n"
    "An option takes its value as --load 1900 or --load=1900.\n"
    "\n"
    "Options:\n"
    "  --volumes DIR  the volumes directory, instead of VolumePath of ./oxbel.cnf\n"
    "  --quicky DIR   the quicky volume's directory, instead of QuickyPath of ./oxbel.cnf\n"
    "  --force        replace a locked file, an existing image or an existing volume\n"
    "  --as VIEW      show: basic, text, dump or screen\n"
    "  --mode N       show: the screen's mode, 0 to 7 (otherwise from the length and the\n"
    "                 load address)\n"
    "  --offset N     show: where the screen begins in the file, after a header\n"
    "  --palette P    show: the screen's colours as RGB triples of bytes, from the file P,\n"
    "                 or @N: the bytes at offset N of the file shown\n"
    "  -o OUT.png     show: the PNG file a screen is drawn into (- is standard output,\n"
    "                 when it is no terminal)\n"
    "  --width 8|16   dump and show: the bytes a row (8)\n"
    "  --basic 2|4    list and show: BASIC II, or BASIC IV with EDIT (2); put --basic\n"
    "                 LISTING names the listing to tokenise\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  an error, or a file or a problem the command could not take, said on standard\n"
    "     error\n"
    "  2  a usage error\n";

[[noreturn]] void usage(const std::string& text) { throw Stop{2, text}; }
[[noreturn]] void fail(const std::string& text) { throw Stop{1, text}; }

// Whatever the tool prints may hold bytes from outside (catalogues, sidecars, host names), so
// every line goes out as the server's console shows it: no byte can move the cursor or switch
// the terminal's character set, and a NUL cuts nothing.
void printLine(std::FILE* stream, const std::string& text) {
  const std::string line = printable(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
}

void note(const std::string& text) { printLine(stdout, "note: " + text); }
void errorLine(const std::string& text) { printLine(stderr, "oxbel-volume: " + text); }

// The console of the server as the tool drives it: problems become the tool's error lines, and
// the unpacker's progress goes to standard output.
class ToolConsole : public Console {
 public:
  void info(const std::string& text) override { printLine(stdout, text); }
  void error(const std::string& text) override {
    errorLine(text);
    failed = true;
  }
  [[noreturn]] void fatal(const std::string& text) override {
    errorLine(text);
    throw Stop{1, ""};
  }
  bool failed = false;
};

// The files of bulk work reach the disc together at the end.
struct DeferredSync {
  Server& server;
  explicit DeferredSync(Server& s) : server(s) { server.setDeferredSync(true); }
  ~DeferredSync() { server.setDeferredSync(false); }
  DeferredSync(const DeferredSync&) = delete;
  DeferredSync& operator=(const DeferredSync&) = delete;
};

struct Arguments {
  std::vector<std::string> words;
  std::map<std::string, std::string> values;  // options that take a value
  bool locked = false;
  bool inf = false;
  bool force = false;  // replace what a command would otherwise refuse to replace
};

Arguments parse(const std::vector<std::string>& args) {
  static const char* const kValued[] = {"--volumes", "--quicky", "--load", "--exec", "--style",
                                        "--title",   "--basic",  "--as",   "--mode", "--offset",
                                        "--palette", "-o",       "--width"};
  Arguments parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--locked") {
      parsed.locked = true;
    } else if (arg == "--inf") {
      parsed.inf = true;
    } else if (arg == "--force") {
      parsed.force = true;
    } else if (std::find(std::begin(kValued), std::end(kValued), arg) != std::end(kValued)) {
      if (i + 1 == args.size()) usage(arg + " needs a value");
      parsed.values[arg] = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      usage("unknown option " + arg);
    } else {
      parsed.words.push_back(arg);
    }
  }
  return parsed;
}

uint8_t lowerAscii(char c) {
  uint8_t byte = static_cast<uint8_t>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + ('a' - 'A')) : byte;
}

std::string lowerAsciiString(const std::string& text) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(lowerAscii(c)));
  return lower;
}

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() &&
         lowerAsciiString(text.substr(text.size() - suffix.size())) == suffix;
}

// An address as the BBC writes it: hexadecimal, with or without "&" or "0x" in front.
std::optional<uint32_t> hexArgument(const std::string& typed) {
  std::string text = typed;
  if (text.starts_with('&'))
    text.erase(0, 1);
  else if (text.starts_with("0x") || text.starts_with("0X"))
    text.erase(0, 2);
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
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
  if (name.size() < 3 || name[1] != '.') return "is not of the form D.NAME";
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte == ' ') return "holds a space";
    if (byte < 32 || byte > 126) return "holds a control or top-bit byte";
  }
  const char dir = name[0];
  if (dir == '.' || dir == ':' || dir == '*' || dir == '#' || dir == '"')
    return "has a directory character file specifications cannot carry";
  if (name.find_first_of("*#\"", 2) != std::string::npos)
    return "holds a wildcard or quote that file specifications cannot carry";
  return {};
}

// A volume name that stays one directory under the volumes path.
std::string volumeNameProblem(const std::string& name) {
  if (name.empty() || name[0] == '.') return "must not be empty or begin with '.'";
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte <= 32 || byte > 126 || c == '/' || c == '*' || c == '#')
      return "may hold only printable characters other than '/', '*' and '#'";
  }
  return {};
}

// The whole file at path, read in one go at the size the host gives it. With at, the file is
// read there instead, through no symbolic link and without waiting on a FIFO: at is where path
// was found to lead, and was checked.
std::vector<uint8_t> readWhole(const std::string& path, const std::string& what,
                               const std::string& at = {}) {
  int fd = at.empty() ? open(path.c_str(), O_RDONLY | O_CLOEXEC)
                      : open(at.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) fail(what + " '" + path + "': " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    fail(what + " '" + path + "': not a plain file");
  }
  if (st.st_size > static_cast<off_t>(kMaxFileSize)) {
    close(fd);
    fail(what + " '" + path + "': larger than the " + std::to_string(kMaxFileSize) +
         " bytes a file can hold");
  }
  std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      fail(what + " '" + path + "': " + std::strerror(error));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(got);
  return data;
}

std::string joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when something, a dangling symbolic link too, has the name path.
bool somethingAt(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The path without symbolic links, "." or ".."; empty when it leads to nothing.
std::string resolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool isInside(const std::string& path, const std::string& root) {
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/' || root == "/");
}

// Where the entry path of the folder root (resolved) may be read: path itself when it is no
// symbolic link, the place the link resolves to when that lies inside root. Empty, after a
// note, for a link that leads out of root or to nothing: what it names is not read.
std::string placeInside(const std::string& path, const std::string& root) {
  struct stat st;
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

// Writes all of data; 0, or the errno of the failure.
int writeAll(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

[[noreturn]] void failWriting(const std::string& path, int error) {
  fail("cannot write '" + path + "': " + std::strerror(error));
}

// Replaces the regular file at path (or makes it) atomically and durably: a temporary beside
// it, with the permissions of the file it replaces or those of a new file, renamed over it once
// whole and on the disc.
void replaceRegularFile(const std::string& path, const std::vector<uint8_t>& data,
                        const struct stat* old) {
  const std::filesystem::path target(path);
  const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
  std::string temporary = dir + "/.oxbel-volume-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) failWriting(path, errno);
  mode_t mode = 0;
  if (old != nullptr) {
    mode = old->st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  int error = fchmod(fd, mode) != 0 ? errno : writeAll(fd, data);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    failWriting(path, error);
  }
  // The new name itself reaches the disc too.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

// Writes a file the operator names as their own programs would: "-" is standard output; a
// symbolic link is followed, so that the file it leads to is written, or made where it leads to
// nothing yet; a FIFO or a device is opened and written as it is; a regular file, there or new,
// is replaced atomically (see replaceRegularFile).
void writeOutput(const std::string& path, const std::vector<uint8_t>& data) {
  if (path == "-") {
    std::fflush(stdout);
    if (int error = writeAll(STDOUT_FILENO, data); error != 0)
      fail(std::string("cannot write to standard output: ") + std::strerror(error));
    return;
  }
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) failWriting(path, errno);
      replaceRegularFile(at, data, nullptr);
      return;
    }
    if (S_ISREG(st.st_mode)) {
      replaceRegularFile(at, data, &st);
      return;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (links == 40) failWriting(path, ELOOP);
    std::vector<char> target(static_cast<size_t>(PATH_MAX) + 1);
    ssize_t n = readlink(at.c_str(), target.data(), target.size() - 1);
    if (n < 0) failWriting(path, errno);
    const std::string next(target.data(), static_cast<size_t>(n));
    const std::filesystem::path from(at);
    at = (!next.empty() && next[0] == '/') || !from.has_parent_path()
             ? next
             : (from.parent_path() / next).string();
  }
  int fd = open(at.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) failWriting(path, errno);
  int error = writeAll(fd, data);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) failWriting(path, error);
}

class Tool {
 public:
  explicit Tool(const Arguments& arguments) : args_(arguments) {
    auto given = [&](const char* option) { return args_.values.contains(option); };
    if (!given("--volumes")) {
      if (!isRegularFile("oxbel.cnf"))
        fail("oxbel.cnf: no such file in the current directory; give --volumes DIR");
      readConfiguration("oxbel.cnf", settings_);
    }
    if (given("--volumes")) settings_.volumesPath = args_.values.at("--volumes");
    if (given("--quicky")) settings_.quickyPath = args_.values.at("--quicky");
    link_ = makeIdleLink();
    server_ = std::make_unique<MyServer>(settings_, *link_, console_);
    server_->prepare();
  }

  int run() {
    const std::vector<std::string>& w = args_.words;
    if (w.empty()) usage("no command given");
    const std::string& command = w[0];
    // Checks the number of words after the command and the options it takes.
    auto expect = [&](size_t least, size_t most, std::vector<std::string> options) {
      if (w.size() - 1 < least || w.size() - 1 > most)
        usage("wrong number of arguments to " + command);
      options.insert(options.end(), {"--volumes", "--quicky"});
      std::vector<std::string> given;
      for (const auto& entry : args_.values) given.push_back(entry.first);
      if (args_.locked) given.push_back("--locked");
      if (args_.inf) given.push_back("--inf");
      if (args_.force) given.push_back("--force");
      for (const std::string& option : given)
        if (std::find(options.begin(), options.end(), option) == options.end())
          usage(option + " does not go with " + command);
    };
    if (command == "new") {
      expect(1, 2, {});
      makeVolume(w[1], w.size() > 2 ? w[2] : "02");
    } else if (command == "cat") {
      expect(1, 1, {});
      cat(w[1]);
    } else if (command == "put" && args_.values.contains("--basic")) {
      expect(2, 2, {"--basic", "--load", "--exec", "--locked", "--force"});
      put(w[1], "", w[2]);
    } else if (command == "put") {
      expect(2, 3, {"--load", "--exec", "--locked", "--force"});
      put(w[1], w[2], w.size() > 3 ? w[3] : "");
    } else if (isViewCommand(command)) {
      expect(2, 2, viewCommandOptions(command));
      runViewCommand(w, args_.values,
                     {[this](const std::string& p, const std::string& n) { return readFile(p, n); },
                      writeOutput});
    } else if (command == "get") {
      expect(2, 3, {"--inf"});
      get(w[1], w[2], w.size() > 3 ? w[3] : "");
    } else if (command == "import") {
      expect(2, 2, {"--force"});
      importDirectory(w[1], w[2]);
    } else if (command == "export") {
      expect(2, 2, {"--style"});
      exportDrive(w[1], w[2]);
    } else if (command == "pack") {
      expect(2, 2, {"--title", "--force"});
      pack(w[1], w[2]);
    } else if (command == "unpack") {
      expect(2, 2, {"--force"});
      if (!unpack(w[1], w[2])) return 1;
    } else {
      usage("unknown command " + command);
    }
    return console_.failed ? 1 : 0;
  }

 private:
  Server& server() { return *server_; }

  // Mounts the volume of PLACE and returns the drive.
  int selectPlace(const std::string& place) {
    std::string name = place;
    int drive = 0;
    size_t colon = place.rfind(':');
    if (colon != std::string::npos) {
      std::string d = place.substr(colon + 1);
      if (d.size() != 1 || d[0] < '0' || d[0] > '7') usage("bad drive in '" + place + "'");
      drive = d[0] - '0';
      name = place.substr(0, colon);
    }
    selectVolume(name);
    return drive;
  }

  void selectVolume(const std::string& name) {
    if (name.empty()) usage("no volume given");
    // A disc image given by its path (games/elite.ssd) is served as a volume where it is.
    bool doubleSided = false;
    const std::string fileName = std::filesystem::path(name).filename().string();
    const std::string imageName = volumes::ImageVolume::volumeNameOf(fileName, doubleSided);
    if (!imageName.empty() && (name.find('/') != std::string::npos || isRegularFile(name))) {
      if (!isRegularFile(name)) fail("the image '" + name + "' is not a plain file");
      if (!server().mountImageFile(name, imageName, doubleSided, false))
        fail("cannot serve the image '" + name + "'");
      return;
    }
    if (!server().selectVolume(name))
      fail("volume '" + name + "' missing or invalid at '" + server().volumePath(name) + "'");
  }

  // The folder that holds the volume, made when missing.
  void makeParentOf(const std::string& name) {
    Server& s = server();
    const std::string parent = name == s.quickyVolumeName ? s.quickyPath : s.volumesPath;
    if (!isDirectory(parent) && !s.makeDirectory(parent))
      fail("cannot make '" + parent + "': " + std::strerror(errno));
  }

  // A directory beside an image of the same name would be served in its place.
  void failIfImageVolume(const std::string& name) {
    Server& s = server();
    if (name == s.quickyVolumeName) return;
    const auto images = s.listImageVolumes(name);
    if (!images.empty())
      fail("volume '" + name + "' exists as the image '" + images[0].second + "'");
  }

  // The Acorn name of the locked file at hostPath, or empty when there is none (or --force
  // was given).
  std::string lockedFileAt(const std::string& hostPath) {
    FileInfo info;
    if (args_.force || !server().getFileInfo(hostPath, info) || !Server::isLocked(info.attributes))
      return {};
    return server().hostToAcornName(std::filesystem::path(hostPath).filename().string());
  }

  void makeVolume(const std::string& name, const std::string& drives) {
    if (std::string problem = volumeNameProblem(name); !problem.empty())
      fail("volume name '" + name + "' " + problem);
    for (char d : drives)
      if (d < '0' || d > '7') usage("drives are digits 0 to 7, not '" + drives + "'");
    if (drives.find('0') == std::string::npos || drives.find('2') == std::string::npos)
      fail("volume '" + name + "' needs drives 0 and 2, which serve the drives it lacks");
    Server& s = server();
    const std::string dir = s.volumePath(name);
    if (isDirectory(dir) || s.hostFileExists(dir))
      fail("volume '" + name + "' exists at '" + dir + "'");
    // The server finds volumes ignoring letter case: a second spelling would never be served.
    if (name != s.quickyVolumeName && s.listMatching(kListDirectories, s.volumesPath, name) != 0)
      fail("volume '" + name + "' exists as '" + s.listing[0].hostName + "'");
    failIfImageVolume(name);
    makeParentOf(name);
    if (HostResult made = s.makeDirectory(dir); !made)
      fail("cannot make '" + dir + "': " + made.reason());
    for (char d : drives) {
      const std::string driveDir = dir + s.hostSeparator + d;
      if (isDirectory(driveDir)) continue;
      if (HostResult made = s.makeDirectory(driveDir); !made)
        fail("cannot make '" + driveDir + "': " + made.reason());
    }
    const uint8_t options[8] = {};
    if (!s.writeHostFile(s.fnTransPath(name), &s.fnTransDefault, 1) ||
        !s.writeHostFile(s.bootOptPath(name), options, 8))
      fail("volume '" + name + "' is left incomplete at '" + dir + "'");
  }

  void cat(const std::string& place) {
    const int drive = selectPlace(place);
    Server& s = server();
    printLine(stdout, "Boot option " + std::to_string(s.bootOptions[drive]));
    s.listMatching(kListFiles, s.drivePath(drive), "*");
    for (const DirEntry& entry : s.listing) {
      s.clearOutput();
      s.appendInfoLine(entry);
      std::string line = s.outputText;
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
        line.resize(line.size() - 2);
      printLine(stdout, line);
    }
  }

  static std::string withDirectory(const std::string& name) {
    return name.size() >= 2 && name[1] == '.' ? name : "$." + name;
  }

  // The host path of a file of the drive; fails when the server refuses the name.
  std::string hostPathOf(int drive, const std::string& acornName) {
    std::string path = server().hostPathOf(":" + std::to_string(drive) + "." + acornName);
    if (path.empty()) fail("Acorn name '" + acornName + "' has no host name in this volume");
    return path;
  }

  // Stores data and metadata; on failure the data file is not left without its metadata. The
  // server has reported the reason.
  bool store(const std::string& hostPath, const std::vector<uint8_t>& data, const FileInfo& info) {
    Server& s = server();
    if (!s.writeHostFile(hostPath, data.data(), static_cast<uint32_t>(data.size()))) return false;
    if (HostResult written = s.setFileInfo(hostPath, info); !written) {
      (void)s.removeHostFile(hostPath);
      s.reportProblem(1, "Cannot write the sidecar of '" + hostPath + "': " + written.reason());
      return false;
    }
    return true;
  }

  // A file of PLACE, as get reads it, for the views.
  ViewedFile readFile(const std::string& place, const std::string& given) {
    const int drive = selectPlace(place);
    const std::string acornName = withDirectory(given);
    const std::string path = hostPathOf(drive, acornName);
    FileInfo info;
    if (!server().getFileInfo(path, info) || isDirectory(path))
      fail("file '" + acornName + "' not found on " + place);
    return {server().hostToAcornName(std::filesystem::path(path).filename().string()), info,
            readVolumeFile(path)};
  }

  // With --basic, the listing it names is stored tokenised, a BASIC program at PAGE &1900.
  void put(const std::string& place, const std::string& hostFile, const std::string& given) {
    const bool basic = args_.values.contains("--basic");
    const int drive = selectPlace(place);
    std::string acornName =
        withDirectory(given.empty() ? std::filesystem::path(hostFile).filename().string() : given);
    if (std::string problem = acornNameProblem(acornName); !problem.empty())
      fail("Acorn name '" + acornName + "' " + problem + (given.empty() ? "; give one" : ""));
    FileInfo info;
    auto address = [&](const char* option, uint32_t fallback) {
      auto found = args_.values.find(option);
      if (found == args_.values.end()) return fallback;
      std::optional<uint32_t> value = hexArgument(found->second);
      if (!value)
        usage(std::string(option) + " takes 1 to 8 hex digits, not '" + found->second + "'");
      return *value;
    };
    info.load = address("--load", basic ? 0x1900 : 0);
    info.exec = address("--exec", basic ? 0x8023 : info.load);
    info.attributes = args_.locked ? kLockBit : 0;
    std::vector<uint8_t> data =
        basic ? tokenisedListing(args_.values.at("--basic")) : readWhole(hostFile, "cannot read");
    const std::string path = hostPathOf(drive, acornName);
    // As the server refuses a save over a locked file.
    if (std::string locked = lockedFileAt(path); !locked.empty())
      fail("'" + locked + "' on " + place + " is locked; give --force to replace it");
    if (!store(path, data, info))
      fail("'" + (basic ? args_.values.at("--basic") : hostFile) + "' was not stored");
  }

  void get(const std::string& place, const std::string& given, const std::string& hostFile) {
    if (hostFile == "-" && args_.inf) usage("--inf needs a HOSTFILE to write the sidecar beside");
    const int drive = selectPlace(place);
    Server& s = server();
    std::string acornName = withDirectory(given);
    std::string path = hostPathOf(drive, acornName);
    FileInfo info;
    if (!s.getFileInfo(path, info) || isDirectory(path))
      fail("file '" + acornName + "' not found on " + place);
    acornName = s.hostToAcornName(std::filesystem::path(path).filename().string());
    std::vector<uint8_t> data = readVolumeFile(path);
    const std::string target = hostFile.empty() ? inf::hostNameOf(acornName) : hostFile;
    writeOutput(target, data);
    if (args_.inf)
      writeOutput(target + ".inf", sidecarLine(inf::Style::kStandard, acornName, info, data));
  }

  // The data of a file of the selected volume, read through the server: a file of an image
  // volume is held in the image, at no path of its own.
  std::vector<uint8_t> readVolumeFile(const std::string& path) {
    std::vector<uint8_t> data;
    HostResult read = server().readWholeHostFile(path, data);
    const std::string named = server().describeHostPath(path);
    if (read.code() == EFBIG)
      fail("cannot read '" + named + "': larger than the " + std::to_string(kMaxFileSize) +
           " bytes a file can hold");
    if (read.code() == kNotRegularFile) fail("cannot read '" + named + "': not a plain file");
    if (!read) fail("cannot read '" + named + "': " + read.reason());
    return data;
  }

  void writeOut(const std::string& path, const std::vector<uint8_t>& data) {
    HostResult written =
        server().replaceHostFile(path, data.data(), static_cast<uint32_t>(data.size()));
    if (!written) fail("cannot write '" + path + "': " + written.reason());
  }

  // Names that a sidecar line would split are written quoted, with %XX escapes.
  static std::string sidecarName(const std::string& acornName) {
    bool plain = true;
    for (char c : acornName) {
      uint8_t byte = static_cast<uint8_t>(c);
      if (byte <= 32 || byte > 126 || c == '"' || c == '%') plain = false;
    }
    if (plain) return acornName;
    std::string quoted = "\"";
    for (char c : acornName) {
      uint8_t byte = static_cast<uint8_t>(c);
      if (byte <= 32 || byte > 126 || c == '"' || c == '%') {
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
    std::string line = inf::write(
        style, sidecarName(acornName), info.load, info.exec, static_cast<uint32_t>(data.size()),
        Server::isLocked(info.attributes), inf::crc16(data.data(), data.size()));
    return {line.begin(), line.end()};
  }

  void exportDrive(const std::string& place, const std::string& dir) {
    inf::Style style = inf::Style::kStandard;
    if (auto found = args_.values.find("--style"); found != args_.values.end()) {
      if (found->second == "tubehost")
        style = inf::Style::kTubeHost;
      else if (found->second != "standard")
        usage("--style is standard or tubehost, not '" + found->second + "'");
    }
    const int drive = selectPlace(place);
    Server& s = server();
    if (!isDirectory(dir) && !s.makeDirectory(dir))
      fail("cannot make '" + dir + "': " + std::strerror(errno));
    DeferredSync deferred(s);
    const std::string driveDir = s.drivePath(drive);
    s.listMatching(kListFiles, driveDir, "*");
    const std::vector<DirEntry> entries = s.listing;
    int written = 0;
    std::vector<std::string> notExported;
    for (const DirEntry& entry : entries) {
      if (entry.acornName.find('\0') != std::string::npos) {
        note("host file '" + entry.hostName + "' has no Acorn name in this volume; not exported");
        continue;
      }
      // A file that cannot be written whole is named, and the export goes on without it.
      const std::string path = dir + "/" + inf::hostNameOf(entry.acornName);
      bool dataWritten = false;
      try {
        std::vector<uint8_t> data = readVolumeFile(driveDir + s.hostSeparator + entry.hostName);
        writeOut(path, data);
        dataWritten = true;
        writeOut(path + ".inf", sidecarLine(style, entry.acornName, entry.info, data));
        ++written;
      } catch (const Stop& stop) {
        errorLine(stop.text);
        if (dataWritten) std::remove(path.c_str());
        notExported.push_back(entry.acornName);
      }
    }
    const char digit[2] = {static_cast<char>('0' + (s.bootOptions[drive] & 3)), '\n'};
    writeOut(dir + "/.opt4", std::vector<uint8_t>(digit, digit + 2));
    printLine(stdout,
              "Exported " + counted(written, "file") + " of " + place + " to '" + dir + "'");
    if (!notExported.empty()) fail("not exported: " + joined(notExported));
  }

  struct Candidate {
    std::string dataPath;
    std::string dataAt;  // where the data is read (see readWhole)
    std::string sidecarPath;
    inf::Record record;
  };

  // The boot option the sidecar at path gives, or -1; a link out of the folder root is not read.
  static int bootOptionOfSidecar(const std::string& path, const std::string& root) {
    if (!isRegularFile(path)) return -1;
    const std::string at = placeInside(path, root);
    if (at.empty()) return -1;
    std::vector<uint8_t> bytes = readWhole(path, "cannot read", at);
    return inf::read(bytes.data(), bytes.size()).record.bootOption;
  }

  void importDirectory(const std::string& dir, const std::string& place) {
    // The folder is read whole before the volume changes. As the server serves a link of a
    // drive directory, a link in the folder is taken only when it leads to a file inside it, so
    // that an archive's links cannot bring the operator's other files into a served volume.
    const std::string root = resolvedPath(dir);
    if (root.empty() || !isDirectory(root))
      fail("cannot read the folder '" + dir +
           "': " + std::strerror(root.empty() ? errno : ENOTDIR));
    std::vector<std::string> names;
    std::map<std::string, std::string> placeOf;  // name -> where it is read
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(dir, error)) {
      const std::string name = item.path().filename().string();
      const std::string at = placeInside(dir + "/" + name, root);
      if (at.empty() || !isRegularFile(at)) continue;
      names.push_back(name);
      placeOf[name] = at;
    }
    if (error) fail("cannot read the folder '" + dir + "': " + error.message());
    std::sort(names.begin(), names.end());
    std::map<std::string, std::vector<std::string>> sidecarsOf;  // data name -> sidecar names
    std::vector<std::string> dataNames;
    std::string opt4Name;
    for (const std::string& name : names) {
      if (lowerAsciiString(name) == ".opt4") {
        opt4Name = name;
      } else if (endsWithIgnoringCase(name, ".inf")) {
        std::string data = name.substr(0, name.size() - 4);
        if (std::binary_search(names.begin(), names.end(), data))
          sidecarsOf[data].push_back(name);
        else
          note("'" + dir + "/" + name + "' has no data file beside it; ignored");
      } else if (name[0] != '.') {
        dataNames.push_back(name);
      }
    }

    std::vector<Candidate> candidates;
    int bootOption = -1;
    for (const std::string& name : dataNames) {
      const std::string dataPath = dir + "/" + name;
      bool found = false;
      for (const std::string& sidecar : sidecarsOf[name]) {
        const std::string sidecarPath = dir + "/" + sidecar;
        std::vector<uint8_t> bytes = readWhole(sidecarPath, "cannot read", placeOf[sidecar]);
        inf::Reading reading = inf::read(bytes.data(), bytes.size());
        if (reading.empty) continue;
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
        if (lowerAsciiString(acornName.substr(2)) == "!boot" && reading.record.bootOption >= 0)
          bootOption = reading.record.bootOption;
        candidates.push_back({dataPath, placeOf[name], sidecarPath, reading.record});
      }
      if (!found) note("'" + dataPath + "' has no sidecar; skipped");
    }

    // The folder's own sidecar, beside it.
    std::filesystem::path folder = std::filesystem::path(dir).lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();
    if (!folder.filename().empty() && folder.filename() != "." && folder.filename() != "..") {
      const std::string parent =
          resolvedPath(folder.has_parent_path() ? folder.parent_path().string() : ".");
      for (const char* suffix : {".inf", ".INF"}) {
        int option = bootOptionOfSidecar(folder.string() + suffix, parent);
        if (option >= 0) bootOption = option;
      }
    }
    if (!opt4Name.empty()) {
      std::vector<uint8_t> bytes =
          readWhole(dir + "/" + opt4Name, "cannot read", placeOf[opt4Name]);
      size_t at = 0;
      while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
      if (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '3') {
        int option = bytes[at] - '0';
        if (bootOption >= 0 && bootOption != option)
          note("'" + dir + "/" + opt4Name + "' gives boot option " + std::to_string(option) +
               " and a sidecar " + std::to_string(bootOption) + "; " + opt4Name + " wins");
        bootOption = option;
      } else {
        note("'" + dir + "/" + opt4Name + "' holds no boot option 0 to 3; ignored");
      }
    }

    // Two sidecars that give one name, as the server compares names, import neither.
    std::map<std::string, std::vector<size_t>> byName;
    for (size_t i = 0; i < candidates.size(); ++i)
      byName[lowerAsciiString(candidates[i].record.acornName)].push_back(i);
    std::vector<bool> clash(candidates.size(), false);
    bool failed = false;
    for (const auto& [name, indices] : byName) {
      if (indices.size() < 2) continue;
      std::string files;
      for (size_t i : indices) {
        clash[i] = true;
        files += (files.empty() ? "'" : " and '") + candidates[i].sidecarPath + "'";
      }
      errorLine(files + " give one Acorn name '" + candidates[indices[0]].record.acornName +
                "'; none of them is imported");
      failed = true;
    }

    // The volume is made when it does not exist.
    std::string volumeName = place.substr(0, place.rfind(':'));
    if (place.rfind(':') == std::string::npos) volumeName = place;
    Server& s = server();
    if (!s.mountVolume(volumeName, true) && !isDirectory(s.volumePath(volumeName))) {
      makeVolume(volumeName, "02");
      printLine(stdout, "Made volume '" + volumeName + "'");
    }
    const int drive = selectPlace(place);

    DeferredSync deferred(s);
    int imported = 0;
    std::vector<std::string> notImported;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (clash[i]) continue;
      const Candidate& c = candidates[i];
      std::vector<uint8_t> data;
      try {
        data = readWhole(c.dataPath, "cannot read", c.dataAt);
      } catch (const Stop& stop) {
        errorLine(stop.text);
        notImported.push_back(c.record.acornName);
        continue;
      }
      if (c.record.hasLength && c.record.length != data.size())
        note("'" + c.sidecarPath + "' gives the length " + std::to_string(c.record.length) +
             " and '" + c.dataPath + "' holds " + std::to_string(data.size()) +
             " bytes; the data file's length is taken");
      if (c.record.hasCrc && c.record.crc != inf::crc16(data.data(), data.size()))
        note("'" + c.sidecarPath + "' gives a CRC that the data of '" + c.dataPath +
             "' does not have");
      FileInfo info{c.record.load, c.record.exec, 0, c.record.locked ? kLockBit : 0};
      std::string path = s.hostPathOf(":" + std::to_string(drive) + "." + c.record.acornName);
      if (path.empty()) {
        errorLine("'" + c.sidecarPath + "': the Acorn name '" + c.record.acornName +
                  "' has no host name");
        notImported.push_back(c.record.acornName);
        continue;
      }
      // A file already there is replaced only when it is not locked, as the server saves, and
      // every replacement is named: folders imported in turn may give one name twice.
      FileInfo old;
      std::string replaced;
      if (s.getFileInfo(path, old) && !isDirectory(path)) {
        replaced = s.hostToAcornName(std::filesystem::path(path).filename().string());
        if (Server::isLocked(old.attributes) && !args_.force) {
          errorLine("'" + replaced + "' on " + place + " is locked; give --force to replace it");
          notImported.push_back(c.record.acornName);
          continue;
        }
      }
      if (!store(path, data, info)) {
        notImported.push_back(c.record.acornName);
        continue;
      }
      ++imported;
      if (!replaced.empty())
        note("'" + replaced + "' on " + place + " replaced by '" + c.dataPath + "'");
    }
    if (bootOption >= 0 && bootOption != s.bootOptions[drive]) {
      s.bootOptions[drive] = static_cast<uint8_t>(bootOption);
      if (!s.writeHostFile(s.bootOptPath(s.currentVolumeName), s.bootOptions, 8))
        notImported.push_back("the boot option");
    }
    printLine(stdout, "Imported " + counted(imported, "file") + " into " + place);
    if (!notImported.empty()) {
      errorLine("not imported: " + joined(notImported));
      failed = true;
    }
    if (failed) console_.failed = true;
  }

  // The server's unpacker, which empties drives 0 and 2 of the volume, whatever the image
  // holds: a volume that exists is unpacked onto only when forced.
  bool unpack(const std::string& image, const std::string& name) {
    if (std::string problem = volumeNameProblem(name); !problem.empty())
      fail("volume name '" + name + "' " + problem);
    Server& s = server();
    failIfImageVolume(name);
    // The server finds volumes ignoring letter case: the spelling it serves is the one replaced.
    std::string volume = name;
    if (name != s.quickyVolumeName && s.listMatching(kListDirectories, s.volumesPath, name) != 0)
      volume = s.listing[0].hostName;
    const std::string dir = s.volumePath(volume);
    if (somethingAt(dir)) {
      const uint32_t size = s.hostFileLength(image);
      const std::string emptied = size != kUnknown && size <= dfs::kSingleSidedMax
                                      ? "its drives 0 and 2 (the image has no side for drive 2)"
                                      : "its drives 0 and 2";
      if (!args_.force)
        fail("volume '" + volume + "' exists at '" + dir + "'; unpacking '" + image + "' empties " +
             emptied + "; give --force to unpack onto it");
      note("unpacking onto volume '" + volume + "' empties " + emptied);
    }
    makeParentOf(volume);
    return s.unpackDiscImage(image, volume);
  }

  std::vector<dfs::ImageFile> driveFiles(int drive) {
    Server& s = server();
    const std::string driveDir = s.drivePath(drive);
    s.listMatching(kListFiles, driveDir, "*");
    const std::vector<DirEntry> entries = s.listing;
    std::vector<dfs::ImageFile> files;
    files.reserve(entries.size());
    for (const DirEntry& entry : entries)
      files.push_back({entry.acornName, entry.info,
                       readVolumeFile(driveDir + s.hostSeparator + entry.hostName)});
    return files;
  }

  void pack(const std::string& volumeName, const std::string& image) {
    const bool doubleSided = endsWithIgnoringCase(image, ".dsd");
    if (!doubleSided && !endsWithIgnoringCase(image, ".ssd"))
      usage("the image '" + image + "' must end in .ssd or .dsd");
    if (!args_.force && somethingAt(image))
      fail("the image '" + image + "' exists; give --force to replace it");
    selectVolume(volumeName);
    Server& s = server();
    std::string title = s.currentVolumeName;
    if (auto found = args_.values.find("--title"); found != args_.values.end())
      title = found->second;
    if (title.size() > dfs::kTitleLength)
      note("the title '" + title + "' is cut to its first 12 bytes");
    std::vector<dfs::ImageSide> sides(doubleSided ? 2 : 1);
    for (size_t side = 0; side < sides.size(); ++side) {
      sides[side].files = driveFiles(2 * static_cast<int>(side));
      sides[side].bootOption = s.bootOptions[2 * side];
    }
    if (!doubleSided) {
      std::vector<dfs::ImageFile> left = driveFiles(2);
      if (!left.empty()) {
        std::vector<std::string> names;
        names.reserve(left.size());
        for (const dfs::ImageFile& file : left) names.push_back(file.acornName);
        note("drive 2 is not packed into an .ssd; its files are left out: " + joined(names));
      }
    }
    std::vector<uint8_t> bytes;
    std::vector<std::string> notes;
    std::string refusal = dfs::writeImage(sides, title, bytes, notes);
    if (!refusal.empty()) fail("cannot pack '" + volumeName + "' into '" + image + "': " + refusal);
    for (const std::string& text : notes) note(text);
    writeOutput(image, bytes);
  }

  Arguments args_;
  ProgramSettings settings_;
  std::unique_ptr<Link> link_;
  ToolConsole console_;
  std::unique_ptr<MyServer> server_;
};

}  // namespace

int run(const std::vector<std::string>& args) {
  // --help and --version are answered before anything else, the configuration included.
  for (const std::string& arg : args) {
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
      textconv(arguments.words, arguments.values);
      return 0;
    }
    Tool tool(arguments);
    int status = tool.run();
    std::fflush(stdout);
    return status;
  } catch (const Stop& stop) {
    std::fflush(stdout);
    if (!stop.text.empty()) errorLine(stop.text);
    if (stop.status == 2) std::fputs(kUsage, stderr);
    return stop.status;
  }
}

}  // namespace oxbel::volume

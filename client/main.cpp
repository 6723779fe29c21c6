// oxbel-client: speaks the BBC's side of the link to an Oxbel server over TCP or a serial line,
// for people without a BBC at hand and for scripts. With a command it opens a session, sends
// the command and shows the result as the BBC would; without one it reads commands, one a line,
// in one session, as a BBC user types them one after another.
//
// Exit codes: 0 done; 1 a command failed with an error the BBC would show ("Not found"), or vol
// named a volume that is missing; 2 wrong arguments, the server could not be reached or did
// not answer, or a host file could not be read or written. A session ends with the highest
// status of its commands.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/Catalogue.h"
#include "client/Client.h"
#include "client/ClientSession.h"
#include "client/FileSpec.h"
#include "common/AsciiCase.h"
#include "common/Diagnostics.h"
#include "common/Version.h"
#include "link/LinkDevice.h"
#include "link/SerialLink.h"
#include "views/Basic.h"
#include "views/Text.h"

#ifdef OXBEL_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace oxbel {
namespace {

// The sections are those of the man page, which a test holds to this text: the synopsis, the
// commands, the options and the exit statuses, each entry two spaces in, continued further in.
const char kUsage[] =
    "Usage: oxbel-client [OPTION...] DEVICE COMMAND [ARGUMENT...]\n"
    "       oxbel-client [OPTION...] [DEVICE]\n"
    "       oxbel-client --help | --version\n"
    "\n"
    "Speaks the BBC's side of the link to an Oxbel server. With a command it opens a\n"
    "session, carries the command out and ends; without one it reads commands, one a line,\n"
    "in one session (with a prompt on a terminal) until the input ends or a line says quit.\n"
    "\n"
    "DEVICE is tcp:HOST:PORT or serial:PATH[:BAUD][:rtscts] (BAUD 115200 when not given;\n"
    ":rtscts for hardware flow control); without it, the device named by OXBEL_DEVICE.\n"
    "\n"
    "Commands:\n"
    "  cat [DRIVE]                           catalogue of a drive, one file a line on a\n"
    "                                        terminal\n"
    "  ex [DRIVE [DIR]]                      information on every file of a directory\n"
    "  info WILDNAME                         information on matching files\n"
    "  load FILESPEC [HOSTFILE]              load a file (to standard output without\n"
    "                                        HOSTFILE)\n"
    "  type FILESPEC                         show a text file, its CR line ends as the\n"
    "                                        host's\n"
    "  list FILESPEC                         show a BASIC program as the BBC's LIST does\n"
    "  dump FILESPEC                         show a file's bytes as *DUMP does, from its\n"
    "                                        load address\n"
    "  save HOSTFILE FILESPEC [LOAD [EXEC]]  save a host file\n"
    "  delete FILESPEC                       delete a file\n"
    "  access WILDNAME [L]                   lock (L) or unlock matching files\n"
    "  rename OLD NEW                        rename a file\n"
    "  copy FROM TO                          copy a file\n"
    "  count WILDNAME                        count matching files and their bytes\n"
    "  open                                  list the files the server holds open\n"
    "  vol [NAME]                            show or change the current volume\n"
    "  vols [PATTERN]                        list the volumes\n"
    "  opt X Y                               *OPT X,Y\n"
    "  drive DRIVE                           change the current drive\n"
    "  dir [[:DRIVE.]DIR]                    change the current directory (and drive)\n"
    "  lib [[:DRIVE.]DIR]                    change the library directory (and drive)\n"
    "  help                                  list the commands, in the BBC's layout\n"
    "\n"
    "Options:\n"
    "  --raw              cat in the BBC's layout on a terminal too\n"
    "  --timeout SECONDS  wait this long for a reply, 1 to 3600 (5, as the server's link)\n"
    "  -h, --help         show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "FILESPEC is :D.C.NAME, C.NAME or NAME; the session starts on drive 0, directory $,\n"
    "and in a session drive, dir and lib move it, as on the BBC.\n"
    "Addresses are hexadecimal, as the BBC writes them: 1900, &1900 and 0x1900 are one.\n"
    "An option takes its value as --timeout 10 or --timeout=10.\n"
    "\n"
    "Exit status:\n"
    "  0  every command done\n"
    "  1  a command failed with an error the BBC would show, vol named a missing volume, or\n"
    "     list found no BASIC program\n"
    "  2  wrong arguments, the server could not be reached or did not answer, or a host\n"
    "     file could not be read or written\n";

using Bytes = std::vector<uint8_t>;
// The session of the client library, as this program calls it.
using Session = ClientSession;

// Wrong arguments: the usage text follows the message.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A host file of a load or a save that cannot be read or written.
class HostFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Without reply data for this long, the server is taken to have gone: the server's own
// default time-out of a link, which a server that is alive answers well within.
constexpr int kDefaultTimeoutSeconds = 5;

int openDevice(const std::string& text) {
  LinkDevice device;
  std::string error;
  if (!parseLinkDevice(text, device, error)) {
    if (text.rfind("tcp:", 0) == 0) throw UsageError("a tcp device is tcp:HOST:PORT, not " + text);
    if (text.rfind("serial:", 0) == 0) throw UsageError(text + ": " + error);
    device.kind = LinkDevice::Kind::kLpt;
  }
  if (device.kind == LinkDevice::Kind::kTcp) return connectTcp(device.host, device.port);
  if (device.kind == LinkDevice::Kind::kSerial) {
    int fd = openSerialLine(device.path, device.baud, device.rtscts, error);
    if (fd < 0) throw ClientError(error);
    return fd;
  }
  throw UsageError("unknown device " + text + " (tcp:HOST:PORT or serial:PATH[:BAUD][:rtscts])");
}

int parseDrive(const std::string& text) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '7') throw CommandError(kBadDrive);
  return text[0] - '0';
}

uint8_t parseByte(const std::string& text) {
  if (text.empty() || text.size() > 3 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) > 255)
    throw UsageError("'" + text + "' is not a number from 0 to 255");
  return static_cast<uint8_t>(std::stoi(text));
}

// An address as the BBC writes it: hexadecimal, with or without "&" or "0x" in front.
uint32_t parseAddress(const std::string& text) {
  std::string digits = text;
  if (digits.rfind('&', 0) == 0)
    digits = digits.substr(1);
  else if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)
    digits = digits.substr(2);
  if (digits.empty() || digits.size() > 8 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw UsageError("'" + text + "' is not a hexadecimal address");
  return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
}

Bytes readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HostFileError("cannot read " + path + ": " + std::strerror(errno));
  try {
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.bad()) return data;
  } catch (const std::ios_base::failure&) {
    // A read that fails (a directory opens, but cannot be read) comes out of the stream buffer
    // as an exception, not as a stream state.
  }
  throw HostFileError("cannot read " + path + ": " + std::strerror(errno));
}

void writeHostFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) throw HostFileError("cannot write " + path + ": " + std::strerror(errno));
}

using Args = std::vector<std::string>;

// The data of a file, loaded whole; with load, its load address too.
Bytes loadFile(Session& s, const std::string& typed, uint32_t* load = nullptr) {
  std::string spec = s.spec(typed);
  s.client().sendFrame(Bytes{request::kOSFILE, osfile::kLoad});
  s.client().sendFrame(spec);
  if (s.catalogueAndType(load) == 0) throw CommandError(kNotFound);
  Reply data = s.next();
  if (!Session::isData(data)) Session::unexpected(data, "the file's data");
  return std::move(data.data);
}

struct Command {
  const char* name;
  // The arguments as the BBC's command list writes them: "<filename>", "(<dir>)" when optional.
  const char* syntax;
  size_t minArgs;
  size_t maxArgs;
  std::function<void(Session&, const Args&)> run;
  // Checks the arguments before anything is sent, throwing UsageError; none when null.
  std::function<void(const Args&)> check = nullptr;
};

// The argument a command takes in a frame of its own, or the empty text.
std::string optional(const Args& args, size_t i) { return i < args.size() ? args[i] : ""; }

void showCommandList();

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"cat", "(<drive>)", 0, 1,
       [](Session& s, const Args& a) {
         uint8_t drive = static_cast<uint8_t>(a.empty() ? s.position().drive : parseDrive(a[0]));
         s.client().sendFrame(Bytes{request::kOSFSC, osfsc::kCatalogue, drive, 0});
         std::string text = s.takeText();
         Session::show(printableLines(s.oneFileALine ? catalogueOneFileALine(text) : text));
       }},
      {"ex", "(<drive> (<dir>))", 0, 2,
       [](Session& s, const Args& a) {
         uint8_t drive = static_cast<uint8_t>(a.empty() ? s.position().drive : parseDrive(a[0]));
         char dir = s.position().directory;
         if (a.size() > 1) {
           if (a[1].size() != 1 || a[1][0] == '.' || a[1][0] == ':') throw CommandError(kBadDir);
           dir = a[1][0];
         }
         s.client().sendFrame(Bytes{request::kEx, drive, static_cast<uint8_t>(dir)});
         s.showText();
       }},
      {"info", "<wildname>", 1, 1,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[0]);
         s.client().sendFrame(Bytes{request::kInfo});
         s.client().sendFrame(spec);
         s.showText();
       }},
      {"load", "<filename> (<hostfile>)", 1, 2,
       [](Session& s, const Args& a) {
         Bytes data = loadFile(s, a[0]);
         if (a.size() > 1)
           writeHostFile(a[1], data);
         else
           std::fwrite(data.data(), 1, data.size(), stdout);
       }},
      // The text view of the volume tool: the host's line ends, other control bytes escaped.
      {"type", "<filename>", 1, 1,
       [](Session& s, const Args& a) { Session::show(views::text(loadFile(s, a[0]))); }},
      {"list", "<filename>", 1, 1,
       [](Session& s, const Args& a) {
         const views::BasicListing listing = views::listBasic(loadFile(s, a[0]));
         if (!listing) {
           std::fflush(stdout);
           std::fprintf(stderr, "oxbel-client: %s is no BASIC program: at offset &%zX, %s\n",
                        a[0].c_str(), listing.error->offset, listing.error->reason.c_str());
           s.status = std::max(s.status, 1);
           return;
         }
         Session::show(listing.text);
         if (!listing.escapedLines.empty()) {
           std::fflush(stdout);
           std::fprintf(stderr,
                        "oxbel-client: note: %zu lines hold bytes that no typed line makes, "
                        "listed as \\xNN\n",
                        listing.escapedLines.size());
         }
       }},
      {"dump", "<filename>", 1, 1,
       [](Session& s, const Args& a) {
         uint32_t load = 0;
         Bytes data = loadFile(s, a[0], &load);
         Session::show(views::dump(data, {load, 8}));
       }},
      {"save", "<hostfile> <filename> (<load> (<exec>))", 2, 4,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[1]);
         uint32_t load = a.size() > 2 ? parseAddress(a[2]) : 0;
         uint32_t exec = a.size() > 3 ? parseAddress(a[3]) : load;
         Bytes data = readHostFile(a[0]);
         // One frame carries the whole file, and its length has 24 bits.
         if (data.size() > 0xFFFFFF) throw CommandError(kTooBig);
         uint32_t length = static_cast<uint32_t>(data.size());
         // The control block gives the data as the range the file occupies from its load
         // address, as the BBC's own save does.
         s.client().sendFrame(Bytes{request::kOSFILE, osfile::kSave});
         s.client().sendFrame(spec);
         s.client().sendWords({load, exec, load, load + length});
         s.client().sendFrame(data);
         s.catalogueAndType();
       },
       [](const Args& a) {
         for (size_t i = 2; i < a.size(); ++i) parseAddress(a[i]);
       }},
      {"delete", "<filename>", 1, 1,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[0]);
         s.client().sendFrame(Bytes{request::kOSFILE, osfile::kDelete});
         s.client().sendFrame(spec);
         if (s.catalogueAndType() == 0) throw CommandError(kNotFound);
       }},
      {"access", "<wildname> (L)", 1, 2,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[0]);
         s.client().sendFrame(Bytes{request::kAccess});
         s.client().sendFrame(spec);
         s.client().sendFrame(optional(a, 1));
         s.expectEmpty();
       }},
      {"rename", "<filename> <filename>", 2, 2,
       [](Session& s, const Args& a) {
         std::string from = s.spec(a[0]);
         std::string to = s.spec(a[1]);
         s.client().sendFrame(Bytes{request::kRename});
         s.client().sendFrame(from);
         s.client().sendFrame(to);
         s.expectEmpty();
       }},
      {"copy", "<filename> <filename>", 2, 2,
       [](Session& s, const Args& a) {
         std::string from = s.spec(a[0]);
         std::string to = s.spec(a[1]);
         s.client().sendFrame(Bytes{request::kCopy});
         s.client().sendFrame(from);
         s.client().sendFrame(to);
         s.expectEmpty();
       }},
      {"count", "<wildname>", 1, 1,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[0]);
         s.client().sendFrame(Bytes{request::kCount});
         s.client().sendFrame(spec);
         s.showText();
       }},
      {"open", "", 0, 0,
       [](Session& s, const Args&) {
         s.client().sendFrame(Bytes{request::kOpen});
         s.showText();
       }},
      {"vol", "(<wildname>)", 0, 1,
       [](Session& s, const Args& a) {
         s.client().sendFrame(Bytes{request::kVol});
         s.client().sendFrame(optional(a, 0));
         s.showText();
         Reply changed = s.next();
         if (!changed.isByte()) Session::unexpected(changed, "the volume-changed byte");
         // A volume named and not changed to is missing or invalid, as the text says.
         if (!a.empty() && changed.byte() == 0) s.status = std::max(s.status, 1);
       }},
      {"vols", "(<wildname>)", 0, 1,
       [](Session& s, const Args& a) {
         s.client().sendFrame(Bytes{request::kVols});
         s.client().sendFrame(optional(a, 0));
         s.showText();
       }},
      {"opt", "<x> <y>", 2, 2,
       [](Session& s, const Args& a) {
         uint8_t x = parseByte(a[0]);
         uint8_t y = parseByte(a[1]);
         s.client().sendFrame(Bytes{request::kOSFSC, osfsc::kOption, x, y});
         s.expectEmpty();
       },
       [](const Args& a) {
         parseByte(a[0]);
         parseByte(a[1]);
       }},
      // The commands that the BBC's filing system keeps to itself: the client keeps its drives
      // and directories, and tells the server of each change.
      {"drive", "<drive>", 1, 1,
       [](Session& s, const Args& a) {
         Session::Position position = s.position();
         position.drive = parseDrive(a[0]);
         s.moveTo(position);
       }},
      {"dir", "(<dir>)", 0, 1,
       [](Session& s, const Args& a) {
         Session::Position position = s.position();
         const DirectorySpec dir = directorySpec(optional(a, 0), position.drive);
         position.drive = dir.drive;
         position.directory = dir.directory;
         s.moveTo(position);
       }},
      {"lib", "(<dir>)", 0, 1,
       [](Session& s, const Args& a) {
         Session::Position position = s.position();
         const DirectorySpec dir = directorySpec(optional(a, 0), position.drive);
         position.libraryDrive = dir.drive;
         position.libraryDirectory = dir.directory;
         s.moveTo(position);
       }},
      // Answered by the client alone: it needs no link.
      {"help", "", 0, 0, [](Session&, const Args&) { showCommandList(); }},
  };
  return table;
}

// The commands the client takes, in alphabetical order and in the layout of the BBC's command
// list: the command in a column of 10, then its arguments.
void showCommandList() {
  std::vector<const Command*> sorted;
  for (const Command& command : commands()) sorted.push_back(&command);
  std::sort(sorted.begin(), sorted.end(),
            [](const Command* a, const Command* b) { return std::strcmp(a->name, b->name) < 0; });
  std::string text;
  for (const Command* command : sorted) {
    std::string line = std::string("  ") + command->name;
    if (*command->syntax != '\0') {
      line.resize(12, ' ');
      line += command->syntax;
    }
    text += line + "\n";
  }
  text += "  quit      (in a session)\n";
  Session::show(text);
}

// Wrong arguments in a line of a session: one line, and the session goes on.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

const Command* findCommand(const std::string& word) {
  for (const Command& c : commands())
    if (word == c.name) return &c;
  return nullptr;
}

// The options of the command line, and of a line of a session.
struct Options {
  bool raw = false;
  int timeoutSeconds = kDefaultTimeoutSeconds;
};

// Takes the options out of words: "--NAME VALUE" and "--NAME=VALUE" alike; "--" ends them.
// An unknown option is wrong arguments.
Args takeOptions(const Args& words, Options& options) {
  Args rest;
  bool ended = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (ended || word.size() < 3 || word.compare(0, 2, "--") != 0) {
      rest.push_back(word);
      continue;
    }
    if (word == "--") {
      ended = true;
      continue;
    }
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    std::optional<std::string> value;
    if (equals != std::string::npos) value = word.substr(equals + 1);
    if (name == "--raw" && !value) {
      options.raw = true;
    } else if (name == "--timeout") {
      if (!value) {
        if (i + 1 == words.size()) throw UsageError("--timeout needs a number of seconds");
        value = words[++i];
      }
      const std::string& text = *value;
      if (text.empty() || text.size() > 4 ||
          text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < 1 ||
          std::stoi(text) > 3600)
        throw UsageError("--timeout takes 1 to 3600 seconds, not '" + text + "'");
      options.timeoutSeconds = std::stoi(text);
    } else {
      throw UsageError("unknown option " + word);
    }
  }
  return rest;
}

// The command of words (the command and its arguments), its arguments checked; wrong
// arguments throw UsageError.
const Command& checkedCommand(const Args& words) {
  const Command* command = findCommand(words[0]);
  if (command == nullptr) throw UsageError("unknown command " + words[0]);
  Args args(words.begin() + 1, words.end());
  if (args.size() < command->minArgs || args.size() > command->maxArgs)
    throw UsageError(std::string("wrong number of arguments for ") + command->name);
  if (command->check) command->check(args);
  return *command;
}

// Carries out one command of words in the session. Wrong arguments throw UsageError; what
// the server refuses, CommandError.
void runCommand(Session& session, const Args& words) {
  const Command& command = checkedCommand(words);
  command.run(session, Args(words.begin() + 1, words.end()));
}

// The words of a line: separated by blanks, a pair of double quotes keeps blanks in a word.
Args wordsOf(const std::string& line) {
  Args words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) throw LineError("a double quote without its pair");
  if (inWord) words.push_back(word);
  return words;
}

// Reads the lines of a session: with a prompt and line editing on a terminal, plain lines
// from a pipe or a file.
class LineReader {
 public:
  LineReader() : terminal_(isatty(STDIN_FILENO) == 1) {}

  std::optional<std::string> next() {
#ifdef OXBEL_HAVE_LIBEDIT
    if (terminal_) {
      char* read = readline(kPrompt);
      if (read == nullptr) return std::nullopt;
      std::string line(read);
      // The line is readline's own allocation, which it leaves to the caller to free.
      std::free(read);  // NOLINT(cppcoreguidelines-no-malloc)
      if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
      return line;
    }
#endif
    if (terminal_) {
      std::fputs(kPrompt, stdout);
      std::fflush(stdout);
    }
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  bool terminal() const { return terminal_; }

 private:
  static constexpr const char* kPrompt = "* ";
  bool terminal_;
};

void wrongLine(Session& session, const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "oxbel-client: %s\n", what);
  session.status = 2;
}

// A session that reads its commands: each line one command, as its words; an empty line and
// one starting with "#" are passed over, and "quit" or the end of the input ends it. A
// leading "*" is dropped and the command may be in capitals, as on the BBC. What a line does
// wrong is said, and the next line is read; a link that fails ends the session.
void readCommands(Session& session, Options options) {
  LineReader reader;
  while (std::optional<std::string> line = reader.next()) {
    try {
      Args words = wordsOf(*line);
      if (words.empty() || words[0][0] == '#') continue;
      if (words[0][0] == '*') words[0].erase(0, 1);
      if (words[0].empty()) words.erase(words.begin());
      if (words.empty()) continue;
      words[0] = lowerAsciiString(words[0]);
      if (words[0] == "quit") break;
      Options lineOptions = options;
      words = takeOptions(words, lineOptions);
      if (words.empty()) continue;
      session.oneFileALine = isatty(STDOUT_FILENO) == 1 && !lineOptions.raw;
      runCommand(session, words);
    } catch (const CommandError& error) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s (error %d)\n", error.what(), error.number());
      session.status = std::max(session.status, 1);
    } catch (const HostFileError& error) {
      std::fflush(stdout);
      std::fprintf(stderr, "oxbel-client: %s\n", error.what());
      session.status = 2;
    } catch (const UsageError& error) {
      wrongLine(session, error.what());
    } catch (const LineError& error) {
      wrongLine(session, error.what());
    }
    std::fflush(stdout);
  }
  if (reader.terminal()) std::fputc('\n', stdout);
}

int run(const Args& all) {
  Options options;
  Args words = takeOptions(all, options);
  // The command list needs no link, and so no device.
  const size_t helpAt = !words.empty() && findCommand(words[0]) == nullptr ? 1 : 0;
  if (words.size() > helpAt && words[helpAt] == "help") {
    checkedCommand(Args(words.begin() + static_cast<long>(helpAt), words.end()));
    showCommandList();
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  std::string device;
  // A first word that is a command leaves the device to OXBEL_DEVICE.
  const char* fromEnvironment = std::getenv("OXBEL_DEVICE");
  if (!words.empty() && findCommand(words[0]) == nullptr) {
    device = words[0];
    words.erase(words.begin());
  } else if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
    device = fromEnvironment;
  } else {
    throw UsageError("a device is needed, or OXBEL_DEVICE");
  }
  // Wrong arguments are found before the device is opened.
  if (!words.empty()) checkedCommand(words);

  int status = 0;
  try {
    FdTransport transport(openDevice(device), options.timeoutSeconds * 1000);
    Session session(transport);
    session.open();
    if (words.empty()) {
      readCommands(session, options);
    } else {
      session.oneFileALine = isatty(STDOUT_FILENO) == 1 && !options.raw;
      runCommand(session, words);
    }
    status = session.status;
  } catch (const LinkClosedError& error) {
    // The server gives no reason on the link: a tcp link is taken over by the connection that
    // came last, which is the likely cause while the server still runs.
    if (device.rfind("tcp:", 0) == 0)
      throw ClientError(device + ": " + error.what() +
                        " (a tcp link serves one BBC at a time, and a later connection takes it "
                        "over; or the server ended)");
    throw ClientError(device + ": " + error.what());
  } catch (const ClientError& error) {
    throw ClientError(device + ": " + error.what());
  }
  // Output that did not reach standard output (a full disc, a closed pipe) is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
    throw HostFileError(std::string("cannot write the standard output: ") + std::strerror(errno));
  return status;
}

// --help and --version, wherever they stand before a "--", are answered before anything else.
bool answeredHelpOrVersion(const Args& all) {
  for (const std::string& arg : all) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return true;
    }
    if (arg == "--version") {
      std::printf("oxbel-client %s\n", kVersion);
      return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace oxbel

int main(int argc, char** argv) {
  // A server that goes away shows as a failed write, not as a signal that ends the program.
  std::signal(SIGPIPE, SIG_IGN);
  const oxbel::Args args(argv + 1, argv + argc);
  if (oxbel::answeredHelpOrVersion(args)) return std::fflush(stdout) == 0 ? 0 : 2;
  try {
    return oxbel::run(args);
  } catch (const oxbel::UsageError& error) {
    std::fprintf(stderr, "oxbel-client: %s\n\n%s", error.what(), oxbel::kUsage);
  } catch (const oxbel::CommandError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s (error %d)\n", error.what(), error.number());
    return 1;
  } catch (const oxbel::ClientError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "oxbel-client: %s\n", error.what());
  } catch (const oxbel::HostFileError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "oxbel-client: %s\n", error.what());
  }
  return 2;
}

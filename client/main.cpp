// oxbel-client: speaks the BBC's side of the link to an Oxbel server over TCP or a serial line,
// for people without a BBC at hand and for scripts. It opens a session, sends one command and
// shows the result as the BBC would.
//
// Exit codes: 0 done; 1 the command failed with an error the BBC would show ("Not found");
// 2 wrong arguments, or the server could not be reached or did not answer.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/Client.h"
#include "client/FileSpec.h"
#include "link/SerialLink.h"

namespace oxbel {
namespace {

const char kUsage[] =
    "Usage: oxbel-client DEVICE COMMAND [ARGS]\n"
    "\n"
    "DEVICE is tcp:HOST:PORT or serial:PATH[:BAUD] (BAUD 115200 when not given).\n"
    "COMMAND is one of:\n"
    "  cat [DRIVE]                          catalogue of a drive\n"
    "  ex [DRIVE [DIR]]                     information on every file of a directory\n"
    "  info WILDNAME                        information on matching files\n"
    "  load FILESPEC [HOSTFILE]             load a file (to standard output without HOSTFILE)\n"
    "  save HOSTFILE FILESPEC [LOAD [EXEC]] save a host file (addresses in hexadecimal)\n"
    "  delete FILESPEC                      delete a file\n"
    "  access WILDNAME [L]                  lock (L) or unlock matching files\n"
    "  rename OLD NEW                       rename a file\n"
    "  copy FROM TO                         copy a file\n"
    "  count WILDNAME                       count matching files and their bytes\n"
    "  open                                 list the files the server holds open\n"
    "  vol [NAME]                           show or change the current volume\n"
    "  vols [PATTERN]                       list the volumes\n"
    "  opt X Y                              *OPT X,Y\n"
    "  help                                 list the server's commands\n"
    "\n"
    "FILESPEC is :D.C.NAME, C.NAME or NAME; the session starts on drive 0, directory $.\n";

using Bytes = std::vector<uint8_t>;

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

// Without reply data for this long, the server is taken to have gone.
constexpr int kReplyTimeoutMs = 30000;

// After a fresh session the server's current drive and directory are these.
constexpr int kSessionDrive = 0;
constexpr char kSessionDirectory = '$';
constexpr uint8_t kClientVersion = 240;

int openDevice(const std::string& device) {
  if (device.rfind("tcp:", 0) == 0) {
    // tcp:HOST:PORT, where HOST may be a bracketed IPv6 address holding colons.
    std::string rest = device.substr(4);
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size())
      throw UsageError("a tcp device is tcp:HOST:PORT, not " + device);
    return connectTcp(rest.substr(0, colon), rest.substr(colon + 1));
  }
  if (device.rfind("serial:", 0) == 0) {
    SerialDevice serial;
    std::string error;
    if (!parseSerialDevice(device.substr(7), serial, error))
      throw UsageError(device + ": " + error);
    int fd = openSerialLine(serial.path, serial.baud, error);
    if (fd < 0) throw ClientError(error);
    return fd;
  }
  throw UsageError("unknown device " + device + " (tcp:HOST:PORT or serial:PATH[:BAUD])");
}

int parseDrive(const std::string& text) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '7') throw CommandError(205, "Bad drive");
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

class Session {
 public:
  explicit Session(ClientTransport& transport) : client_(transport) {}

  void open() {
    client_.sendFrame(Bytes{255, kClientVersion});
    Reply reply = next();
    if (!reply.isByte()) unexpected(reply, "the session reply");
  }

  std::string spec(const std::string& typed) const {
    return canonicalFileSpec(typed, kSessionDrive, kSessionDirectory);
  }

  Client& client() { return client_; }

  // The next reply; an error reply becomes a CommandError.
  Reply next() {
    Reply reply = client_.readReply();
    if (reply.isError()) throw CommandError(reply.errorNumber(), reply.errorText());
    return reply;
  }

  void expectEmpty() {
    Reply reply = next();
    if (!reply.isEmpty()) unexpected(reply, "an empty reply");
  }

  // A text reply, shown with its CR LF line ends as the host's.
  void showText() {
    Reply reply = next();
    if (!reply.isText()) unexpected(reply, "a text reply");
    std::string text;
    text.reserve(reply.data.size());
    for (size_t i = 0; i < reply.data.size(); ++i) {
      char c = static_cast<char>(reply.data[i]);
      if (c == '\r' && i + 1 < reply.data.size() && reply.data[i + 1] == '\n') continue;
      text += c;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
  }

  // The catalogue block and the object type of an OSFILE request; the object type.
  uint8_t catalogueAndType() {
    Reply block = next();
    if (!isData(block) || block.data.size() != 16) unexpected(block, "a catalogue block");
    Reply type = next();
    if (!type.isByte()) unexpected(type, "the object type");
    return type.byte();
  }

  static bool isData(const Reply& reply) { return reply.type == 0x00 || reply.type >= 0x80; }

  [[noreturn]] static void unexpected(const Reply& reply, const char* wanted) {
    char type[8];
    std::snprintf(type, sizeof type, "0x%02X", reply.type);
    throw ClientError(std::string("the server sent a reply of type ") + type + " where " + wanted +
                      " was due");
  }

 private:
  Client client_;
};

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

struct Command {
  const char* name;
  size_t minArgs;
  size_t maxArgs;
  std::function<void(Session&, const Args&)> run;
};

// The argument a command takes in a frame of its own, or the empty text.
std::string optional(const Args& args, size_t i) { return i < args.size() ? args[i] : ""; }

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"cat", 0, 1,
       [](Session& s, const Args& a) {
         uint8_t drive = static_cast<uint8_t>(a.empty() ? kSessionDrive : parseDrive(a[0]));
         s.client().sendFrame(Bytes{41, 5, drive, 0});
         s.showText();
       }},
      {"ex", 0, 2,
       [](Session& s, const Args& a) {
         uint8_t drive = static_cast<uint8_t>(a.empty() ? kSessionDrive : parseDrive(a[0]));
         char dir = kSessionDirectory;
         if (a.size() > 1) {
           if (a[1].size() != 1 || a[1][0] == '.' || a[1][0] == ':')
             throw CommandError(206, "Bad dir");
           dir = a[1][0];
         }
         s.client().sendFrame(Bytes{131, drive, static_cast<uint8_t>(dir)});
         s.showText();
       }},
      {"info", 1, 1,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[0]);
         s.client().sendFrame(Bytes{132});
         s.client().sendFrame(spec);
         s.showText();
       }},
      {"load", 1, 2,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[0]);
         s.client().sendFrame(Bytes{8, 255});
         s.client().sendFrame(spec);
         if (s.catalogueAndType() == 0) throw CommandError(214, "Not found");
         Reply data = s.next();
         if (!Session::isData(data)) Session::unexpected(data, "the file's data");
         if (a.size() > 1)
           writeHostFile(a[1], data.data);
         else
           std::fwrite(data.data.data(), 1, data.data.size(), stdout);
       }},
      {"save", 2, 4,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[1]);
         uint32_t load = a.size() > 2 ? parseAddress(a[2]) : 0;
         uint32_t exec = a.size() > 3 ? parseAddress(a[3]) : load;
         Bytes data = readHostFile(a[0]);
         // One frame carries the whole file, and its length has 24 bits.
         if (data.size() > 0xFFFFFF) throw CommandError(198, "Too big (16 MB limit)");
         uint32_t length = static_cast<uint32_t>(data.size());
         // The control block gives the data as the range the file occupies from its load
         // address, as the BBC's own save does.
         s.client().sendFrame(Bytes{8, 0});
         s.client().sendFrame(spec);
         s.client().sendWords({load, exec, load, load + length});
         s.client().sendFrame(data);
         s.catalogueAndType();
       }},
      {"delete", 1, 1,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[0]);
         s.client().sendFrame(Bytes{8, 6});
         s.client().sendFrame(spec);
         if (s.catalogueAndType() == 0) throw CommandError(214, "Not found");
       }},
      {"access", 1, 2,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[0]);
         s.client().sendFrame(Bytes{128});
         s.client().sendFrame(spec);
         s.client().sendFrame(optional(a, 1));
         s.expectEmpty();
       }},
      {"rename", 2, 2,
       [](Session& s, const Args& a) {
         std::string from = s.spec(a[0]);
         std::string to = s.spec(a[1]);
         s.client().sendFrame(Bytes{134});
         s.client().sendFrame(from);
         s.client().sendFrame(to);
         s.expectEmpty();
       }},
      {"copy", 2, 2,
       [](Session& s, const Args& a) {
         std::string from = s.spec(a[0]);
         std::string to = s.spec(a[1]);
         s.client().sendFrame(Bytes{129});
         s.client().sendFrame(from);
         s.client().sendFrame(to);
         s.expectEmpty();
       }},
      {"count", 1, 1,
       [](Session& s, const Args& a) {
         std::string spec = s.spec(a[0]);
         s.client().sendFrame(Bytes{130});
         s.client().sendFrame(spec);
         s.showText();
       }},
      {"open", 0, 0,
       [](Session& s, const Args&) {
         s.client().sendFrame(Bytes{133});
         s.showText();
       }},
      {"vol", 0, 1,
       [](Session& s, const Args& a) {
         s.client().sendFrame(Bytes{135});
         s.client().sendFrame(optional(a, 0));
         s.showText();
         Reply changed = s.next();
         if (!changed.isByte()) Session::unexpected(changed, "the volume-changed byte");
       }},
      {"vols", 0, 1,
       [](Session& s, const Args& a) {
         s.client().sendFrame(Bytes{136});
         s.client().sendFrame(optional(a, 0));
         s.showText();
       }},
      {"opt", 2, 2,
       [](Session& s, const Args& a) {
         uint8_t x = parseByte(a[0]);
         uint8_t y = parseByte(a[1]);
         s.client().sendFrame(Bytes{41, 0, x, y});
         s.expectEmpty();
       }},
      {"help", 0, 0,
       [](Session& s, const Args&) {
         s.client().sendFrame(Bytes{251, 1});
         s.showText();
       }},
  };
  return table;
}

int run(const Args& all) {
  if (all.size() < 2) throw UsageError("a device and a command are needed");
  const std::string& device = all[0];
  const Command* command = nullptr;
  for (const Command& c : commands())
    if (all[1] == c.name) command = &c;
  if (command == nullptr) throw UsageError("unknown command " + all[1]);
  Args args(all.begin() + 2, all.end());
  if (args.size() < command->minArgs || args.size() > command->maxArgs)
    throw UsageError(std::string("wrong number of arguments for ") + command->name);

  try {
    FdTransport transport(openDevice(device), kReplyTimeoutMs);
    Session session(transport);
    session.open();
    command->run(session, args);
  } catch (const ClientError& error) {
    throw ClientError(device + ": " + error.what());
  }
  // Output that did not reach standard output (a full disc, a closed pipe) is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
    throw HostFileError(std::string("cannot write the standard output: ") + std::strerror(errno));
  return 0;
}

}  // namespace
}  // namespace oxbel

int main(int argc, char** argv) {
  // A server that goes away shows as a failed write, not as a signal that ends the program.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return oxbel::run(oxbel::Args(argv + 1, argv + argc));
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

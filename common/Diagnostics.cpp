#include "common/Diagnostics.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace oxbel {
namespace {

const char* messagePrefix = "Oxbel: ";
constexpr int kWidth = 80;

const char kUsageText[] =
    "Usage: Oxbel [option...] [<volume name>@<disc image file>]\n"
    "\n"
    "[option] is one of :\n"
    "-x : don't run as a server (unpack only)\n"
    "\n"
    "[x] means x is optional\n"
    "<x> means x is required\n"
    "x... means one or more times x\n";

// The sections are those of the man page, which a test holds to this text: the synopsis, the
// options and the exit statuses, each entry two spaces in, continued further in.
const char kHelpText[] =
    "Usage: oxbel [-x] [--config FILE] [<volume name>@<disc image file>]\n"
    "       oxbel --help | --version\n"
    "\n"
    "Serves the volumes that the configuration names to BBC Microcomputers over their links,\n"
    "after unpacking a disc image into a volume when one is given.\n"
    "\n"
    "Options:\n"
    "  -x             don't run as a server (unpack only)\n"
    "  --config FILE  read FILE instead of oxbel.cnf in the current directory\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  served until a key or a signal, -x finished without a problem, or the help or\n"
    "     the version shown\n"
    "  1  a usage error, a configuration error, a start that failed, a problem the\n"
    "     unpacker reported with -x, or a fatal problem while serving\n";

std::atomic<void (*)()> fatalErrorHook{nullptr};
std::atomic<void (*)()> consoleRestore{nullptr};

// The servers of several links write to the console at once: each line, or each wrapped
// message, goes out whole under this lock. It is never destroyed, so that a thread still
// writing while the process ends finds it in place.
std::mutex& consoleMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Gives the terminal back its settings before a message ends the process.
void restoreConsole() {
  if (void (*restore)() = consoleRestore.load()) restore();
}

// Standard output is flushed first so that the console shows both streams in the order in
// which the program wrote them.
void writeDiagnostic(const std::string& leading, const std::string& text) {
  std::lock_guard lock(consoleMutex());
  std::fflush(stdout);
  std::fputs(wrapText(messagePrefix, printable(leading + text) + "\n", kWidth).c_str(), stderr);
  std::fflush(stderr);
}

// std::exit leaves the stack as it is (no destructor of an object in use runs), flushes every
// stream and runs the atexit handlers, among them the one that gives the terminal back its
// settings.
[[noreturn]] void endProcess() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

Make_String::Builder& programMessage() {
  static Make_String::Builder builder;
  return builder;
}

void usageError(const std::string& text) {
  restoreConsole();
  writeDiagnostic("usage error: ", text);
  std::fputs(kUsageText, stderr);
  endProcess();
}

const char* helpText() { return kHelpText; }

void fatalError(const std::string& text) {
  // One fatal error ends the process: a second one, on another thread, waits here for the
  // end. The same thread may come back here from inside the hook, which it has taken already.
  // A hook that throws (a test's) leaves it unlocked again; the process's end never does.
  static std::recursive_mutex* ending = new std::recursive_mutex;
  std::unique_lock lock(*ending);
  // The hook is taken before it runs so that a fatal error inside it cannot come back here.
  if (void (*hook)() = fatalErrorHook.exchange(nullptr)) hook();
  restoreConsole();
  writeDiagnostic("fatal error: ", text);
  endProcess();
}

void fileOpenError(const std::string& fileName) {
  fatalError("cannot open file '" + fileName + "'");
}

void setMessagePrefix(const char* prefix) { messagePrefix = prefix; }
const char* currentMessagePrefix() { return messagePrefix; }

void errorMessage(const std::string& text) { writeDiagnostic("error: ", text); }

std::string printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 32 && byte <= 126) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 15];
  }
  return shown;
}

std::string printableLines(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    shown += printable(text.substr(at, end - at));
    if (end < text.size()) shown += '\n';
    at = end + 1;
  }
  return shown;
}

std::string counted(long count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string wrapText(const std::string& prefix, const std::string& text, int width) {
  const long avail = static_cast<long>(width) - static_cast<long>(prefix.size()) - 1;
  const size_t end = text.size();
  std::string result;
  size_t start = 0;
  for (;;) {
    // The last space within the first avail + 1 characters, or the end of the text when it
    // comes that early. Without either, the rest of the text is one line, however long.
    size_t cut = end;
    for (long offset = 0; offset <= avail; ++offset) {
      size_t at = start + static_cast<size_t>(offset);
      if (at >= end) {
        cut = end;
        break;
      }
      if (text[at] == ' ') cut = at;
    }
    result += prefix;
    result.append(text, start, cut - start);
    result += '\n';
    if (cut == end) return result;
    start = cut + 1;
  }
}

void writeConsoleLine(const std::string& line) {
  std::lock_guard lock(consoleMutex());
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void setFatalErrorHook(void (*hook)()) { fatalErrorHook.store(hook); }

void setConsoleRestore(void (*restore)()) { consoleRestore.store(restore); }

}  // namespace oxbel

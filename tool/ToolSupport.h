// What the volume tool's commands share: how a command ends, its lines for the operator, the
// arguments it was given, where it works, and small helpers on names, paths and host files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/AsciiCase.h"
#include "common/OperatorConsole.h"
#include "host/SystemCalls.h"
#include "tool/Inf.h"
#include "volumes/Volume.h"

namespace oxbel::volume {

// Ends the command: a usage error (status 2) or an error (status 1), already worded.
struct Stop {
  int status;
  std::string text;
};

[[noreturn]] inline void usage(const std::string& text) { throw Stop{2, text}; }

[[noreturn]] inline void fail(const std::string& text) { throw Stop{1, text}; }

// Whatever the tool prints may hold bytes from outside (catalogues, sidecars, host names), so
// every line goes out as the server's console shows it: no byte can move the cursor or switch
// the terminal's character set, and a NUL cuts nothing.
void printLine(std::FILE* stream, const std::string& text);

void note(const std::string& text);

void errorLine(const std::string& text);

// What the volumes tell the operator, as the tool's lines: problems on standard error,
// messages on standard output.
class ToolEvents : public volumes::VolumeEvents {
 public:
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
  Files& files;
  explicit DeferredSync(Files& f) : files(f) { files.setDeferredSync(true); }
  ~DeferredSync() { files.setDeferredSync(false); }
  DeferredSync(const DeferredSync&) = delete;
  DeferredSync& operator=(const DeferredSync&) = delete;
};

struct Arguments {
  std::vector<std::string> words;
  std::map<std::string, std::string> values;  // options that take a value
  std::vector<std::string> flags;             // options without one, as given
  bool has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
  }
};

// Stops with a usage error unless the command (words[0]) has least to most words after it and
// is given only options of its own, or those every command takes (--volumes, --quicky).
void expectArguments(const Arguments& args, size_t least, size_t most,
                     std::vector<std::string> options);

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix);

// An address as the BBC writes it: hexadecimal, with or without "&" or "0x" in front.
std::optional<uint32_t> hexArgument(const std::string& typed);

// Why an Acorn name 'D.NAME' cannot be stored and served, or empty.
std::string acornNameProblem(const std::string& name);

// A volume name that stays one directory under the volumes path.
std::string volumeNameProblem(const std::string& name);

std::vector<uint8_t> tokenisedListingOrStop(const std::string& path);

// The whole file at path, as the host's files read it (nothing that is no plain file, no wait on
// a FIFO); a failure ends the command, saying what it was doing. With at, the file is read there
// instead, through no symbolic link: at is where path was found to lead, and was checked.
std::vector<uint8_t> readWhole(const std::string& path, const std::string& what,
                               const std::string& at = {});

std::string joined(const std::vector<std::string>& names);

bool isRegularFile(const std::string& path);

bool isDirectory(const std::string& path);

// True when something, a dangling symbolic link too, has the name path.
bool somethingAt(const std::string& path);

// Where the entry path of the folder root (resolved) may be read: path itself when it is no
// symbolic link, the place the link resolves to when that lies inside root. Empty, after a
// note, for a link that leads out of root or to nothing: what it names is not read.
std::string placeInside(const std::string& path, const std::string& root);

[[noreturn]] inline void failWriting(const std::string& path, int error) {
  fail("cannot write '" + path + "': " + std::strerror(error));
}

void writeOutput(const std::string& path, const std::vector<uint8_t>& data,
                 SystemCalls& calls = realSystemCalls());

// Where a command works: a volume of the volumes directory (by name) or a disc image (by its
// path, known by its extension .ssd or .dsd, letter case ignored), and a drive.
struct Place {
  std::string text;    // as given
  std::string volume;  // the volume's name, or the image's path
  int drive = 0;
  bool driveGiven = false;
  bool image = false;
  bool doubleSided = false;
  std::string mmb;   // a disc of an MMB file: the file's path,
  std::string disc;  // and the disc as given, its number or its title
};

// Whether path names a disc image by its extension, as the server's volumes go by it.
bool namesAnImage(const std::string& path, bool& doubleSided);

Place parsePlace(const std::string& text);

// Whether the drive is one of the volume's own (Volume::drives).
bool hasDrive(const volumes::Volume& volume, int drive);

inline constexpr const char* kBootOptionNames[4] = {"off", "Load", "Run", "Exec"};

std::string hex(uint32_t value, int digits);

// JSON strings are UTF-8; a name's bytes are taken as Latin-1, so that every byte stays itself.
std::string jsonText(const std::string& bytes);

// A file of a folder to be imported, read whole before the volume changes.
struct Candidate {
  std::string dataPath;
  std::string dataAt;  // where the data is read (see readWhole)
  std::string sidecarPath;
  inf::Record record;
  std::vector<uint8_t> data;
};

// What one folder gives: its files and the boot option it names (or -1).
struct Folder {
  std::string path;
  int drive = -1;  // the drive of a volume folder's drive folder; -1 for the place's own drive
  std::vector<Candidate> candidates;
  int bootOption = -1;
  bool hasTitle = false;  // the folder's .title gives the drive's title
  std::string title;
};

}  // namespace oxbel::volume

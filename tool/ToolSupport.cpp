#include "tool/ToolSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/Diagnostics.h"
#include "dfs/DfsImage.h"
#include "host/HostFiles.h"
#include "host/HostPaths.h"
#include "tool/Output.h"
#include "tool/ToolMmb.h"
#include "tool/ViewCommands.h"
#include "volumes/ImageVolume.h"

namespace oxbel::volume {

void printLine(std::FILE* stream, const std::string& text) {
  const std::string line = printable(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
}

void note(const std::string& text) { printLine(stdout, "note: " + text); }

void errorLine(const std::string& text) { printLine(stderr, "oxbel-volume: " + text); }

void expectArguments(const Arguments& args, size_t least, size_t most,
                     std::vector<std::string> options) {
  const std::vector<std::string>& w = args.words;
  if (w.size() - 1 < least || w.size() - 1 > most) usage("wrong number of arguments to " + w[0]);
  options.insert(options.end(), {"--volumes", "--quicky"});
  std::vector<std::string> given = args.flags;
  for (const auto& entry : args.values) given.push_back(entry.first);
  for (const std::string& option : given)
    if (std::find(options.begin(), options.end(), option) == options.end())
      usage(option + " does not go with " + w[0]);
}

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  return text.size() > suffix.size() &&
         lowerAsciiString(text.substr(text.size() - suffix.size())) == suffix;
}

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

std::string volumeNameProblem(const std::string& name) {
  if (name.empty() || name[0] == '.') return "must not be empty or begin with '.'";
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte <= 32 || byte > 126 || c == '/' || c == '*' || c == '#')
      return "may hold only printable characters other than '/', '*' and '#'";
  }
  return {};
}

std::vector<uint8_t> tokenisedListingOrStop(const std::string& path) {
  try {
    return tokenisedListing(path);
  } catch (const ViewStop& stop) {
    throw Stop{stop.status, stop.text};
  }
}

std::vector<uint8_t> readWhole(const std::string& path, const std::string& what,
                               const std::string& at) {
  static const std::string kNoServedTree;
  host::SharedFiles shared;
  shared.watchDirectories = false;
  host::HostFiles files(shared, kNoServedTree, kNoServedTree);
  std::vector<uint8_t> data;
  if (HostResult read = files.readWhole(at.empty() ? path : at, data, kMaxFileSize); !read) {
    if (read.code() == EFBIG)
      fail(what + " '" + path + "': larger than the " + std::to_string(kMaxFileSize) +
           " bytes a file can hold");
    if (read.code() == kNotRegularFile || read.code() == EISDIR)
      fail(what + " '" + path + "': not a plain file");
    fail(what + " '" + path + "': " + read.reason());
  }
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

bool somethingAt(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string placeInside(const std::string& path, const std::string& root) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::string target = host::resolvedPath(realSystemCalls(), path);
  if (target.empty()) {
    note("'" + path + "' is a symbolic link that leads to nothing; skipped");
    return {};
  }
  if (!host::isInside(target, root)) {
    note("'" + path + "' is a symbolic link to outside '" + root + "'; skipped");
    return {};
  }
  return target;
}

void writeOutput(const std::string& path, const std::vector<uint8_t>& data, SystemCalls& calls) {
  if (int error = output::write(path, data, calls); error != 0) {
    if (path == "-") fail(std::string("cannot write to standard output: ") + std::strerror(error));
    failWriting(path, error);
  }
}

bool namesAnImage(const std::string& path, bool& doubleSided) {
  return !volumes::ImageVolume::volumeNameOf(path, doubleSided).empty();
}

Place parsePlace(const std::string& text) {
  Place place;
  place.text = text;
  place.volume = text;
  // A disc of an MMB file is PATH.mmb:DISC, the disc's number or its title, whatever follows the
  // first colon after a path ending in .mmb; its one side is drive 0.
  for (size_t colon = text.find(':'); colon != std::string::npos;
       colon = text.find(':', colon + 1)) {
    if (!namesAnMmb(text.substr(0, colon))) continue;
    place.mmb = text.substr(0, colon);
    place.disc = text.substr(colon + 1);
    if (place.disc.empty()) usage("no disc of the MMB given in '" + text + "'");
    place.image = true;
    return place;
  }
  // A drive is one character after the last colon; a colon further back belongs to a path.
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos && colon + 2 >= text.size()) {
    const std::string d = text.substr(colon + 1);
    if (d.size() != 1 || d[0] < '0' || d[0] > '7') usage("bad drive in '" + text + "'");
    place.drive = d[0] - '0';
    place.driveGiven = true;
    place.volume = text.substr(0, colon);
  }
  if (place.volume.empty()) usage("no volume given in '" + text + "'");
  place.image = namesAnImage(place.volume, place.doubleSided);
  return place;
}

bool hasDrive(const volumes::Volume& volume, int drive) {
  const std::vector<int> all = volume.drives();
  return std::find(all.begin(), all.end(), drive) != all.end();
}

// Digit by digit rather than through snprintf: a listing formats five numbers a file.
std::string hex(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  int length = 1;
  while (length < 8 && (value >> (4 * length)) != 0) ++length;
  std::string text(static_cast<size_t>(std::max(length, digits)), '0');
  for (size_t at = text.size(); value != 0; value >>= 4) text[--at] = kDigits[value & 15];
  return text;
}

std::string jsonText(const std::string& bytes) {
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      text.push_back(c);
    } else {
      text.push_back(static_cast<char>(0xC0 | byte >> 6));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

}  // namespace oxbel::volume

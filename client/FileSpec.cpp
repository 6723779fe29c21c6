#include "client/FileSpec.h"

namespace oxbel {
namespace {

// A byte that reads as at most 31 when taken as a signed 8-bit number ends a text on the
// server: a name holding one would silently name another file.
bool isTerminator(char c) { return static_cast<signed char>(c) <= 31; }

}  // namespace

DirectorySpec directorySpec(const std::string& typed, int drive) {
  DirectorySpec spec{drive, '$'};
  std::string rest = typed;
  if (!rest.empty() && rest[0] == ':') {
    if (rest.size() < 2 || rest[1] < '0' || rest[1] > '7' || (rest.size() > 2 && rest[2] != '.'))
      throw CommandError(kBadDrive);
    spec.drive = rest[1] - '0';
    if (rest.size() == 2) return spec;
    rest = rest.substr(3);
  } else if (rest.empty()) {
    return spec;
  }
  if (rest.size() != 1 || rest[0] <= ' ' || rest[0] > '~' ||
      std::string(".:*#\"").find(rest[0]) != std::string::npos)
    throw CommandError(kBadDir);
  spec.directory = rest[0];
  return spec;
}

std::string canonicalFileSpec(const std::string& typed, int drive, char directory) {
  for (char c : typed)
    if (isTerminator(c)) throw CommandError(kBadFilename);
  std::string rest = typed;
  char driveChar = static_cast<char>('0' + drive);
  if (!rest.empty() && rest[0] == ':') {
    if (rest.size() < 2 || rest[1] < '0' || rest[1] > '7') throw CommandError(kBadDrive);
    driveChar = rest[1];
    if (rest.size() == 2) throw CommandError(kBadFilename);
    if (rest[2] != '.') throw CommandError(kBadDrive);
    rest = rest.substr(3);
  }
  // A directory is one character before a point; anything else is a name in the current
  // directory.
  if (rest.size() >= 2 && rest[1] == '.') {
    directory = rest[0];
    rest = rest.substr(2);
    if (directory == '.' || directory == ':') throw CommandError(kBadDir);
  }
  if (rest.empty()) throw CommandError(kBadFilename);
  return std::string(":") + driveChar + "." + directory + "." + rest;
}

}  // namespace oxbel

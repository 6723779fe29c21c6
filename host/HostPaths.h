// What the host's files share among their parts: host paths split and joined, and the entries
// of a directory as the system lists them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/SystemCalls.h"

namespace oxbel::host {

inline constexpr char kSidecarSuffix[] = ".lea";

constexpr size_t kSidecarSuffixLength = sizeof kSidecarSuffix - 1;

// Splits a host path at its last separator; a bare name lives in the working directory.
inline void splitPath(const std::string& path, std::string& dir, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = '.';  // one character: GCC 12 warns falsely (-Wrestrict) on the literal once inlined
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

inline std::string joinPath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

enum class EntryType { kDirectory, kRegular, kOther };

struct Entry {
  std::string name;
  EntryType type;
};

// The entries of dir except "." and "..", in the host's order. follow decides whether a
// symbolic link counts as what it points to (for listings) or as a plain file (for deletion,
// so that removing a tree never reaches through a link into another one). False when dir
// cannot be read, also part of the way: a listing is whole or none.
bool readEntries(SystemCalls& sys, const std::string& dir, bool follow,
                 std::vector<Entry>& entries);

long nameMaxOf(SystemCalls& sys, const std::string& dir);

// The canonical form of path, without symbolic links, "." or ".."; empty when it cannot be
// resolved.
std::string resolvedPath(SystemCalls& sys, const std::string& path);

// Whether path is root or lies below it (both canonical); nothing lies inside an empty root.
bool isInside(const std::string& path, const std::string& root);

}  // namespace oxbel::host

// The listings of the host's directories, and the removal of a tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/AsciiCase.h"
#include "common/ByteOrder.h"
#include "common/Diagnostics.h"
#include "host/HostFiles.h"
#include "host/HostPaths.h"
#include "host/SystemCalls.h"

namespace oxbel::host {

namespace {

bool isHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Byte for byte: "X.LEA" is an ordinary file.
bool isSidecarName(const std::string& name) {
  return name.size() > kSidecarSuffixLength &&
         name.compare(name.size() - kSidecarSuffixLength, kSidecarSuffixLength, kSidecarSuffix) ==
             0;
}

}  // namespace

// The sidecars are looked up in the entries already read, so that a large directory is read
// once and not once per file.
std::vector<DirEntry> HostFiles::list(const std::string& dir, bool directories,
                                      std::vector<std::vector<uint8_t>>* data, HostResult* read,
                                      uint32_t max) {
  std::vector<DirEntry> listing;
  if (data != nullptr) data->clear();
  if (read != nullptr) *read = {};
  std::vector<Entry> entries;
  // Every file's data and sidecar of one version against other processes, with one lock.
  FileLock readingAll;
  if (!directories) readingAll = locks_.lockAll(dir, FileHold::kReading);
  if (!readEntries(*sys_, dir, true, entries)) {
    if (read != nullptr) *read = HostResult::failure(errno != 0 ? errno : EIO);
    return listing;
  }
  // Each file is held while its information is read, under a key made from the directory's,
  // unless the lock of them all holds them against the other links too: a hold of a file here
  // after that lock could wait for a link that waits for the lock.
  const bool holding = holdsFiles() && !readingAll.held();
  HostFileKey key = holding ? keyOf(dir, "") : HostFileKey{};
  std::set<std::string> names;
  std::map<std::string, std::string> byLowerName;  // the first in byte order of each spelling
  if (!directories)
    for (const Entry& entry : entries) {
      names.insert(entry.name);
      auto [it, inserted] = byLowerName.emplace(foldedName(entry.name), entry.name);
      if (!inserted && entry.name < it->second) it->second = entry.name;
    }
  for (const Entry& entry : entries) {
    if (isHidden(entry.name)) continue;
    if (entry.type == EntryType::kDirectory && directories) {
      listing.push_back(DirEntry{entry.name, FileInfo{0, 0, 0, 0}, "", {}});
    } else if (entry.type == EntryType::kRegular && !directories && !isSidecarName(entry.name)) {
      std::string sidecar = entry.name + kSidecarSuffix;
      if (!names.contains(sidecar)) {
        auto match = byLowerName.find(foldedName(sidecar));
        if (match != byLowerName.end()) sidecar = match->second;
      }
      DirEntry listed{entry.name, FileInfo{}, "", {}};
      const std::string path = joinPath(dir, entry.name);
      HostFileHold reading;
      if (holding) {
        key.name = key.device == 0 && key.inode == 0 ? path : entry.name;
        reading = shared_->holds.hold(key, FileHold::kReading, heldFiles_);
      }
      const bool found = readFileInfo(path, joinPath(dir, sidecar), listed.info);
      if (found && data != nullptr) {
        std::vector<uint8_t> bytes;
        if (HostResult got = readWhole(path, bytes, max); !got) {
          *read = got;
          return listing;
        }
        listed.info.length = static_cast<uint32_t>(bytes.size());
        data->push_back(std::move(bytes));
      }
      reading.release();
      if (found) listing.push_back(std::move(listed));
    }
  }
  return listing;
}

std::vector<DirEntry> HostFiles::listFiles(const std::string& dir) { return list(dir, false); }

std::vector<DirEntry> HostFiles::listFiles(const std::string& dir,
                                           std::vector<std::vector<uint8_t>>* data,
                                           HostResult* read, uint32_t max) {
  return list(dir, false, data, read, max);
}

std::vector<DirEntry> HostFiles::listDirectories(const std::string& dir) { return list(dir, true); }

// Hidden entries are not seen, as in a listing: a subdirectory holding one cannot be removed,
// and the call reports false. A directory that cannot be read is a failure, unless it does not
// exist and so holds nothing.
HostResult HostFiles::removeTree(const std::string& dir) {
  std::vector<Entry> entries;
  if (!readEntries(*sys_, dir, false, entries))
    return errno == ENOENT ? HostResult() : HostResult::failure(errno);
  for (const Entry& entry : entries) {
    if (isHidden(entry.name)) continue;
    std::string path = joinPath(dir, entry.name);
    if (entry.type == EntryType::kDirectory) {
      if (HostResult inside = removeTree(path); !inside) return inside;
      if (sys_->rmdir(path.c_str()) != 0) return HostResult::failure(errno);
    } else if (sys_->unlink(path.c_str()) != 0) {
      return HostResult::failure(errno);
    }
  }
  return {};
}

}  // namespace oxbel::host

// The metadata sidecars beside the host's files.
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

// Sidecar record: load, exec, attributes, 4 bytes each, little-endian.
constexpr size_t kSidecarSize = 12;

}  // namespace

// A link is looked at (lstat) before it is followed, so that an ordinary file costs no more.
bool HostFiles::readFileInfo(const std::string& path, const std::string& sidecarPath,
                             FileInfo& info) {
  info = FileInfo{kUnknown, kUnknown, 0, 0};
  struct stat st;
  if (sys_->lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode) && (!isServed(path) || sys_->stat(path.c_str(), &st) != 0)) return false;
  // A directory has no length of its own, as on DOS; a file too large for 32 bits must not
  // pass for a small one.
  if (S_ISDIR(st.st_mode))
    info.length = 0;
  else
    info.length = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(st.st_size);

  // A sidecar shorter than its record counts as absent, and so does one that is a link out of
  // the served trees. The open does not wait for the other end of a FIFO.
  constexpr int kSidecarFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  int sidecar = sys_->open(sidecarPath.c_str(), kSidecarFlags | O_NOFOLLOW, 0);
  if (sidecar < 0 && errno == ELOOP && isServed(sidecarPath))
    sidecar = sys_->open(sidecarPath.c_str(), kSidecarFlags, 0);
  // A sidecar that is there but cannot be read, or is no regular file, leaves the metadata
  // unknown, not absent: the file cannot be found then, so that no request passes made-up
  // addresses on as its own.
  if (sidecar < 0 && errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG &&
      errno != EACCES && errno != ELOOP)
    return false;
  if (sidecar >= 0) {
    struct stat sidecarStat;
    if (sys_->fstat(sidecar, &sidecarStat) != 0 || !S_ISREG(sidecarStat.st_mode)) {
      sys_->close(sidecar);
      return false;
    }
    uint8_t record[kSidecarSize];
    size_t got = 0;
    bool failed = false;
    while (got < kSidecarSize) {
      ssize_t n = sys_->read(sidecar, record + got, kSidecarSize - got);
      if (n < 0 && errno == EINTR) continue;
      failed = n < 0;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (failed) {
      sys_->close(sidecar);
      return false;
    }
    if (got == kSidecarSize) {
      info.load = getWord(record);
      info.exec = getWord(record + 4);
      info.attributes = getWord(record + 8);
    }
    sys_->close(sidecar);
  }
  return true;
}

// The sidecar is path + ".lea"; when that is absent, one spelt in another letter case serves,
// as it would on a host that ignores case.
std::string HostFiles::sidecarPathOf(const std::string& path) {
  std::string sidecar = path + kSidecarSuffix;
  std::string dir, name, actual;
  splitPath(sidecar, dir, name);
  return matchName(dir, name, actual) ? joinPath(dir, actual) : sidecar;
}

bool HostFiles::info(const std::string& path, FileInfo& info) {
  // The length and the sidecar of one version of the file, not of two saves.
  HostFileHold reading = hold(path, FileHold::kReading);
  return readFileInfo(path, sidecarPathOf(path), info);
}

HostResult HostFiles::setInfo(const std::string& path, const FileInfo& info) {
  HostFileHold changing = hold(path, FileHold::kChanging);
  uint8_t record[kSidecarSize];
  putWord(record, info.load);
  putWord(record + 4, info.exec);
  putWord(record + 8, info.attributes);
  return replace(sidecarPathOf(path), record, kSidecarSize);
}

bool HostFiles::canHoldMetadata(const std::string& path) {
  std::string dir, name;
  splitPath(path, dir, name);
  return static_cast<long>(name.size() + kSidecarSuffixLength) <= nameMaxOf(*sys_, dir);
}

}  // namespace oxbel::host

/*
 * Lists directories and resolves host paths, each system call going through the SystemCalls passed
 * in. Nothing is kept between calls. A listing makes an extra status call only where the directory
 * entry does not settle the type. The containment test compares text alone, so its paths must
 * already be canonical, as resolvedPath makes them.
 */
#include "host/HostPaths.h"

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
#include "host/SystemCalls.h"

namespace oxbel::host {

bool readEntries(SystemCalls& sys, const std::string& dir, bool follow,
                 std::vector<Entry>& entries) {
  DIR* handle = sys.opendir(dir.c_str());
  if (handle == nullptr) return false;
  for (;;) {
    // The end of the directory and a failure to read it both give null; only errno tells.
    errno = 0;
    dirent* d = sys.readdir(handle);
    if (d == nullptr) {
      // closedir may change errno, so the value is put back for the caller. Entries read before a
      // failure stay in the vector.
      int error = errno;
      sys.closedir(handle);
      errno = error;
      return error == 0;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    EntryType type = EntryType::kOther;
    unsigned char dtype = d->d_type;
    // Without follow a link needs no call and stays kOther; with it, a dangling link fails stat
    // and stays kOther too.
    if (dtype == DT_UNKNOWN || (follow && dtype == DT_LNK)) {
      struct stat st;
      std::string path = joinPath(dir, name);
      int result = follow ? sys.stat(path.c_str(), &st) : sys.lstat(path.c_str(), &st);
      if (result == 0) {
        if (S_ISDIR(st.st_mode))
          type = EntryType::kDirectory;
        else if (S_ISREG(st.st_mode))
          type = EntryType::kRegular;
      }
    } else if (dtype == DT_DIR) {
      type = EntryType::kDirectory;
    } else if (dtype == DT_REG) {
      type = EntryType::kRegular;
    }
    entries.push_back({name, type});
  }
}

long nameMaxOf(SystemCalls& sys, const std::string& dir) {
  long max = sys.pathconf(dir.c_str(), _PC_NAME_MAX);
  return max > 0 ? max : NAME_MAX;
}

std::string resolvedPath(SystemCalls& sys, const std::string& path) {
  char resolved[PATH_MAX];
  return sys.realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool isInside(const std::string& path, const std::string& root) {
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  // With root /a/b, the path /a/bc shares the prefix but has c next, so it is outside. The root /
  // ends in the separator itself and needs its own case.
  return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

}  // namespace oxbel::host

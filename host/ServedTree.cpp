// Which links of the served trees are followed, for reading and for writing.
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

// A link made by an archive or another person's tree may point anywhere; only what it reaches
// inside the served trees is served. A link is never followed for writing: a write replaces the
// link itself (rename over it) and a delete removes the link. A path outside the served trees
// (a disc image the operator names) is the operator's choice.
bool HostFiles::isServed(const std::string& path) {
  if (!isInside(path, volumesPath_) && !isInside(path, quickyPath_)) return true;
  struct stat st;
  if (sys_->lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  std::string target = resolvedPath(*sys_, path);
  if (target.empty()) return false;
  std::string dir, name, volume;
  splitPath(path, dir, name);
  splitPath(dir, volume, name);
  for (const std::string* root :
       {&volumesPath_, &quickyPath_, &std::as_const(volume), &std::as_const(dir)})
    if (isInside(target, resolvedPath(*sys_, *root))) return true;
  return false;
}

std::string HostFiles::writeTarget(const std::string& path) {
  struct stat st;
  if (sys_->lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !isServed(path)) return path;
  std::string target = resolvedPath(*sys_, path);
  return target.empty() ? path : target;
}

}  // namespace oxbel::host

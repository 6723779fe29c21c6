#include "tool/Output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "common/HostTypes.h"
#include "host/HostFiles.h"

namespace oxbel::volume::output {

namespace {

// Writes all of data; 0, or the errno of the failure.
int writeAll(SystemCalls& sys, int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = sys.write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The host's own atomic replacement: the new content in a file without a name (or with a
// temporary one where the file system cannot make such a file) that takes the target's name
// only once whole and on the disc, so that a kill leaves nothing behind but, at most, a
// temporary that the next write into the folder removes.
int replaceRegularFile(host::HostFiles& files, const std::string& path,
                       const std::vector<uint8_t>& data, const struct stat* old) {
  const std::filesystem::path target(path);
  files.removeStaleTemporaries(target.has_parent_path() ? target.parent_path().string() : ".");
  const HostResult replaced =
      files.replace(path, data.data(), static_cast<uint32_t>(data.size()), nullptr,
                    old != nullptr ? static_cast<int>(old->st_mode & 07777) : -1);
  return replaced ? 0 : replaced.code();
}

}  // namespace

int write(const std::string& path, const std::vector<uint8_t>& data, SystemCalls& calls) {
  if (path == "-") {
    std::fflush(stdout);
    return writeAll(calls, STDOUT_FILENO, data);
  }
  static const std::string kNoServedTree;
  host::SharedFiles shared;
  shared.watchDirectories = false;
  host::HostFiles files(shared, kNoServedTree, kNoServedTree);
  files.useSystemCalls(calls);
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (calls.lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      return replaceRegularFile(files, at, data, nullptr);
    }
    if (S_ISREG(st.st_mode)) return replaceRegularFile(files, at, data, &st);
    if (!S_ISLNK(st.st_mode)) break;
    if (links == 40) return ELOOP;
    std::vector<char> target(static_cast<size_t>(PATH_MAX) + 1);
    ssize_t n = calls.readlink(at.c_str(), target.data(), target.size() - 1);
    if (n < 0) return errno;
    const std::string next(target.data(), static_cast<size_t>(n));
    const std::filesystem::path from(at);
    at = (!next.empty() && next[0] == '/') || !from.has_parent_path()
             ? next
             : (from.parent_path() / next).string();
  }
  int fd = calls.open(at.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = writeAll(calls, fd, data);
  if (calls.close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace oxbel::volume::output

// A file's content replaced whole, so that the host holds the old or the new one.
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

// Temporaries begin with "." so that no listing shows them.
const char kTemporaryPrefix[] = ".oxbel-tmp-";

constexpr size_t kCopyPiece = 65536;

bool startsWith(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// Writes all n bytes; 0, or the errno of the failure.
int writeAll(SystemCalls& sys, int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t written = sys.write(fd, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    n -= static_cast<size_t>(written);
  }
  return 0;
}

int writeContent(SystemCalls& sys, int fd, const uint8_t* data, uint32_t length,
                 std::FILE* source) {
  if (source != nullptr) {
    std::vector<uint8_t> piece(kCopyPiece);
    for (;;) {
      size_t n = std::fread(piece.data(), 1, piece.size(), source);
      if (n > 0)
        if (int error = writeAll(sys, fd, piece.data(), n)) return error;
      if (n < piece.size()) return std::ferror(source) ? EIO : 0;
    }
  }
  if (data != nullptr) return writeAll(sys, fd, data, length);
  const std::vector<uint8_t> zeros(kCopyPiece < length ? kCopyPiece : length);
  while (length > 0) {
    size_t n = length < zeros.size() ? length : zeros.size();
    if (int error = writeAll(sys, fd, zeros.data(), n)) return error;
    length -= static_cast<uint32_t>(n);
  }
  return 0;
}

}  // namespace

// The new content goes to a file beside the target that has no name, or only a temporary one,
// reaches the disc, and only then takes the target's name (linked to it when the target is new,
// renamed over it otherwise): the host holds the old file or the new one, whole, whenever the
// process or the machine stops. A file without a name that the process leaves behind is freed by
// the file system; a named temporary is removed by removeStaleTemporaries.
HostResult HostFiles::replace(const std::string& path, const uint8_t* data, uint32_t length,
                              std::FILE* source, int mode) {
  std::string dir, name;
  splitPath(path, dir, name);
  if (name.empty()) return HostResult::failure(EISDIR);
  std::shared_lock replacing(shared_->temporaries);
  // The temporary's name has its own length, so only the target's name tells whether the host
  // can hold it.
  if (static_cast<long>(name.size()) > nameMaxOf(*sys_, dir))
    return HostResult::failure(ENAMETOOLONG);
  if (mode == kKeepMode) {
    struct stat old;
    mode = sys_->stat(path.c_str(), &old) == 0 ? static_cast<int>(old.st_mode & 07777) : -1;
  }

  // An open file can be given a name only through /proc.
  if (unnamedFiles_ < 0) unnamedFiles_ = sys_->access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  bool tried = false;
  HostResult result;
  if (unnamedFiles_ == 1)
    result = replaceThroughUnnamedFile(dir, path, data, length, source, mode, tried);
  if (!tried) result = replaceThroughTemporary(dir, path, data, length, source, mode);
  if (!result) return result;

  // Makes the new name itself durable; the replacement has already happened either way.
  if (deferredSync_) {
    deferredDir_ = dir;
    return {};
  }
  int dirFd = sys_->open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dirFd >= 0) {
    sys_->fsync(dirFd);
    sys_->close(dirFd);
  }
  return {};
}

HostResult HostFiles::replaceThroughUnnamedFile(const std::string& dir, const std::string& path,
                                                const uint8_t* data, uint32_t length,
                                                std::FILE* source, int mode, bool& tried) {
  int fd = sys_->open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    tried = errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL;
    return tried ? HostResult::failure(errno) : HostResult();
  }
  tried = true;
  int error = 0;
  if (mode >= 0 && sys_->fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
  if (error == 0) error = writeContent(*sys_, fd, data, length, source);
  if (error == 0 && !deferredSync_ && sys_->fsync(fd) != 0) error = errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::string named;  // the name the file has been given
  if (error == 0) {
    if (sys_->linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
      named = path;
    else if (errno != EEXIST)
      error = errno;
  }
  // The target exists: the file takes a temporary name and is then renamed over it.
  for (int attempt = 0; error == 0 && named.empty(); ++attempt) {
    std::string temporary = joinPath(dir, std::string(kTemporaryPrefix) + std::to_string(getpid()) +
                                              "-" + std::to_string(++temporaryCount_));
    if (sys_->linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
      named = temporary;
    else if (errno != EEXIST || attempt == 100)
      error = errno;
  }
  if (sys_->close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && named != path && sys_->rename(named.c_str(), path.c_str()) != 0) error = errno;
  // A name given to a file that did not end whole goes again: a new target was made by this
  // call, and a temporary never replaced anything.
  if (error != 0) {
    if (!named.empty()) sys_->unlink(named.c_str());
    return HostResult::failure(error);
  }
  return {};
}

HostResult HostFiles::replaceThroughTemporary(const std::string& dir, const std::string& path,
                                              const uint8_t* data, uint32_t length,
                                              std::FILE* source, int mode) {
  std::string temporary = joinPath(dir, std::string(kTemporaryPrefix) + "XXXXXX");
  int fd = sys_->mkstemp(temporary.data());
  if (fd < 0) return HostResult::failure(errno);

  // mkstemp makes the file private; give it the permissions asked for, or those a newly
  // created file would have.
  mode_t mask = umask(0);
  umask(mask);
  int error = 0;
  if (sys_->fchmod(fd, mode >= 0 ? static_cast<mode_t>(mode) : 0666 & ~mask) != 0) error = errno;
  if (error == 0) error = writeContent(*sys_, fd, data, length, source);
  if (error == 0 && !deferredSync_ && sys_->fsync(fd) != 0) error = errno;
  if (sys_->close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && sys_->rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    sys_->unlink(temporary.c_str());
    return HostResult::failure(error);
  }
  return {};
}

// A named temporary of an unnamed file carries its process's id ("PID-N"), and one of another
// process still running may be a replacement under way there (another server, the volume
// tool). One of this process is not (the replacements here are held off meanwhile), nor one
// without an id.
void HostFiles::removeStaleTemporaries(const std::string& dir) {
  std::vector<Entry> entries;
  std::unique_lock removing(shared_->temporaries);
  if (!readEntries(*sys_, dir, false, entries)) return;
  const size_t prefixLength = sizeof kTemporaryPrefix - 1;
  for (const Entry& entry : entries) {
    if (entry.type != EntryType::kRegular || !startsWith(entry.name, kTemporaryPrefix)) continue;
    const size_t dash = entry.name.find('-', prefixLength);
    if (dash != std::string::npos && dash > prefixLength) {
      const std::string id = entry.name.substr(prefixLength, dash - prefixLength);
      if (id.find_first_not_of("0123456789") == std::string::npos && id.size() < 10) {
        const auto pid = static_cast<pid_t>(std::stol(id));
        if (pid != getpid() && (kill(pid, 0) == 0 || errno == EPERM)) continue;
      }
    }
    sys_->unlink(joinPath(dir, entry.name).c_str());
  }
}

}  // namespace oxbel::host

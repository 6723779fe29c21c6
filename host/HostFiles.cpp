// The host's files and directories through the POSIX calls.
#include "host/HostFiles.h"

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
#include "host/HostPaths.h"
#include "host/SystemCalls.h"

namespace oxbel::host {

namespace {

// Removes a file or an empty directory, whatever its permission bits, as std::remove does.
int removePath(SystemCalls& sys, const std::string& path) {
  if (sys.unlink(path.c_str()) == 0) return 0;
  return errno == EISDIR ? sys.rmdir(path.c_str()) : -1;
}

}  // namespace

HostFiles::HostFiles(SharedFiles& shared, const std::string& volumesPath,
                     const std::string& quickyPath)
    : shared_(&shared),
      volumesPath_(volumesPath),
      quickyPath_(quickyPath),
      sys_(&realSystemCalls()) {
  // A write beyond the file-size limit then fails with EFBIG, which replace reports,
  // instead of ending the process with the old file half replaced.
  std::signal(SIGXFSZ, SIG_IGN);
}

HostFiles::~HostFiles() = default;

HostFileKey HostFiles::keyOf(const std::string& dir, const std::string& name) {
  struct stat st;
  if (sys_->stat(dir.c_str(), &st) != 0) return HostFileKey{0, 0, joinPath(dir, name)};
  return HostFileKey{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), name};
}

// A server alone holds nothing: no other reads or changes the volumes, and its requests are
// served one at a time.
bool HostFiles::holdsFiles() { return shared_->users.load(std::memory_order_relaxed) > 1; }

// Other links first, then other processes, always in this order.
HostFileHold HostFiles::hold(const std::string& path, FileHold kind) {
  std::string dir, name;
  splitPath(path, dir, name);
  HostFileHold held;
  if (holdsFiles()) held = shared_->holds.hold(keyOf(dir, name), kind, heldFiles_);
  held.keep(locks_.lock(dir, name, kind));
  return held;
}

// Nothing is opened that would wait: a FIFO without a writer, or without a reader for writing,
// would hold the request up, and its link with it. So only a regular file is opened, without
// waiting, and anything else (a directory too, which Linux opens for reading) is refused once
// open. A link that is not served is not there to read, and no link is followed for writing
// (ELOOP).
HostResult HostFiles::open(const std::string& path, const char* mode, std::FILE*& file) {
  file = nullptr;
  const bool writing = mode[0] == 'w';
  int fd = -1;
  struct stat st;
  if (HostResult opened = openRegular(path, writing, fd, st); !opened) return opened;
  file = fdopen(fd, writing ? "wb" : "rb");
  if (file == nullptr) {
    const int error = errno;
    sys_->close(fd);
    return HostResult::failure(error);
  }
  return {};
}

HostResult HostFiles::openRegular(const std::string& path, bool writing, int& fd, struct stat& st) {
  if (writing) {
    fd = sys_->open(path.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  } else {
    fd = sys_->open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0 && errno == ELOOP) {
      if (!isServed(path)) return HostResult::failure(ENOENT);
      fd = sys_->open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    }
  }
  if (fd < 0) return HostResult::failure(errno);
  // A file opened for writing that cannot be examined is kept as the open left it: the open
  // may have made or emptied it, and refusing it would leave it behind half-made.
  int error = 0;
  if (sys_->fstat(fd, &st) != 0) {
    if (!writing) error = errno;
    st = {};
    st.st_mode = S_IFREG;
  } else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  else if (!S_ISREG(st.st_mode))
    error = kNotRegularFile;
  if (error != 0) {
    sys_->close(fd);
    fd = -1;
    return HostResult::failure(error);
  }
  return {};
}

// A file or an empty directory is removed whatever its permission bits.
HostResult HostFiles::remove(const std::string& path) {
  HostFileHold changing = hold(path, FileHold::kChanging);
  if (removePath(*sys_, path) != 0) return HostResult::failure(errno);
  if (removePath(*sys_, sidecarPathOf(path)) != 0 && errno != ENOENT)
    return HostResult::failure(errno);
  return {};
}

// rename replaces an existing target; callers that must not overwrite check first. A file
// without a sidecar must not take over metadata that a sidecar of the new name still holds. When
// the sidecar cannot follow, the file is renamed back.
HostResult HostFiles::rename(const std::string& oldPath, const std::string& newPath) {
  // Both files, in key order against other links and in the order of their locks against
  // other processes, so that two renames between the same two names cannot wait for each
  // other; the second hold is empty when both names reach one file.
  HostFileHold first, second;
  std::string dirs[2], names[2];
  splitPath(oldPath, dirs[0], names[0]);
  splitPath(newPath, dirs[1], names[1]);
  HostFileKey keys[2] = {keyOf(dirs[0], names[0]), keyOf(dirs[1], names[1])};
  if (holdsFiles()) {
    const bool swapped = keys[1] < keys[0];
    first = shared_->holds.hold(keys[swapped ? 1 : 0], FileHold::kChanging, heldFiles_);
    second = shared_->holds.hold(keys[swapped ? 0 : 1], FileHold::kChanging, heldFiles_);
  }
  auto lockOrder = [&](int i) {
    return std::tuple(FileLocks::placeOf(keys[i].device, keys[i].inode, names[i]), dirs[i]);
  };
  const int lockedFirst = lockOrder(1) < lockOrder(0) ? 1 : 0;
  first.keep(locks_.lock(dirs[lockedFirst], names[lockedFirst], FileHold::kChanging));
  second.keep(locks_.lock(dirs[1 - lockedFirst], names[1 - lockedFirst], FileHold::kChanging));
  std::string oldSidecar = sidecarPathOf(oldPath);
  if (sys_->rename(oldPath.c_str(), newPath.c_str()) != 0) return HostResult::failure(errno);
  int error = 0;
  if (sys_->rename(oldSidecar.c_str(), (newPath + kSidecarSuffix).c_str()) != 0) {
    error = errno;
    if (error == ENOENT)
      error = removePath(*sys_, sidecarPathOf(newPath)) != 0 && errno != ENOENT ? errno : 0;
  }
  if (error == 0) return {};
  // The file goes back to its old name and keeps its metadata, rather than live on without it.
  sys_->rename(newPath.c_str(), oldPath.c_str());
  return HostResult::failure(error);
}

HostResult HostFiles::makeDirectory(const std::string& path) {
  if (sys_->mkdir(path.c_str(), 0777) != 0) return HostResult::failure(errno);
  return {};
}

// Of several entries that differ from name only in case, the first in byte order is taken, so
// that the choice does not depend on the order of the directory. The index answers without
// reading the directory again.
bool HostFiles::matchName(const std::string& dir, const std::string& name, std::string& actual) {
  return names_.matchIgnoringCase(*sys_, dir, name, actual, shared_->watchDirectories);
}

void HostFiles::setDeferredSync(bool deferred) {
  if (deferredSync_ && !deferred && !deferredDir_.empty()) {
    // One sync of the file system that holds what was written meanwhile.
    int fd = sys_->open(deferredDir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
      sys_->syncfs(fd);
      sys_->close(fd);
    }
  }
  deferredSync_ = deferred;
  deferredDir_.clear();
}

bool HostFiles::stamp(const std::string& path, FileStamp& stamp) {
  struct stat st;
  if (sys_->stat(path.c_str(), &st) != 0) return false;
  stamp.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

// The file's length when opened is only a first guess at the size: the bytes end where the
// file does.
HostResult HostFiles::readWhole(const std::string& path, std::vector<uint8_t>& bytes,
                                uint32_t max) {
  int fd = -1;
  struct stat st;
  if (HostResult opened = openRegular(path, false, fd, st); !opened) return opened;
  const size_t guess = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  const size_t limit = static_cast<size_t>(max) + 1;  // one byte more tells a file too long
  // One byte more than the guess, so that a file of that length ends within the first reads.
  bytes.resize(std::min(guess + 1, limit));
  size_t got = 0;
  int error = 0;
  for (;;) {
    const ssize_t n = sys_->read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got < bytes.size()) continue;
    if (got == limit) {
      error = EFBIG;
      break;
    }
    bytes.resize(std::min(std::max<size_t>(2 * bytes.size(), 4096), limit));
  }
  sys_->close(fd);
  bytes.resize(got);
  if (error != 0) return HostResult::failure(error);
  return {};
}

std::string HostFiles::identityOf(const std::string& path) {
  std::string dir, name;
  splitPath(path, dir, name);
  const HostFileKey key = keyOf(dir, name);
  if (key.device == 0 && key.inode == 0) return key.name;
  return std::to_string(key.device) + ":" + std::to_string(key.inode) + "/" + key.name;
}

}  // namespace oxbel::host

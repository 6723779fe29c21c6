#include "host/FileLocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/FileHolds.h"

namespace oxbel::host {

namespace {

bool overlaps(off_t start, off_t length, off_t otherStart, off_t otherLength) {
  const bool beforeOther = length != 0 && start + length <= otherStart;
  const bool afterOther = otherLength != 0 && otherStart + otherLength <= start;
  return !beforeOther && !afterOther;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      fd_(std::exchange(other.fd_, -1)),
      id_(other.id_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
    id_ = other.id_;
  }
  return *this;
}

// Closing the lock file's only descriptor gives its lock up.
void FileLock::release() {
  if (owner_ == nullptr) return;
  owner_->sys_->close(fd_);
  owner_->drop(id_);
  owner_ = nullptr;
  fd_ = -1;
}

// A hash of the name's letters folded to lower case (FNV-1a), the same in every process and
// build, so that every spelling of a name comes to one range; 1 past 40 bits, so that no range
// starts at 0.
off_t FileLocks::rangeOf(const std::string& name) {
  uint64_t hash = 14695981039346656037u;
  for (char c : name) {
    const char folded = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    hash = (hash ^ static_cast<uint8_t>(folded)) * 1099511628211u;
  }
  return static_cast<off_t>(hash >> 24) + 1;
}

FileLock FileLocks::lock(const std::string& dir, const std::string& name, FileHold kind) {
  return take(dir, rangeOf(name), 1, kind);
}

FileLock FileLocks::lockAll(const std::string& dir, FileHold kind) { return take(dir, 0, 0, kind); }

// Every user may lock a lock file (it is made so, whoever's umask made it): a server and the
// tool run by another user hold the same files. Nothing is read from it or written to it, and
// no link is followed to it.
int FileLocks::openLockFile(const std::string& dir) {
  static const std::string lockDirectory =
      realSystemCalls().access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock" : "/tmp";
  struct stat st;
  if (sys_->stat(dir.c_str(), &st) != 0) return -1;
  const std::string path = lockDirectory + "/oxbel-" + std::to_string(st.st_dev) + "-" +
                           std::to_string(st.st_ino) + ".lock";
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = sys_->open(path.c_str(), kFlags, 0);
  if (fd < 0 && errno == ENOENT) {
    fd = sys_->open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) sys_->fchmod(fd, 0666);
    if (fd < 0 && errno == EEXIST) fd = sys_->open(path.c_str(), kFlags, 0);
  }
  return fd;
}

FileLock FileLocks::take(const std::string& dir, off_t start, off_t length, FileHold kind) {
  const bool changing = kind == FileHold::kChanging;
  const int fd = openLockFile(dir);
  if (fd < 0) return {};
  struct stat st;
  if (sys_->fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    sys_->close(fd);
    return {};
  }
  // A lock of this one's own is not taken again: on another descriptor it would wait for
  // itself.
  if (std::any_of(held_.begin(), held_.end(), [&](const Held& held) {
        return held.device == st.st_dev && held.inode == st.st_ino &&
               overlaps(start, length, held.start, held.length);
      })) {
    sys_->close(fd);
    return {};
  }
  struct flock range {};
  range.l_type = changing ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  while (sys_->fcntl(fd, F_OFD_SETLKW, &range) != 0) {
    if (errno == EINTR) continue;
    sys_->close(fd);
    return {};
  }
  FileLock lock;
  lock.owner_ = this;
  lock.fd_ = fd;
  lock.id_ = ++nextId_;
  held_.push_back(Held{lock.id_, st.st_dev, st.st_ino, start, length});
  return lock;
}

void FileLocks::drop(uint64_t id) {
  std::erase_if(held_, [id](const Held& held) { return held.id == id; });
}

}  // namespace oxbel::host

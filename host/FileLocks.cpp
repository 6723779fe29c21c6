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
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

void FileLock::release() {
  if (owner_ == nullptr) return;
  owner_->drop(id_);
  owner_ = nullptr;
}

FileLocks::~FileLocks() {
  for (const LockFile& file : files_) sys_->close(file.fd);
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
// no link is followed to it. The directory is looked at every time, as another may have taken
// its path since.
int FileLocks::lockFileOf(const std::string& dir) {
  static const std::string lockDirectory =
      realSystemCalls().access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock" : "/tmp";
  struct stat st;
  if (sys_->stat(dir.c_str(), &st) != 0) return -1;
  for (const LockFile& file : files_)
    if (file.device == st.st_dev && file.inode == st.st_ino) return file.fd;
  // The lock files of directories no longer worked in are closed while none is held.
  if (files_.size() >= 32 && held_.empty()) {
    for (const LockFile& file : files_) sys_->close(file.fd);
    files_.clear();
  }
  const std::string path = lockDirectory + "/oxbel-" + std::to_string(st.st_dev) + "-" +
                           std::to_string(st.st_ino) + ".lock";
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = sys_->open(path.c_str(), kFlags, 0);
  if (fd < 0 && errno == ENOENT) {
    fd = sys_->open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) sys_->fchmod(fd, 0666);
    if (fd < 0 && errno == EEXIST) fd = sys_->open(path.c_str(), kFlags, 0);
  }
  if (fd < 0) return -1;
  struct stat lockStat;
  if (sys_->fstat(fd, &lockStat) != 0 || !S_ISREG(lockStat.st_mode)) {
    sys_->close(fd);
    return -1;
  }
  files_.push_back(LockFile{st.st_dev, st.st_ino, fd});
  return fd;
}

FileLock FileLocks::take(const std::string& dir, off_t start, off_t length, FileHold kind) {
  const int fd = lockFileOf(dir);
  if (fd < 0) return {};
  // A lock of this one's own is not taken again: it would change the one held, and giving
  // either up would give up both.
  if (std::any_of(held_.begin(), held_.end(), [&](const Held& held) {
        return held.fd == fd && overlaps(start, length, held.start, held.length);
      }))
    return {};
  struct flock range {};
  range.l_type = kind == FileHold::kChanging ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  while (sys_->fcntl(fd, F_OFD_SETLKW, &range) != 0)
    if (errno != EINTR) return {};
  FileLock lock;
  lock.owner_ = this;
  lock.id_ = ++nextId_;
  held_.push_back(Held{lock.id_, fd, start, length});
  return lock;
}

void FileLocks::drop(uint64_t id) {
  auto held = std::find_if(held_.begin(), held_.end(), [id](const Held& h) { return h.id == id; });
  if (held == held_.end()) return;
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = held->start;
  range.l_len = held->length;
  sys_->fcntl(held->fd, F_OFD_SETLK, &range);
  held_.erase(held);
}

}  // namespace oxbel::host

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

// A directory's window is 2^24 bytes wide; its first byte stands for no file, so that a file's
// range never starts a window.
constexpr int kWindowBits = 24;

// A hash (FNV-1a), the same in every process and build; a name's letters are folded to lower
// case, so that every spelling of a name comes to one range.
uint64_t hashOf(const std::string& bytes, bool folded) {
  uint64_t hash = 14695981039346656037u;
  for (char c : bytes) {
    if (folded && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211u;
  }
  return hash;
}

off_t windowOf(uint64_t inode) {
  // 38 bits of window number keep every range within a signed 64-bit offset.
  const uint64_t window = hashOf(std::to_string(inode), false) >> (64 - 38);
  return static_cast<off_t>(window << kWindowBits);
}

bool overlaps(off_t start, off_t length, off_t otherStart, off_t otherLength) {
  return start < otherStart + otherLength && otherStart < start + length;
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

std::pair<uint64_t, off_t> FileLocks::placeOf(uint64_t device, uint64_t inode,
                                              const std::string& name) {
  const auto inWindow =
      static_cast<off_t>(1 + hashOf(name, true) % ((uint64_t{1} << kWindowBits) - 1));
  return {device, windowOf(inode) + inWindow};
}

FileLock FileLocks::lock(const std::string& dir, const std::string& name, FileHold kind) {
  return take(dir, &name, kind);
}

FileLock FileLocks::lockAll(const std::string& dir, FileHold kind) {
  return take(dir, nullptr, kind);
}

// Every user may lock a lock file (it is made so, whoever's umask made it): a server and the
// tool run by another user hold the same files. Nothing is read from it or written to it, and
// no link is followed to it.
int FileLocks::lockFileOf(dev_t device) {
  static const std::string lockDirectory =
      realSystemCalls().access("/run/lock", W_OK | X_OK) == 0 ? "/run/lock" : "/tmp";
  for (const LockFile& file : files_)
    if (file.device == device) return file.fd;
  const std::string path = lockDirectory + "/oxbel-" + std::to_string(device) + ".lock";
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = sys_->open(path.c_str(), kFlags, 0);
  if (fd < 0 && errno == ENOENT) {
    fd = sys_->open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) sys_->fchmod(fd, 0666);
    if (fd < 0 && errno == EEXIST) fd = sys_->open(path.c_str(), kFlags, 0);
  }
  if (fd < 0) return -1;
  struct stat st;
  if (sys_->fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    sys_->close(fd);
    return -1;
  }
  files_.push_back(LockFile{device, fd});
  return fd;
}

// The directory is looked at every time, as another may have taken its path since.
FileLock FileLocks::take(const std::string& dir, const std::string* name, FileHold kind) {
  struct stat st;
  if (sys_->stat(dir.c_str(), &st) != 0) return {};
  const int fd = lockFileOf(st.st_dev);
  if (fd < 0) return {};
  const auto inode = static_cast<uint64_t>(st.st_ino);
  const off_t start = name != nullptr ? placeOf(st.st_dev, inode, *name).second : windowOf(inode);
  const off_t length = name != nullptr ? 1 : off_t{1} << kWindowBits;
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

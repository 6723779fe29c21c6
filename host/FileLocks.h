// Locks on host files that hold across processes: two servers, a server and the volume tool, or
// two links of one server. A file is replaced by renaming a new one over it, so no lock on the
// file itself would outlast a change. Instead each file system has one lock file, kept apart
// from the volumes in the system's lock directory (/run/lock, or /tmp where there is none) and
// named after the file system's device; each directory of it has a window of the lock file,
// which its inode chooses, and each file of the directory a range within the window, which its
// name (letter case ignored) chooses. So every process reaching a file by whatever path comes to
// the same range, and the lock files number no more than the file systems. The locks are
// open-file-description locks, which hold between threads of one process as between
// processes, and go when the process does.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/SystemCalls.h"

namespace oxbel {

enum class FileHold;

namespace host {

class FileLocks;

// One lock of FileLocks, given up when it goes or is released; an empty lock holds nothing.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { release(); }
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  void release();
  bool held() const { return owner_ != nullptr; }

 private:
  friend class FileLocks;
  FileLocks* owner_ = nullptr;
  uint64_t id_ = 0;
};

// The locks that one user of the host files (one link, or the tool) holds, on lock files it
// keeps open. Not for several threads at once.
class FileLocks {
 public:
  // calls must outlive this.
  explicit FileLocks(SystemCalls& calls = realSystemCalls()) : sys_(&calls) {}
  ~FileLocks();
  FileLocks(const FileLocks&) = delete;
  FileLocks& operator=(const FileLocks&) = delete;

  // Waits until the host file named name in dir is held as kind asks: read by any number at
  // once, or changed by one alone. A file this already holds is not held again (the lock is
  // empty), so that an operation holding a file may call others that hold it too. Without a
  // lock file that can be made or opened (a directory that cannot be examined, a lock directory
  // that cannot be written) the lock is empty too, and the operation goes on as it would alone.
  FileLock lock(const std::string& dir, const std::string& name, FileHold kind);
  // The same for every file of dir at once (a listing); empty while this holds one of them.
  FileLock lockAll(const std::string& dir, FileHold kind);
  // Where the lock of the file named name in the directory of device and inode lies, the same
  // in every process: locks of several files are taken in this order.
  static std::pair<uint64_t, off_t> placeOf(uint64_t device, uint64_t inode,
                                            const std::string& name);

 private:
  friend class FileLock;
  struct LockFile {
    dev_t device;
    int fd;
  };
  struct Held {
    uint64_t id;
    int fd;
    off_t start;
    off_t length;
  };
  FileLock take(const std::string& dir, const std::string* name, FileHold kind);
  // The lock file of the file system of device, opened once, or -1.
  int lockFileOf(dev_t device);
  void drop(uint64_t id);

  SystemCalls* sys_;
  std::vector<LockFile> files_;
  std::vector<Held> held_;
  uint64_t nextId_ = 0;
};

}  // namespace host
}  // namespace oxbel

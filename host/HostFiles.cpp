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
#include "host/SystemCalls.h"

namespace oxbel::host {

namespace {

const char kSidecarSuffix[] = ".lea";
constexpr size_t kSidecarSuffixLength = sizeof kSidecarSuffix - 1;
// Sidecar record: load, exec, attributes, 4 bytes each, little-endian.
constexpr size_t kSidecarSize = 12;
// Temporaries begin with "." so that no listing shows them.
const char kTemporaryPrefix[] = ".oxbel-tmp-";
constexpr size_t kCopyPiece = 65536;

// The canonical form of path, without symbolic links; empty when it cannot be resolved.
std::string resolvedPath(SystemCalls& sys, const std::string& path) {
  char resolved[PATH_MAX];
  return sys.realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool isInside(const std::string& path, const std::string& root) {
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

bool isHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Byte for byte: "X.LEA" is an ordinary file.
bool isSidecarName(const std::string& name) {
  return name.size() > kSidecarSuffixLength &&
         name.compare(name.size() - kSidecarSuffixLength, kSidecarSuffixLength, kSidecarSuffix) ==
             0;
}

bool startsWith(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// Splits a host path at its last separator; a bare name lives in the working directory.
void splitPath(const std::string& path, std::string& dir, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Removes a file or an empty directory, whatever its permission bits, as std::remove does.
int removePath(SystemCalls& sys, const std::string& path) {
  if (sys.unlink(path.c_str()) == 0) return 0;
  return errno == EISDIR ? sys.rmdir(path.c_str()) : -1;
}

enum class EntryType { kDirectory, kRegular, kOther };

struct Entry {
  std::string name;
  EntryType type;
};

// The entries of dir except "." and "..", in the host's order. follow decides whether a
// symbolic link counts as what it points to (for listings) or as a plain file (for deletion,
// so that removing a tree never reaches through a link into another one). False when dir
// cannot be read, also part of the way: a listing is whole or none.
bool readEntries(SystemCalls& sys, const std::string& dir, bool follow,
                 std::vector<Entry>& entries) {
  DIR* handle = sys.opendir(dir.c_str());
  if (handle == nullptr) return false;
  for (;;) {
    // The end of the directory and a failure to read it both give null; only errno tells.
    errno = 0;
    dirent* d = sys.readdir(handle);
    if (d == nullptr) {
      int error = errno;
      sys.closedir(handle);
      errno = error;
      return error == 0;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    EntryType type = EntryType::kOther;
    unsigned char dtype = d->d_type;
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

long nameMaxOf(SystemCalls& sys, const std::string& dir) {
  long max = sys.pathconf(dir.c_str(), _PC_NAME_MAX);
  return max > 0 ? max : NAME_MAX;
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

// Nothing is opened that would wait: a FIFO without a writer, or without a reader for writing,
// would hold the request up, and its link with it. So only a regular file is opened, without
// waiting, and anything else (a directory too, which Linux opens for reading) is refused once
// open. A link that is not served is not there to read, and no link is followed for writing
// (ELOOP).
HostResult HostFiles::open(const std::string& path, const char* mode, std::FILE*& file) {
  file = nullptr;
  const bool writing = mode[0] == 'w';
  int fd = -1;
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
  struct stat st;
  int error = 0;
  if (sys_->fstat(fd, &st) != 0) {
    if (!writing) error = errno;
  } else if (S_ISDIR(st.st_mode))
    error = EISDIR;
  else if (!S_ISREG(st.st_mode))
    error = kNotRegularFile;
  if (error == 0) {
    file = fdopen(fd, writing ? "wb" : "rb");
    if (file == nullptr) error = errno;
  }
  if (error != 0) {
    sys_->close(fd);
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

// The sidecars are looked up in the entries already read, so that a large directory is read
// once and not once per file.
std::vector<DirEntry> HostFiles::list(const std::string& dir, bool directories) {
  std::vector<DirEntry> listing;
  std::vector<Entry> entries;
  // Every file's data and sidecar of one version against other processes, with one lock.
  FileLock readingAll;
  if (!directories) readingAll = locks_.lockAll(dir, FileHold::kReading);
  if (!readEntries(*sys_, dir, true, entries)) return listing;
  // Each file is held while its information is read, under a key made from the directory's,
  // unless the lock of them all holds them against the other links too: a hold of a file here
  // after that lock could wait for a link that waits for the lock.
  const bool holding = holdsFiles() && !readingAll.held();
  HostFileKey key = holding ? keyOf(dir, "") : HostFileKey{};
  std::set<std::string> names;
  std::map<std::string, std::string> byLowerName;  // the first in byte order of each spelling
  if (!directories)
    for (const Entry& entry : entries) {
      names.insert(entry.name);
      auto [it, inserted] = byLowerName.emplace(foldedName(entry.name), entry.name);
      if (!inserted && entry.name < it->second) it->second = entry.name;
    }
  for (const Entry& entry : entries) {
    if (isHidden(entry.name)) continue;
    if (entry.type == EntryType::kDirectory && directories) {
      listing.push_back(DirEntry{entry.name, FileInfo{0, 0, 0, 0}, ""});
    } else if (entry.type == EntryType::kRegular && !directories && !isSidecarName(entry.name)) {
      std::string sidecar = entry.name + kSidecarSuffix;
      if (!names.contains(sidecar)) {
        auto match = byLowerName.find(foldedName(sidecar));
        if (match != byLowerName.end()) sidecar = match->second;
      }
      DirEntry listed{entry.name, FileInfo{}, ""};
      const std::string path = joinPath(dir, entry.name);
      HostFileHold reading;
      if (holding) {
        key.name = key.device == 0 && key.inode == 0 ? path : entry.name;
        reading = shared_->holds.hold(key, FileHold::kReading, heldFiles_);
      }
      const bool found = readFileInfo(path, joinPath(dir, sidecar), listed.info);
      reading.release();
      if (found) listing.push_back(std::move(listed));
    }
  }
  return listing;
}

std::vector<DirEntry> HostFiles::listFiles(const std::string& dir) { return list(dir, false); }

std::vector<DirEntry> HostFiles::listDirectories(const std::string& dir) { return list(dir, true); }

// Hidden entries are not seen, as in a listing: a subdirectory holding one cannot be removed,
// and the call reports false. A directory that cannot be read is a failure, unless it does not
// exist and so holds nothing.
HostResult HostFiles::removeTree(const std::string& dir) {
  std::vector<Entry> entries;
  if (!readEntries(*sys_, dir, false, entries))
    return errno == ENOENT ? HostResult() : HostResult::failure(errno);
  for (const Entry& entry : entries) {
    if (isHidden(entry.name)) continue;
    std::string path = joinPath(dir, entry.name);
    if (entry.type == EntryType::kDirectory) {
      if (HostResult inside = removeTree(path); !inside) return inside;
      if (sys_->rmdir(path.c_str()) != 0) return HostResult::failure(errno);
    } else if (sys_->unlink(path.c_str()) != 0) {
      return HostResult::failure(errno);
    }
  }
  return {};
}

// Of several entries that differ from name only in case, the first in byte order is taken, so
// that the choice does not depend on the order of the directory. The index answers without
// reading the directory again.
bool HostFiles::matchName(const std::string& dir, const std::string& name, std::string& actual) {
  return names_.matchIgnoringCase(*sys_, dir, name, actual);
}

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

bool HostFiles::canHoldMetadata(const std::string& path) {
  std::string dir, name;
  splitPath(path, dir, name);
  return static_cast<long>(name.size() + kSidecarSuffixLength) <= nameMaxOf(*sys_, dir);
}

// The stream's own length is only a first guess at the size: the bytes end where the stream
// does.
HostResult HostFiles::readWhole(const std::string& path, std::vector<uint8_t>& bytes,
                                uint32_t max) {
  std::FILE* file = nullptr;
  if (HostResult opened = open(path, "rb", file); !opened) return opened;
  struct stat st;
  const size_t guess =
      fstat(fileno(file), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  const size_t limit = static_cast<size_t>(max) + 1;  // one byte more tells a file too long
  // One byte more than the guess, so that a file of that length ends within the first read.
  bytes.resize(std::min(guess + 1, limit));
  size_t got = 0;
  int error = 0;
  for (;;) {
    got += std::fread(bytes.data() + got, 1, bytes.size() - got, file);
    if (got < bytes.size()) {
      // The reason of a failed read is the one the system gave fread.
      if (std::ferror(file) != 0) error = errno != 0 ? errno : EIO;
      break;
    }
    if (got == limit) {
      error = EFBIG;
      break;
    }
    bytes.resize(std::min(std::max<size_t>(2 * bytes.size(), 4096), limit));
  }
  std::fclose(file);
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

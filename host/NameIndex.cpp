#include "host/NameIndex.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/AsciiCase.h"

namespace oxbel {

namespace {

// The coarsest timestamp of the file systems the server may run on (FAT keeps two seconds).
constexpr time_t kStampGranularity = 2;
// More directories than a session uses (the volume's and its drives'); beyond, all are dropped
// and read again as they are used.
constexpr size_t kMaxDirectories = 64;
constexpr uint32_t kWatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when t is at least kStampGranularity before the moment since.
bool olderThanTick(const timespec& t, const timespec& since) {
  return t.tv_sec + kStampGranularity < since.tv_sec;
}

}  // namespace

std::string foldedName(const std::string& name) { return lowerAsciiString(name); }

bool NameIndex::Stamp::operator==(const Stamp& other) const {
  return device == other.device && inode == other.inode && sameTime(modified, other.modified) &&
         sameTime(changed, other.changed) && size == other.size && links == other.links;
}

NameIndex::~NameIndex() {
  // The calls a test supplied may be gone by now; closing the descriptor is no file operation.
  if (inotify_ >= 0) realSystemCalls().close(inotify_);
}

bool NameIndex::matchIgnoringCase(SystemCalls& sys, const std::string& dir, const std::string& name,
                                  std::string& actual, bool watch) {
  Directory* entry = current(sys, dir, watch);
  if (entry == nullptr || entry->names.contains(name)) return false;
  auto match = entry->byFolded.find(foldedName(name));
  if (match == entry->byFolded.end() || match->second.empty()) return false;
  actual = *match->second.begin();
  return true;
}

NameIndex::Directory* NameIndex::current(SystemCalls& sys, const std::string& dir, bool watch) {
  if (!inotifyTried_) {
    inotifyTried_ = true;
    if (watch) inotify_ = sys.inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  applyQueuedChanges(sys);

  struct stat st;
  if (sys.stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    forget(sys, dir);
    return nullptr;
  }
  Stamp stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, st.st_size, st.st_nlink};

  auto found = directories_.find(dir);
  if (found != directories_.end()) {
    Directory& entry = found->second;
    bool sameDirectory = entry.stamp.device == stamp.device && entry.stamp.inode == stamp.inode;
    if (sameDirectory && entry.watch >= 0) {
      // The queued changes explain a new stamp; a stamp that changed without one does not.
      if (!entry.stampKnown) {
        entry.stamp = stamp;
        entry.stampKnown = true;
        return &entry;
      }
      if (entry.stamp == stamp) return &entry;
    } else if (sameDirectory && entry.trusted && entry.stamp == stamp) {
      return &entry;
    }
    forget(sys, dir);
  }

  if (directories_.size() >= kMaxDirectories) forgetAll(sys);
  Directory& entry = directories_[dir];
  entry.stamp = stamp;
  entry.stampKnown = true;
  if (!build(sys, dir, entry)) {
    forget(sys, dir);
    return nullptr;
  }
  return &entry;
}

bool NameIndex::build(SystemCalls& sys, const std::string& dir, Directory& entry) {
  // The watch comes first, so that a change made while the directory is read is queued too.
  if (inotify_ >= 0) {
    int watch = sys.inotify_add_watch(inotify_, dir.c_str(), kWatchedChanges);
    // One inode reached by two paths shares its watch; such a path goes by its stamp instead.
    if (watch >= 0 && !watched_.contains(watch)) {
      entry.watch = watch;
      watched_[watch] = dir;
    }
  }
  timespec listed{};
  clock_gettime(CLOCK_REALTIME, &listed);
  DIR* handle = sys.opendir(dir.c_str());
  if (handle == nullptr) return false;
  while (dirent* d = sys.readdir(handle)) {
    std::string name = d->d_name;
    if (name != "." && name != "..") add(entry, name);
  }
  sys.closedir(handle);
  entry.trusted =
      olderThanTick(entry.stamp.modified, listed) && olderThanTick(entry.stamp.changed, listed);
  return true;
}

void NameIndex::add(Directory& entry, const std::string& name) {
  if (entry.names.insert(name).second) entry.byFolded[foldedName(name)].insert(name);
}

void NameIndex::remove(Directory& entry, const std::string& name) {
  if (entry.names.erase(name) == 0) return;
  auto spellings = entry.byFolded.find(foldedName(name));
  if (spellings == entry.byFolded.end()) return;
  spellings->second.erase(name);
  if (spellings->second.empty()) entry.byFolded.erase(spellings);
}

void NameIndex::applyQueuedChanges(SystemCalls& sys) {
  if (inotify_ < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t n = sys.read(inotify_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: nothing more is queued
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      std::string name = event.len > 0 ? std::string(buffer + at + sizeof event) : std::string();
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        // Changes were lost: nothing known can be trusted.
        forgetAll(sys);
        continue;
      }
      auto watched = watched_.find(event.wd);
      if (watched == watched_.end()) continue;
      const std::string dir = watched->second;
      auto found = directories_.find(dir);
      if (found == directories_.end()) continue;
      Directory& entry = found->second;
      if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
        forget(sys, dir);
        continue;
      }
      entry.stampKnown = false;
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) add(entry, name);
      if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) remove(entry, name);
    }
  }
}

void NameIndex::forget(SystemCalls& sys, const std::string& dir) {
  auto found = directories_.find(dir);
  if (found == directories_.end()) return;
  if (found->second.watch >= 0) {
    sys.inotify_rm_watch(inotify_, found->second.watch);
    watched_.erase(found->second.watch);
  }
  directories_.erase(found);
}

void NameIndex::forgetAll(SystemCalls& sys) {
  while (!directories_.empty()) {
    const std::string dir = directories_.begin()->first;
    forget(sys, dir);
  }
}

}  // namespace oxbel

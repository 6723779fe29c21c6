// The names held by host directories, each directory read once, on its first lookup, and then
// kept true in memory, so that a lookup costs the same in a directory of 10,000 names as in one
// of 10.
//
// A directory is watched through inotify: every change made to it on this machine, by the
// server or by anyone else, is queued by the kernel before the call that made it returns, and
// each lookup first applies what has been queued. A directory that cannot be watched (inotify
// unavailable, its watches used up) is checked instead against its stamp: device, inode,
// modification and change times, size and link count. Because a timestamp has a granularity, a
// listing taken less than kStampGranularity after the directory last changed is not trusted, and
// such a directory is read again at each lookup until its stamp is old enough; a change within
// the same tick is therefore never missed. A watched directory whose stamp changes although no
// change was queued (a change made by another machine on a shared file system) is read again.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "host/SystemCalls.h"

namespace oxbel {

// name with its ASCII capital letters in lower case: equal for names that differ only in case.
std::string foldedName(const std::string& name);

class NameIndex {
 public:
  NameIndex() = default;
  ~NameIndex();
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // When dir holds no entry named exactly name but one or more that equal it ignoring ASCII
  // letter case, sets actual to the first of those in byte order and returns true. False as
  // well when dir cannot be read. name is one entry's name, without a separator. Without watch,
  // the first lookup sets no watch up, and every directory goes by its stamp.
  bool matchIgnoringCase(SystemCalls& sys, const std::string& dir, const std::string& name,
                         std::string& actual, bool watch = true);

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    off_t size = 0;
    nlink_t links = 0;
    bool operator==(const Stamp& other) const;
  };
  struct Directory {
    std::unordered_set<std::string> names;
    // Each folded name with its spellings, in byte order.
    std::unordered_map<std::string, std::set<std::string>> byFolded;
    Stamp stamp;
    bool stampKnown = false;  // false after a queued change, until the next lookup records it
    bool trusted = false;     // unwatched: the stamp is old enough to tell every later change
    int watch = -1;
  };

  // The index of dir, read or read again as needed; null when dir cannot be read.
  Directory* current(SystemCalls& sys, const std::string& dir, bool watch);
  bool build(SystemCalls& sys, const std::string& dir, Directory& entry);
  void add(Directory& entry, const std::string& name);
  void remove(Directory& entry, const std::string& name);
  // Applies every change the kernel has queued.
  void applyQueuedChanges(SystemCalls& sys);
  void forget(SystemCalls& sys, const std::string& dir);
  void forgetAll(SystemCalls& sys);

  std::map<std::string, Directory> directories_;
  std::unordered_map<int, std::string> watched_;  // watch descriptor -> directory
  int inotify_ = -1;
  bool inotifyTried_ = false;
};

}  // namespace oxbel

// Holds on host files that last across links, and what the host files of several links share.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/FileLocks.h"

namespace oxbel {

// Which host file a path reaches, whatever the spelling that reaches it: the device and inode
// of the directory that holds it, and its name there as the host has it. A drive served from
// another drive's directory, a linked volume or drive and a name typed in another letter case
// all come to the same key, and a file replaced by a new one of its name keeps it.
struct HostFileKey {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::string name;
  auto operator<=>(const HostFileKey&) const = default;
};

struct HostFileKeyHash {
  size_t operator()(const HostFileKey& key) const {
    return std::hash<std::string>()(key.name) ^ (key.inode * 0x9E3779B97F4A7C15u) ^ key.device;
  }
};

// How a host file is held: read by any number of servers at once, or changed by one alone.
enum class FileHold { kReading, kChanging };

class HostFileHolds;

// A server's hold on one host file in HostFileHolds, given up when it goes or is released; an
// empty hold holds nothing.
class HostFileHold {
 public:
  HostFileHold() = default;
  ~HostFileHold() { release(); }
  HostFileHold(HostFileHold&& other) noexcept;
  HostFileHold& operator=(HostFileHold&& other) noexcept;
  HostFileHold(const HostFileHold&) = delete;
  HostFileHold& operator=(const HostFileHold&) = delete;

  void release();
  // The hold keeps lock too (the file held against other processes), and gives it up first.
  void keep(host::FileLock lock) { process_ = std::move(lock); }

 private:
  friend class HostFileHolds;
  struct Entry;
  HostFileHolds* holds_ = nullptr;
  const HostFileKey* key_ = nullptr;  // the table's own copy, which lasts while it is held
  Entry* entry_ = nullptr;
  FileHold kind_ = FileHold::kReading;
  std::vector<const HostFileKey*>* heldBy_ = nullptr;
  host::FileLock process_;
};

struct HostFileHold::Entry {
  std::shared_mutex lock;
  size_t users = 0;  // servers holding or waiting for the file; guarded by the table's mutex
};

// The host files that servers hold, by key. A file's data and its metadata are two host files
// that no single system call changes together; a server changing both holds the file alone, and
// one reading both holds it shared, so that each sees or leaves the two of one version. An
// entry lasts while a server holds or waits for its file: a server alone costs a table lookup
// and an uncontended lock per hold. Deadlock-free as used: a server holds at most one file at a
// time, except a rename, which holds its two in key order.
class HostFileHolds {
 public:
  // Waits until the file is held as kind asks. heldBy is what the asking server holds: a file
  // it holds already is not held again (the hold is empty), so that an operation holding a file
  // may call others that hold it too. A file held for reading must not be asked for changing
  // by the same server.
  HostFileHold hold(const HostFileKey& key, FileHold kind, std::vector<const HostFileKey*>& heldBy);

 private:
  friend class HostFileHold;
  void drop(HostFileHold& hold);

  std::mutex mutex_;
  std::unordered_map<HostFileKey, HostFileHold::Entry, HostFileKeyHash> entries_;
};

}  // namespace oxbel

namespace oxbel::host {

// What the host files of all links share. Every member guards itself.
struct SharedFiles {
  // The users of these files (one per link), counted by whoever shares them; all of them share
  // before any serves. Host files need holding only between two or more.
  std::atomic<int> users{0};
  HostFileHolds holds;
  // Replacing a file holds it shared; removing the temporaries that interrupted replacements
  // left holds it alone, so that one machine mounting a volume never removes the temporary of
  // a replacement that another machine has under way.
  std::shared_mutex temporaries;
  // Whether the directories whose names are looked up are watched (see NameIndex), as a server
  // that runs for long watches them. A program that runs one command checks each directory's
  // stamp instead: a watch costs it more than it saves, since ending one waits for the kernel.
  bool watchDirectories = true;
};

}  // namespace oxbel::host

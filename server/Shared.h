// What the servers of several links share. Each link is served by its own Server, which holds
// that machine's session; the volumes on the host are common to all of them, and so is what is
// kept here. Every member guards itself, so that servers on different threads may use it at
// once. State of the volumes that more servers must see alike belongs here too.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/HostTypes.h"
#include "host/FileHolds.h"
#include "volumes/ImageVolume.h"

namespace oxbel {

class OpenFiles;

// A channel's hold on a host file in the registry: it lasts as long as the claim, which is
// moved along with its channel and given up when the channel is closed or replaced.
class OpenFileClaim {
 public:
  OpenFileClaim() = default;
  ~OpenFileClaim() { release(); }
  OpenFileClaim(OpenFileClaim&& other) noexcept;
  OpenFileClaim& operator=(OpenFileClaim&& other) noexcept;
  OpenFileClaim(const OpenFileClaim&) = delete;
  OpenFileClaim& operator=(const OpenFileClaim&) = delete;

  explicit operator bool() const { return registry_ != nullptr; }
  void release();

 private:
  friend class OpenFiles;
  OpenFileClaim(OpenFiles* registry, std::string hostPath, uint64_t id)
      : registry_(registry), hostPath_(std::move(hostPath)), id_(id) {}
  OpenFiles* registry_ = nullptr;
  std::string hostPath_;
  uint64_t id_ = 0;
};

// The host files open on a channel of any machine, by host path, with the mode of each channel.
class OpenFiles {
 public:
  // Any number of channels may read a file, but a writer must have it alone. Checks that and
  // registers the channel in one step, so that two machines cannot both win; an empty claim
  // when the file is open in a way that refuses mode.
  OpenFileClaim claim(const std::string& hostPath, int mode);
  // The mode of a channel open on hostPath on any machine; 0 when none.
  int modeOf(const std::string& hostPath) const;

 private:
  friend class OpenFileClaim;
  struct Holder {
    uint64_t id;
    int mode;
  };
  void drop(const std::string& hostPath, uint64_t id);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<Holder>> holders_;
  uint64_t nextId_ = 1;
};

class RequestLog;

struct SharedVolumes {
  OpenFiles openFiles;
  // What the host files of every server share: the holds and the temporaries' lock; its users
  // are the servers, counted by shareWith.
  host::SharedFiles files;
  // Image volumes: their changes are made one at a time, each to the image the last one left.
  volumes::SharedImages images;
  // Where each served request is logged; null when requests are not logged.
  RequestLog* requestLog = nullptr;
};

}  // namespace oxbel

// The register of the files open on the channels of every link, shared by all of them; it
// guards itself.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oxbel {

class OpenFiles;

// A channel's hold on a file in the registry: it lasts as long as the claim, which is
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
  OpenFileClaim(OpenFiles* registry, std::string identity, uint64_t id)
      : registry_(registry), identity_(std::move(identity)), id_(id) {}
  OpenFiles* registry_ = nullptr;
  std::string identity_;
  uint64_t id_ = 0;
};

// The files open on a channel of any machine, by their identity (VolumeFile::identity), with the
// mode of each channel: two spellings that reach one file are one open file.
class OpenFiles {
 public:
  // Any number of channels may read a file, but a writer must have it alone. Checks that and
  // registers the channel in one step, so that two machines cannot both win; an empty claim
  // when the file is open in a way that refuses mode.
  OpenFileClaim claim(const std::string& identity, int mode);
  // The mode of a channel open on identity on any machine; 0 when none.
  int modeOf(const std::string& identity) const;

 private:
  friend class OpenFileClaim;
  struct Holder {
    uint64_t id;
    int mode;
  };
  void drop(const std::string& identity, uint64_t id);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<Holder>> holders_;
  uint64_t nextId_ = 1;
};

}  // namespace oxbel

// What the host and the volumes report of a file, and the outcome of a host operation: the types
// every layer above this one passes around.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "common/Protocol.h"

namespace oxbel {

// Metadata of one host file. Multi-byte values on the link and in the sidecar are little-endian.
struct FileInfo {
  uint32_t load = 0;
  uint32_t exec = 0;
  uint32_t length = 0;
  uint32_t attributes = 0;  // bit 3 (value 8) is the lock attribute L
};

// Marks an unknown address, length or count.
constexpr uint32_t kUnknown = 0xDEADDEAD;
constexpr uint32_t kLockBit = 8;
// The largest file, extent, pointer or transfer: the most one frame can carry.
constexpr uint32_t kMaxFileSize = 0xFFFFFF;

// One entry of a host directory listing.
struct DirEntry {
  std::string hostName;
  FileInfo info;
  std::string acornName;  // 'D.NAME' for a file; the host name for a directory
  // Where a disc image's catalogue places the file's first sector; none for a host file.
  std::optional<uint32_t> startSector;
};

// What tells one version of a host file from the next: its modification time, size and file.
struct FileStamp {
  int64_t modified = 0;  // nanoseconds
  uint64_t size = 0;
  uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

// The reason of a refusal to read or write what is not a regular file (a FIFO, a socket, a
// device): the errno Linux itself gives for opening a socket.
constexpr int kNotRegularFile = ENXIO;

// The outcome of a host operation: success, or the reason of its failure as an errno value. It
// converts to true on success, so that "if (!result)" reads as "if it failed".
class [[nodiscard]] HostResult {
 public:
  HostResult() = default;  // success
  // A failure with code as its reason; a code of 0 (a failure without a reason) counts as EIO.
  static HostResult failure(int code) { return HostResult(code != 0 ? code : EIO); }
  // A failure that has an error reply of its own, whatever the step: a disc image that is full,
  // whose catalogue is full, or that cannot hold a name.
  static HostResult refusal(int code, const AcornError& error) {
    HostResult result(code != 0 ? code : EIO);
    result.error_ = &error;
    return result;
  }
  explicit operator bool() const { return code_ == 0; }
  int code() const { return code_; }                  // 0 on success
  std::string reason() const;                         // the system's text for the code
  const AcornError* error() const { return error_; }  // a refusal's reply, or null

 private:
  explicit HostResult(int code) : code_(code) {}
  int code_ = 0;
  const AcornError* error_ = nullptr;
};

}  // namespace oxbel

// One open file of a session, held whole in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "volumes/OpenFiles.h"
#include "volumes/Volume.h"

namespace oxbel {

constexpr uint32_t kChannelBlock = 16384;

struct Channel {
  std::string name;  // volume name, ":", file specification as the client sent it
  // The volume the channel was opened on and its file there, which a write-back goes to.
  std::shared_ptr<volumes::Volume> volume;
  volumes::VolumeFile file;
  bool isOpen = false;
  std::vector<uint8_t> buffer;  // blocks * kChannelBlock bytes
  int32_t blocks = 0;
  int32_t mode = 0;  // osfind::kInput, kOutput or kUpdate
  int32_t attributes = 0;
  bool dirty = false;
  bool eofRead = false;
  uint32_t ptr = 0;
  uint32_t ext = 0;
  OpenFileClaim claim;  // the channel's entry in the registry of open files
};

}  // namespace oxbel

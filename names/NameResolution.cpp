// Files of file specifications in the mounted volume, and listings that match a wildcard name.
#include <algorithm>

#include "names/TextArguments.h"
#include "server/Server.h"

namespace oxbel {

volumes::VolumeFile Server::fileOf(const std::string& spec) {
  int drive;
  std::string dir;
  std::string name;
  splitFileSpec(spec, drive, dir, name);
  volumes::VolumeFile file;
  if (!session_.volume->locate(drive, dir + "." + name, file)) file.identity.clear();
  return file;
}

void Server::receiveFileSpec(std::string& spec, volumes::VolumeFile& file) {
  int length = receiveFrame(blockBuffer_.get(), kBlockBufferSize);
  // A frame may fill the whole buffer; its last byte then gives way to the terminating 0.
  uint32_t end =
      std::min<uint32_t>(static_cast<uint32_t>(std::max(length, 0)), kBlockBufferSize - 1);
  blockBuffer_[end] = 0;
  cutAtTerminator(blockBuffer_.get());
  spec = reinterpret_cast<const char*>(blockBuffer_.get());
  noteRequestObject(spec);
  file = fileOf(spec);
}

bool Server::failIfBadName(const volumes::VolumeFile& file) {
  if (!file.identity.empty()) return false;
  return fail(kBadFilename);
}

bool Server::failIfNoRoomForMetadata(const volumes::VolumeFile& file) {
  if (session_.volume->canHold(file)) return false;
  return fail(kBadFilename);
}

std::vector<DirEntry> Server::listMatching(int drive, const std::string& pattern) {
  return volumes::listMatching(*session_.volume, drive, pattern);
}

}  // namespace oxbel

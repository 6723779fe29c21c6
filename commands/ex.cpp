// EX: the information lines of every file in a directory.
#include "server/Server.h"

namespace oxbel {

void Server::commandEx(int drive, char dir) {
  clearOutput();
  std::string specification = ":" + std::to_string(drive) + "." + std::string(1, dir) + ".*";
  auto append = [this](const DirEntry& entry, const volumes::VolumeFile&) {
    appendInfoLine(entry);
    return true;
  };
  if (forEachMatch(specification, append) != 0) sendTextReply();
}

}  // namespace oxbel

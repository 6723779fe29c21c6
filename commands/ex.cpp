// EX: the information lines of every file in a directory.
#include "server/Server.h"

namespace oxbel {

void Server::commandEx(int drive, char dir) {
  clearOutput();
  std::string specification = ":" + std::to_string(drive) + "." + std::string(1, dir) + ".*";
  if (forEachMatch(specification, &Server::appendInfoLine) != 0) sendTextReply();
}

}  // namespace oxbel

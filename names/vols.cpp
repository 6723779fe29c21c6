// VOLS: lists the volumes, all of them or those matching a wildcard name.
#include "server/Server.h"

namespace oxbel {

// Lists every subdirectory of the volumes directory that matches, valid volume or not; the
// quicky volume lives elsewhere and is never listed.
void Server::commandVols() {
  std::string argument;
  receiveTextArgument(argument);
  clearOutput();
  int n = listMatching(kListDirectories, volumesPath, argument.empty() ? "*" : argument);
  if (n == 0) {
    appendOutputLine("No matching volumes");
  } else {
    appendOutputLine("");
    appendOutputLine(std::string(argument.empty() ? "Available" : "Matching") + " volumes are :");
    appendOutputLine("");
    for (const DirEntry& entry : listing) appendOutputLine(entry.hostName);
    appendOutputLine("");
  }
  sendTextReply();
}

}  // namespace oxbel

// VOLS: lists the volumes, all of them or those matching a wildcard name.
#include "server/Server.h"

namespace oxbel {

// Lists every subdirectory of the volumes directory that matches, valid volume or not, and every
// image volume, in name order; the quicky volume lives elsewhere and is never listed.
void Server::commandVols() {
  std::string argument;
  receiveTextArgument(argument);
  clearOutput();
  const std::string pattern = argument.empty() ? "*" : argument;
  const std::vector<std::string> names = volumes::volumeNames(pattern, volumeSettings());
  if (names.empty()) {
    appendOutputLine("No matching volumes");
  } else {
    appendOutputLine("");
    appendOutputLine(std::string(argument.empty() ? "Available" : "Matching") + " volumes are :");
    appendOutputLine("");
    for (const std::string& name : names) appendOutputLine(name);
    appendOutputLine("");
  }
  sendTextReply();
}

}  // namespace oxbel

// VOLS: lists the volumes, all of them or those matching a wildcard name.
#include <algorithm>

#include "common/AsciiCase.h"
#include "server/Server.h"

namespace oxbel {

// Lists every subdirectory of the volumes directory that matches, valid volume or not, and every
// image volume, in name order; the quicky volume lives elsewhere and is never listed.
void Server::commandVols() {
  std::string argument;
  receiveTextArgument(argument);
  clearOutput();
  const std::string pattern = argument.empty() ? "*" : argument;
  listMatching(kListDirectories, volumesPath, pattern);
  std::vector<std::string> names;
  for (const DirEntry& entry : listing) names.push_back(entry.hostName);
  const size_t directories = names.size();
  // An image that a directory of its name hides is no volume of its own (see mountVolume).
  for (const auto& volume : listImageVolumes(pattern)) {
    const std::string& name = volume.first;
    const auto end = names.begin() + static_cast<std::ptrdiff_t>(directories);
    if (std::none_of(names.begin(), end,
                     [&](const std::string& shown) { return equalIgnoringCase(shown, name); }))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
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

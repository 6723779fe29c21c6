// The wildcard walk on which the per-file commands (INFO, EX, ACCESS, COUNT) are built.
#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

int Server::forEachMatch(const std::string& specification, const MatchAction& action) {
  int drive = 0;
  std::string dir;
  std::string name;
  splitFileSpec(specification, drive, dir, name);
  const std::vector<DirEntry> listing = listMatching(drive, dir + "." + name);
  if (listing.empty()) {
    fail(kNotFound);
    return 0;
  }
  for (const DirEntry& entry : listing)
    if (!action(entry, session_.volume->listedFile(drive, entry))) break;
  return static_cast<int>(listing.size());
}

}  // namespace oxbel

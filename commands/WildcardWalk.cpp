// The wildcard walk on which the per-file commands (INFO, EX, ACCESS, COUNT) are built.
#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

int Server::forEachMatch(const std::string& specification, const MatchAction& action) {
  int drive = 0;
  std::string dir;
  std::string name;
  splitFileSpec(specification, drive, dir, name);
  std::string directory = drivePath(drive);
  int count = listMatching(kListFiles, directory, dir + "." + name);
  if (count == 0) {
    fail(kNotFound);
    return 0;
  }
  // The actions never list again, so the listing stays as it is during the walk.
  for (const DirEntry& entry : listing)
    if (!action(entry, directory)) break;
  return count;
}

}  // namespace oxbel

/*
 * Works out free space in one of two ways: by counting sectors where the volume is limited by
 * them, or by asking the host's file system. Each doubtful case ends in 0.
 */
#include "web/DriveSpace.h"

#include <sys/statvfs.h>

#include <algorithm>

#include "dfs/DfsCatalogue.h"

namespace oxbel::web {

uint64_t freeBytes(volumes::Volume& volume, int drive, const std::vector<DirEntry>& files) {
  if (!volume.writable()) return 0;
  if (volume.capabilities().sectorLimited) {
    const std::vector<int> drives = volume.drives();
    if (volume.capabilities().fixedDrives &&
        std::find(drives.begin(), drives.end(), drive) == drives.end())
      return 0;
    if (!volume.holdsCatalogue(drive)) return 0;
    // The comparison keeps the unsigned difference from wrapping when the files claim more than
    // the side has. With 800 sectors and 700 used, 100 times kSectorSize is left.
    const uint32_t total = volume.sectorCount(drive);
    const uint32_t used = volumes::sectorsUsed(files);
    return total > used ? uint64_t{total - used} * dfs::kSectorSize : 0;
  }
  // A drive without a path of its own is measured at the volume's path.
  std::string path = volume.drivePath(drive);
  if (path.empty()) path = volume.path();
  struct statvfs status {};
  if (statvfs(path.c_str(), &status) != 0) return 0;
  return uint64_t{status.f_bavail} * status.f_frsize;
}

}  // namespace oxbel::web

#include "web/DriveSpace.h"

#include <sys/statvfs.h>

#include "dfs/DfsCatalogue.h"
#include "volumes/DirectoryVolume.h"
#include "volumes/ImageVolume.h"

namespace oxbel::web {

uint64_t freeBytes(volumes::Volume& volume, int drive) {
  if (!volume.writable()) return 0;
  if (const auto* image = dynamic_cast<const volumes::ImageVolume*>(&volume)) {
    if (!image->hasDrive(drive)) return 0;
    const int side = volumes::sideOfDrive(drive);
    const dfs::Disc& disc = image->disc();
    const uint32_t total = disc.catalogue(side).sectorCount;
    const uint32_t used = disc.sectorsUsed(side);
    return total > used ? uint64_t{total - used} * dfs::kSectorSize : 0;
  }
  std::string path = volume.path();
  if (const auto* directory = dynamic_cast<const volumes::DirectoryVolume*>(&volume))
    path = directory->drivePath(drive);
  struct statvfs status {};
  if (statvfs(path.c_str(), &status) != 0) return 0;
  return uint64_t{status.f_bavail} * status.f_frsize;
}

}  // namespace oxbel::web

/*
 * Counts the sectors a drive's files fill and picks the files whose names match a wildcard, both
 * from what Volume::list gives.
 */
#include "volumes/Volume.h"

#include <algorithm>

#include "common/Wildcard.h"
#include "dfs/DfsCatalogue.h"

namespace oxbel::volumes {

uint32_t sectorsUsed(const std::vector<DirEntry>& files) {
  uint32_t used = dfs::kCatalogueSectors;
  // Sizes round up to whole sectors: 257 bytes count as 2, an empty file as 0.
  for (const DirEntry& file : files)
    used += (file.info.length + dfs::kSectorSize - 1) / dfs::kSectorSize;
  return used;
}

std::vector<DirEntry> listMatching(Volume& volume, int drive, const std::string& pattern) {
  std::vector<DirEntry> entries = volume.list(drive);
  std::erase_if(entries,
                [&](const DirEntry& entry) { return !wildcardMatch(pattern, entry.acornName); });
  return entries;
}

}  // namespace oxbel::volumes

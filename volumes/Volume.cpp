#include "volumes/Volume.h"

#include "dfs/DfsCatalogue.h"

namespace oxbel::volumes {

uint32_t sectorsUsed(const std::vector<DirEntry>& files) {
  uint32_t used = dfs::kCatalogueSectors;
  for (const DirEntry& file : files)
    used += (file.info.length + dfs::kSectorSize - 1) / dfs::kSectorSize;
  return used;
}

}  // namespace oxbel::volumes

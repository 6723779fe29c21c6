// The room left on a drive of a volume, as the console shows it beside the drive's files.
#pragma once

#include <cstdint>
#include <vector>

#include "volumes/Volume.h"

namespace oxbel::web {

// The bytes a new file could take on drive: on an image, the side's sectors that neither the
// catalogue nor a file takes (the sectors a *COMPACT would leave in one run); on a directory,
// what the host's file system gives an unprivileged writer there. 0 on a volume that takes no
// change, or where the host does not say. files is the drive's listing, as list gave it.
uint64_t freeBytes(volumes::Volume& volume, int drive, const std::vector<DirEntry>& files);

}  // namespace oxbel::web

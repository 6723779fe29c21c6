// The image volume a server has mounted, with what it knows of the image's versions.
#pragma once

#include <cstdint>
#include <string>

#include "dfs/Disc.h"
#include "server/Shared.h"

namespace oxbel::image {

// The image volume being served: its host file, the image as last read or written, the stamp
// of the host file then, by which a change made by another program shows, and what the servers
// of all links share of the image, with its version then, by which a change made by another
// link's server shows.
struct MountedImage {
  std::string path;
  dfs::Disc disc;
  FileStamp stamp;
  SharedImage* shared = nullptr;
  uint64_t version = 0;
};

}  // namespace oxbel::image

// COUNT: the number and total length of the files matching a wildcard name.
#include "server/Server.h"

namespace oxbel {

void Server::commandCount() {
  std::string spec;
  volumes::VolumeFile named;
  receiveFileSpec(spec, named);
  uint32_t files = 0;
  uint32_t bytes = 0;
  auto count = [&](const DirEntry& entry, const volumes::VolumeFile& file) {
    // A file gone since the listing is not counted.
    FileInfo info;
    if (session_.volume->info(file, info)) {
      ++files;
      bytes += entry.info.length;
    }
    return true;
  };
  if (forEachMatch(spec, count) == 0) return;
  clearOutput();
  appendOutputLine(std::to_string(files) + " file" + (files == 1 ? "" : "s") + " counted, " +
                   std::to_string(bytes) + " byte" + (bytes == 1 ? "" : "s"));
  sendTextReply();
}

}  // namespace oxbel

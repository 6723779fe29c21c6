// COPY: copies one file, with its metadata, within the current volume.

#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

void Server::commandCopy() {
  std::string sourceSpec;
  volumes::VolumeFile sourcePath;
  std::string destinationSpec;
  volumes::VolumeFile destinationPath;
  receiveFileSpec(sourceSpec, sourcePath);
  receiveFileSpec(destinationSpec, destinationPath);
  if (failIfBadName(sourcePath) || failIfBadName(destinationPath) ||
      failIfNoRoomForMetadata(destinationPath))
    return;
  FileInfo info;
  if (getInfoOrFail(sourcePath, info)) return;
  if (failIfOpen(isFileOpen(destinationPath))) return;
  if (failIfCannotOverwrite(destinationPath)) return;
  // Two specifications can reach one file: names that differ only in letter case resolve to the
  // file the volume holds, and a drive without a directory of its own is served from drive 0's.
  // Such a copy has nothing to do, and doing it would only rewrite the file.
  if (sourcePath.identity == destinationPath.identity) {
    sendEmptyReply();
    return;
  }
  // The addresses and attributes copied are those of the data copied: one version of the file,
  // read whole.
  std::vector<uint8_t> data;
  HostResult read;
  if (!session_.volume->read(sourcePath, info, data, read)) read = HostResult::failure(ENOENT);
  if (!read) {
    failHost(read, HostStep::kCopyInput);
    return;
  }
  // The destination is replaced whole or not at all, so a failed copy leaves the old file, and
  // it takes the source's addresses and attributes, the lock included. A destination this copy
  // created goes again rather than stay without its metadata.
  bool infoFailed = false;
  HostResult copied = session_.volume->replace(
      destinationPath, info, data.data(), static_cast<uint32_t>(data.size()), nullptr, infoFailed);
  if (!copied) {
    reportProblem(1, (infoFailed ? "Cannot write the load and execution addresses and "
                                   "attributes of '"
                                 : "Cannot write '") +
                         describe(destinationPath) + "': " + copied.reason());
    failHost(copied, infoFailed ? HostStep::kWrite : HostStep::kCopyOutput);
    return;
  }
  sendEmptyReply();
}

}  // namespace oxbel

// RENAME: gives a file a new name, with its metadata.
#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

void Server::commandRename() {
  std::string oldSpec;
  volumes::VolumeFile oldPath;
  std::string newSpec;
  volumes::VolumeFile newPath;
  receiveFileSpec(oldSpec, oldPath);
  receiveFileSpec(newSpec, newPath);
  if (failIfBadName(oldPath) || failIfBadName(newPath) || failIfNoRoomForMetadata(newPath)) return;
  FileInfo info;
  if (getInfoOrFail(oldPath, info)) return;
  if (failIfLocked(info.attributes)) return;
  if (failIfOpen(isFileOpen(oldPath))) return;
  if (failIfExists(newPath)) return;
  // A sidecar left behind is no failure of the rename: only a file that did not reach its new
  // name is.
  FileInfo renamedInfo;
  if (HostResult renamed = session_.volume->rename(oldPath, newPath);
      !renamed && !session_.volume->info(newPath, renamedInfo)) {
    reportProblem(1, "Cannot rename '" + describe(oldPath) + "' to '" + describe(newPath) + "'");
    failHost(renamed, HostStep::kChange);
    return;
  }
  sendEmptyReply();
}

}  // namespace oxbel

// RENAME: gives a file a new name, with its metadata.
#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

void Server::commandRename() {
  std::string oldSpec;
  std::string oldPath;
  std::string newSpec;
  std::string newPath;
  receiveFileSpec(oldSpec, oldPath);
  receiveFileSpec(newSpec, newPath);
  if (failIfBadName(oldPath) || failIfBadName(newPath) || failIfNoRoomForMetadata(newPath)) return;
  FileInfo info;
  if (getInfoOrFail(oldPath, info)) return;
  if (failIfLocked(info.attributes)) return;
  if (failIfOpen(isHostFileOpen(oldPath))) return;
  if (failIfExists(newPath)) return;
  // A sidecar left behind by renameHostFile is no failure of the rename: only a file that did
  // not reach its new name is.
  if (HostResult renamed = renameHostFile(oldPath, newPath); !renamed && !hostFileExists(newPath)) {
    reportProblem(1, "Cannot rename '" + describeHostPath(oldPath) + "' to '" +
                         describeHostPath(newPath) + "'");
    failHost(renamed, HostStep::kChange);
    return;
  }
  sendEmptyReply();
}

}  // namespace oxbel

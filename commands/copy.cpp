// COPY: copies one file, with its metadata, within the current volume.

#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

void Server::commandCopy() {
  std::string sourceSpec;
  std::string sourcePath;
  std::string destinationSpec;
  std::string destinationPath;
  receiveFileSpec(sourceSpec, sourcePath);
  receiveFileSpec(destinationSpec, destinationPath);
  if (failIfBadName(sourcePath) || failIfBadName(destinationPath) ||
      failIfNoRoomForMetadata(destinationPath))
    return;
  FileInfo info;
  if (getInfoOrFail(sourcePath, info)) return;
  if (failIfOpen(isHostFileOpen(destinationPath))) return;
  if (failIfCannotOverwrite(destinationPath)) return;
  // Two specifications can reach one host file: names that differ only in letter case resolve
  // to the file the host holds, and a drive without a directory of its own is served from drive
  // 0's. Such a copy has nothing to do, and doing it would only rewrite the file.
  if (sourcePath == destinationPath) {
    sendEmptyReply();
    return;
  }
  // The addresses and attributes copied are those of the data copied: the stream reads the
  // version of the file that was there when it was opened.
  std::FILE* source = nullptr;
  HostFileHold reading = holdHostFile(sourcePath, FileHold::kReading);
  HostResult opened = getFileInfo(sourcePath, info) ? openHostFile(sourcePath, "rb", source)
                                                    : HostResult::failure(ENOENT);
  reading.release();
  if (!opened) {
    failHost(opened, HostStep::kCopyInput);
    return;
  }
  // The destination is replaced whole or not at all, so a failed copy leaves the old file, and
  // it takes the source's addresses and attributes, the lock included. A destination this copy
  // created goes again rather than stay without its metadata.
  bool infoFailed = false;
  HostResult copied =
      replaceHostFileWithInfo(destinationPath, info, nullptr, 0, source, infoFailed);
  std::fclose(source);
  if (!copied) {
    reportProblem(1, (infoFailed ? "Cannot write the load and execution addresses and "
                                   "attributes of '"
                                 : "Cannot write '") +
                         describeHostPath(destinationPath) + "': " + copied.reason());
    failHost(copied, infoFailed ? HostStep::kWrite : HostStep::kCopyOutput);
    return;
  }
  sendEmptyReply();
}

}  // namespace oxbel

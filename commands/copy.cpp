// COPY: copies one file, with its metadata, within the current volume.
#include <cerrno>
#include <cstring>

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
  if (failIfBadName(sourcePath) || failIfBadName(destinationPath)) return;
  FileInfo info;
  if (getInfoOrFail(sourcePath, info)) return;
  if (failIfOpen(isHostFileOpen(currentVolumeName + ":" + destinationSpec))) return;
  if (failIfCannotOverwrite(destinationSpec, destinationPath)) return;
  // Two specifications can reach one host file: names that differ only in letter case resolve
  // to the file the host holds, and a drive without a directory of its own is served from drive
  // 0's. Such a copy has nothing to do, and doing it would only rewrite the file.
  if (sourcePath == destinationPath) {
    sendEmptyReply();
    return;
  }
  std::FILE* source = openHostFile(sourcePath, "rb");
  if (source == nullptr) {
    fail(kCantOpenInput);
    return;
  }
  const bool existed = hostFileExists(destinationPath);
  // The destination is replaced whole or not at all, so a failed copy leaves the old file.
  int error = replaceHostFile(destinationPath, nullptr, 0, source);
  std::fclose(source);
  if (error != 0) {
    reportProblem(1, "Cannot write '" + destinationPath + "': " + std::strerror(error));
    // A destination that cannot be created at all: its directory is missing or refuses new
    // files, or a directory holds its name.
    if (error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM ||
        error == EROFS || error == EISDIR)
      fail(kCantOpenOutput);
    else
      failWrite(error);
    return;
  }
  // The destination takes the source's addresses and attributes, the lock included.
  if (!setFileInfo(destinationPath, info)) {
    error = errno;
    reportProblem(1, "Cannot write the load and execution addresses and attributes of '" +
                         destinationPath + "': " + std::strerror(error));
    // A destination this copy created goes again rather than stay without its metadata.
    if (!existed) removeHostFile(destinationPath);
    failWrite(error);
    return;
  }
  sendEmptyReply();
}

}  // namespace oxbel

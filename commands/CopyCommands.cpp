// COPY, COUNT and OPEN.
#include <cerrno>
#include <cstring>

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
  if (checkNotOpen(isHostFileOpen(destinationPath))) return;
  if (checkOverwrite(destinationPath)) return;
  // Two specifications can reach one host file: names that differ only in letter case resolve
  // to the file the host holds, and a drive without a directory of its own is served from drive
  // 0's. Such a copy has nothing to do, and doing it would only rewrite the file.
  if (sourcePath == destinationPath) {
    sendEmptyReply();
    return;
  }
  std::FILE* source = openHostFile(sourcePath, "rb");
  if (source == nullptr) {
    failWithText(214, "Can't open input file");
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
      failWithText(214, "Can't open output file");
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

bool Server::countFile(const DirEntry& entry) {
  FileInfo info;
  if (getFileInfo(matchDirectory + hostSeparator + entry.hostName, info)) {
    ++commandArg;
    commandTotal += entry.info.length;
  }
  return true;
}

void Server::commandCount() {
  std::string spec;
  std::string hostPath;
  receiveFileSpec(spec, hostPath);
  commandArg = 0;
  commandTotal = 0;
  if (forEachMatch(spec, &Server::countFile) == 0) return;
  clearOutput();
  appendOutputLine(std::to_string(commandArg) + " file" + (commandArg == 1 ? "" : "s") +
                   " counted, " + std::to_string(commandTotal) + " byte" +
                   (commandTotal == 1 ? "" : "s"));
  sendTextReply();
}

void Server::commandOpen() {
  static const char kModeLetters[] = " IOU";
  clearOutput();
  bool any = false;
  for (int32_t n = firstChannel; n <= lastChannel; ++n) {
    const Channel& channel = channels[n];
    if (!channel.isOpen) continue;
    if (!any) {
      appendOutputLine("");
      appendOutputLine("Files currently open are :");
      appendOutputLine("");
      any = true;
    }
    char letter = channel.mode >= 0 && channel.mode <= 3 ? kModeLetters[channel.mode] : ' ';
    appendOutputLine(" #" + std::to_string(n) + " " + letter + " " + channel.name);
  }
  if (!any) appendOutput("No files are open");
  appendOutput("\r\n");
  sendTextReply();
}

}  // namespace oxbel

// EX, INFO, ACCESS and RENAME: commands that show or change single files of the current volume.
#include <iomanip>

#include "server/Server.h"

namespace oxbel {

bool Server::appendInfoLine(const DirEntry& entry) {
  // 'NAME        L LLLLLLLL EEEEEEEE SSSSSS': the name in a column of 12 (a longer name shifts
  // the rest), the lock flag, load and execution addresses, and the low 24 bits of the length.
  const FileInfo& info = entry.info;
  Make_String::restart(message.target);
  message.target << std::left << std::setw(12) << entry.acornName
                 << (isLocked(info.attributes) ? 'L' : ' ') << ' ' << std::right << std::hex
                 << std::uppercase << std::setfill('0') << std::setw(8) << info.load << ' '
                 << std::setw(8) << info.exec << ' ' << std::setw(6) << (info.length & 0xFFFFFF);
  appendOutputLine(Make_String::take(message.buffer));
  return true;
}

void Server::commandEx(int drive, char dir) {
  clearOutput();
  std::string specification = ":" + std::to_string(drive) + "." + std::string(1, dir) + ".*";
  if (forEachMatch(specification, &Server::appendInfoLine) != 0) sendTextReply();
}

void Server::commandInfo() {
  // The wildname is matched against the drive directory's listing; the host path resolved for
  // it is never used.
  std::string spec;
  std::string hostPath;
  receiveFileSpec(spec, hostPath);
  clearOutput();
  if (forEachMatch(spec, &Server::appendInfoLine) != 0) sendTextReply();
}

bool Server::applyAccess(const DirEntry& entry) {
  std::string path = matchDirectory + hostSeparator + entry.hostName;
  FileInfo info;
  // A file that went away since it was listed is passed over.
  if (!getFileInfo(path, info)) return true;
  // Only the lock bit takes the new value; the other attribute bits of the byte stay.
  info.attributes = (info.attributes & 0xF7) | commandArg;
  if (!setFileInfo(path, info)) {
    reportProblem(1, "Cannot write the attributes of '" + path + "'");
    ++commandFailures;
  }
  return true;
}

void Server::commandAccess() {
  std::string spec;
  std::string hostPath;
  std::string attributes;
  receiveFileSpec(spec, hostPath);
  receiveTextArgument(attributes);
  uint32_t lock = 0;
  for (char letter : attributes) {
    if (letter == ' ') continue;
    if (letter != 'L' && letter != 'l') {
      sendErrorReply(207, "Bad attribute");
      return;
    }
    lock = kLockBit;
  }
  commandArg = lock;
  commandFailures = 0;
  if (forEachMatch(spec, &Server::applyAccess) == 0) return;
  // A lock that could not be stored must not look set to the client.
  if (commandFailures != 0) {
    sendErrorReply(199, "Disc error");
    return;
  }
  sendEmptyReply();
}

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
  if (checkNotLocked(info.attributes)) return;
  if (checkNotOpen(isHostFileOpen(oldPath))) return;
  if (failIfExists(newPath)) return;
  // renameHostFile also reports false for a file without a sidecar, after renaming it; only a
  // file that did not reach its new name is a failure.
  if (!renameHostFile(oldPath, newPath) && !hostFileExists(newPath)) {
    reportProblem(1, "Cannot rename '" + oldPath + "' to '" + newPath + "'");
    sendErrorReply(199, "Disc error");
    return;
  }
  sendEmptyReply();
}

}  // namespace oxbel

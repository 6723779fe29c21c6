// ACCESS: sets or clears the lock attribute of every file matching a wildcard name.
#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

bool Server::applyAccess(const DirEntry& entry) {
  std::string path = matchDirectory + hostSeparator + entry.hostName;
  FileInfo info;
  // A listed file that cannot be found again (the host failed, or another program removed it
  // meanwhile) did not get its new lock: the reply must not say it did.
  if (!getFileInfo(path, info)) {
    reportProblem(1, "Cannot read the attributes of '" + path + "'");
    if (commandFailure) commandFailure = HostResult::failure(EIO);
    return true;
  }
  // Only the lock bit takes the new value; the other attribute bits of the byte stay.
  info.attributes = (info.attributes & 0xF7) | commandArg;
  if (HostResult written = setFileInfo(path, info); !written) {
    reportProblem(1, "Cannot write the attributes of '" + path + "'");
    if (commandFailure) commandFailure = written;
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
      fail(kBadAttribute);
      return;
    }
    lock = kLockBit;
  }
  commandArg = lock;
  commandFailure = HostResult();
  if (forEachMatch(spec, &Server::applyAccess) == 0) return;
  // A lock that could not be stored must not look set to the client.
  if (!commandFailure) {
    failHost(commandFailure, HostStep::kChange);
    return;
  }
  sendEmptyReply();
}

}  // namespace oxbel

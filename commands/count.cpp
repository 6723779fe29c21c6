// COUNT: the number and total length of the files matching a wildcard name.
#include "server/Server.h"

namespace oxbel {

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

}  // namespace oxbel

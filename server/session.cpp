// The session requests: opening a session, restoring one after a reset, and reading its state.
#include "server/Server.h"

namespace oxbel {

// A drive above 7 has drive 0's boot option.
uint8_t Server::currentBootOption() const { return volume->bootOption(currentDrive); }

void Server::openSession(int version) {
  sessionStarted = true;
  currentDrive = 0;
  libraryDrive = 0;
  currentDirectory = "$";
  libraryDirectory = "$";
  clientVersion = version;
  // The version times 100, shown as hundreds, a point and the remainder, with no leading
  // zeros added: 220 is "2.20".
  auto versionText = [](int32_t v) {
    return std::to_string(v / 100) + "." + std::to_string(v % 100);
  };
  if (clientVersion < minClientVersion)
    reportProblem(0, "Upgrade QFS to version " + versionText(minClientVersion) + " or later");
  if (clientVersion > serverVersion)
    reportProblem(0,
                  "Upgrade server software to version " + versionText(clientVersion) + " or later");
  sendByteReply(static_cast<uint8_t>(fsNumber));
}

void Server::restoreSession(int drive, char dir, int libDrive, char libDir) {
  currentDrive = drive;
  libraryDrive = libDrive;
  currentDirectory = std::string(1, dir);
  libraryDirectory = std::string(1, libDir);
  sendByteReply(currentBootOption());
}

void Server::readSession() {
  uint8_t* reply = blockBuffer.get();
  reply[0] = static_cast<uint8_t>(currentDrive);
  reply[1] = static_cast<uint8_t>(currentDirectory.empty() ? 0 : currentDirectory[0]);
  reply[2] = static_cast<uint8_t>(libraryDrive);
  reply[3] = static_cast<uint8_t>(libraryDirectory.empty() ? 0 : libraryDirectory[0]);
  reply[4] = currentBootOption();
  sendDataReply(reply, 5);
}

}  // namespace oxbel

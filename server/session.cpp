// The session requests: opening a session, restoring one after a reset, and reading its state.
#include "server/Server.h"

namespace oxbel {

namespace {
// Client versions 2.20 to 2.40 are served.
constexpr int32_t kMinClientVersion = 220;
constexpr int32_t kServerVersion = 240;
}  // namespace

// A drive above 7 has drive 0's boot option.
uint8_t Server::currentBootOption() const {
  return session_.volume->bootOption(session_.currentDrive);
}

void Server::openSession(int version) {
  Session& session = session_;
  session.started = true;
  session.currentDrive = 0;
  session.libraryDrive = 0;
  session.currentDirectory = "$";
  session.libraryDirectory = "$";
  session.clientVersion = version;
  // The version times 100, shown as hundreds, a point and the remainder, with no leading
  // zeros added: 220 is "2.20".
  auto versionText = [](int32_t v) {
    return std::to_string(v / 100) + "." + std::to_string(v % 100);
  };
  if (session.clientVersion < kMinClientVersion)
    reportProblem(0, "Upgrade QFS to version " + versionText(kMinClientVersion) + " or later");
  if (session.clientVersion > kServerVersion)
    reportProblem(0, "Upgrade server software to version " + versionText(session.clientVersion) +
                         " or later");
  sendByteReply(static_cast<uint8_t>(settings_.fsNumber));
}

void Server::restoreSession(int drive, char dir, int libDrive, char libDir) {
  Session& session = session_;
  session.currentDrive = drive;
  session.libraryDrive = libDrive;
  session.currentDirectory = std::string(1, dir);
  session.libraryDirectory = std::string(1, libDir);
  sendByteReply(currentBootOption());
}

void Server::readSession() {
  const Session& session = session_;
  uint8_t reply[5];
  reply[0] = static_cast<uint8_t>(session.currentDrive);
  reply[1] =
      static_cast<uint8_t>(session.currentDirectory.empty() ? 0 : session.currentDirectory[0]);
  reply[2] = static_cast<uint8_t>(session.libraryDrive);
  reply[3] =
      static_cast<uint8_t>(session.libraryDirectory.empty() ? 0 : session.libraryDirectory[0]);
  reply[4] = currentBootOption();
  sendDataReply(reply, 5);
}

}  // namespace oxbel

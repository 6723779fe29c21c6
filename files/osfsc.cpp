// OSFSC: the end-of-file test, *OPT 4 (boot option), *OPT 9 (host name scheme) and the
// catalogue text of *CAT.
#include <string>
#include <vector>

#include "common/Protocol.h"
#include "files/FileRequests.h"
#include "server/Server.h"
#include "volumes/Translation.h"

namespace oxbel {

namespace {

const char* const kBootOptionNames[4] = {"off", "Load", "Run", "Exec"};

// The largest text reply: its length field has two bytes.
constexpr size_t kMaxTextReply = 65535;

// Drives above 7 are served from drive 0's directory and share its boot option.
int optionDrive(int drive) { return static_cast<unsigned>(drive) <= 7 ? drive : 0; }

// The option is the volume's: a directory volume keeps it in its BootOpt file, an image in the
// catalogue of the drive's side. On failure it stays as the volume has it, and the volume has
// told the operator why.
void setBootOption(Server& server, int value) {
  const Session& session = server.session();
  if (HostResult set = session.volume->setBootOption(optionDrive(session.currentDrive),
                                                     static_cast<uint8_t>(value & 3));
      !set) {
    server.failHost(set);
    return;
  }
  server.sendEmptyReply();
}

void setScheme(Server& server, int scheme) {
  const Session& session = server.session();
  if (scheme < server.volumeSettings().lowestScheme ||
      scheme > server.volumeSettings().highestScheme) {
    server.fail(kUnsupportedScheme);
    return;
  }
  if (scheme == session.volume->nameScheme()) {
    server.sendEmptyReply();
    return;
  }
  // The volume has told the operator what it could not do.
  if (HostResult changed = session.volume->setNameScheme(static_cast<uint8_t>(scheme)); !changed) {
    server.failHost(changed);
    return;
  }
  server.sendEmptyReply();
}

void sendCatalogue(Server& server, int drive) {
  const Session& session = server.session();
  uint8_t option = session.volume->bootOption(optionDrive(drive)) & 3;
  std::string text = "Volume '" + session.volumeName + "'";
  if (session.volume->nameScheme() == volumes::kOldHostNames) text += " (old host names)";
  text += "\r\n";
  text += "Drive " + std::to_string(drive) + std::string(13, ' ') + "Option " +
          std::to_string(option) + " (" + kBootOptionNames[option] + ")\r\n";
  text += "Dir. :" + std::to_string(session.currentDrive) + "." + session.currentDirectory +
          std::string(11, ' ') + "Lib. :" + std::to_string(session.libraryDrive) + "." +
          session.libraryDirectory + "\r\n";
  text += "\r\n";

  char current = session.currentDirectory.empty() ? 0 : session.currentDirectory[0];
  const std::vector<DirEntry> listing = session.volume->list(drive);
  const int total = static_cast<int>(listing.size());
  // Entries follow one another on one line: two spaces, the name in a field of 11 (the current
  // directory's "D." shown as two spaces), the lock, and six spaces before the next entry.
  int shown = 0;
  for (const DirEntry& entry : listing) {
    std::string name = entry.acornName;
    if (name.size() >= 2 && name[0] == current) name.replace(0, 2, "  ");
    if (name.size() < 11) name.resize(11, ' ');
    std::string item = (shown > 0 ? std::string(8, ' ') : std::string(2, ' ')) + name +
                       (Server::isLocked(entry.info.attributes) ? "L" : " ");
    // The text must fit one text reply, with the final line end.
    if (text.size() + item.size() + 2 > kMaxTextReply) break;
    text += item;
    ++shown;
  }
  text += "\r\n";
  if (shown < total)
    server.reportProblem(1, "Catalogue of drive " + std::to_string(drive) + " cut to " +
                                std::to_string(shown) + " of " + std::to_string(total) +
                                " files to fit a text reply");
  server.clearOutput();
  server.appendOutput(text);
  server.sendTextReply();
}

}  // namespace

void Server::doOSFSC(int a, int x, int y) {
  switch (a) {
    case osfsc::kOption:
      if (x == osfsc::kOptionBoot)
        setBootOption(*this, y);
      else if (x == osfsc::kOptionScheme)
        setScheme(*this, y);
      else
        sendEmptyReply();
      return;
    case osfsc::kEndOfFile: {
      Channel* channel;
      if (findChannelOrFail(x, channel)) return;
      sendByteReply(channel->ptr >= channel->ext ? 0xFF : 0x00);
      return;
    }
    case osfsc::kCatalogue:
      sendCatalogue(*this, x);
      return;
    default:
      return;
  }
}

}  // namespace oxbel

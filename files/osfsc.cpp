// OSFSC: the end-of-file test, *OPT 4 (boot option), *OPT 9 (host name scheme) and the
// catalogue text of *CAT.
#include <string>
#include <vector>

#include "common/Protocol.h"
#include "files/FileRequests.h"
#include "volumes/Translation.h"
#include "server/Server.h"

namespace oxbel {

namespace {

const char* const kBootOptionNames[4] = {"off", "Load", "Run", "Exec"};

// The largest text reply: its length field has two bytes.
constexpr size_t kMaxTextReply = 65535;

// Drives above 7 are served from drive 0's directory and share its boot option.
int optionDrive(int drive) { return static_cast<unsigned>(drive) <= 7 ? drive : 0; }

void setBootOption(Server& server, int value) {
  // An image volume keeps the option in the catalogue of the drive's side.
  if (server.mountedImage) {
    if (HostResult set = server.setImageBootOption(optionDrive(server.currentDrive), value & 3);
        !set) {
      server.failHost(set);
      return;
    }
    server.sendEmptyReply();
    return;
  }
  uint8_t& option = server.bootOptions[optionDrive(server.currentDrive)];
  uint8_t old = option;
  option = static_cast<uint8_t>(value & 3);
  uint8_t stored[8];
  for (int d = 0; d < 8; ++d) stored[d] = server.bootOptions[d] & 3;
  if (HostResult written =
          server.writeHostFile(server.bootOptPath(server.currentVolumeName), stored, 8);
      !written) {
    // The option stays as the volume's BootOpt file still has it.
    option = old;
    server.failHost(written);
    return;
  }
  server.sendEmptyReply();
}

void setScheme(Server& server, int scheme) {
  if (scheme < server.fnTransMin || scheme > server.fnTransMax) {
    server.fail(kUnsupportedScheme);
    return;
  }
  if (scheme == server.fnTrans) {
    server.sendEmptyReply();
    return;
  }
  uint8_t stored = static_cast<uint8_t>(scheme);
  // The FnTrans file is written first, so that a volume whose option file cannot be written is
  // left wholly as it was.
  if (HostResult written =
          server.writeHostFile(server.fnTransPath(server.currentVolumeName), &stored, 1);
      !written) {
    server.failHost(written);
    return;
  }
  const std::string& separator = server.hostSeparator;
  for (int drive = 0; drive < 8; ++drive) {
    if ((server.driveMask & (1u << drive)) == 0) continue;
    std::string dir = server.drivePath(drive);
    server.listMatching(kListFiles, dir, "*");
    std::vector<DirEntry> entries = server.listing;
    for (const DirEntry& entry : entries) {
      std::string acornName = server.hostToAcornName(entry.hostName);
      std::string newName = names::acornToHost(stored, acornName);
      std::string oldPath = dir + separator + entry.hostName;
      std::string newPath = dir + separator + newName;
      // The old scheme keeps "/" as itself, and a host file that another program named (a "."
      // lists as "/") may have one in its Acorn name: renamed so, it would go into a
      // subdirectory, out of sight of the catalogue.
      if (newName.find('/') != std::string::npos ||
          (!separator.empty() && newName.find(separator) != std::string::npos)) {
        server.reportProblem(1, "Cannot rename '" + oldPath + "': its Acorn name '" + acornName +
                                    "' has no host name in scheme " + std::to_string(scheme));
        continue;
      }
      // Two host names of the old scheme can stand for the same Acorn name; renaming the
      // second onto the first would destroy it.
      if (newName != entry.hostName && server.hostFileExists(newPath)) {
        server.reportProblem(
            1, "Cannot rename '" + oldPath + "' to '" + newPath + "': a file of that name exists");
        continue;
      }
      // The file is unlocked for the rename and its attributes restored afterwards.
      FileInfo info = entry.info;
      info.attributes = 0;
      // Each step is tried whatever became of the one before; what fails keeps its old name.
      (void)server.setFileInfo(oldPath, info);
      (void)server.renameHostFile(oldPath, newPath);
      (void)server.setFileInfo(newPath, entry.info);
    }
  }
  server.fnTrans = stored;
  server.sendEmptyReply();
}

void sendCatalogue(Server& server, int drive) {
  uint8_t option = server.bootOptions[optionDrive(drive)] & 3;
  std::string text = "Volume '" + server.currentVolumeName + "'";
  if (server.fnTrans == 0) text += " (old host names)";
  text += "\r\n";
  text += "Drive " + std::to_string(drive) + std::string(13, ' ') + "Option " +
          std::to_string(option) + " (" + kBootOptionNames[option] + ")\r\n";
  text += "Dir. :" + std::to_string(server.currentDrive) + "." + server.currentDirectory +
          std::string(11, ' ') + "Lib. :" + std::to_string(server.libraryDrive) + "." +
          server.libraryDirectory + "\r\n";
  text += "\r\n";

  char current = server.currentDirectory.empty() ? 0 : server.currentDirectory[0];
  int total = server.listMatching(kListFiles, server.drivePath(drive), "*");
  // Entries follow one another on one line: two spaces, the name in a field of 11 (the current
  // directory's "D." shown as two spaces), the lock, and six spaces before the next entry.
  int shown = 0;
  for (const DirEntry& entry : server.listing) {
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

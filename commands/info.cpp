// INFO: the information lines of the files matching a wildcard name.
#include <iomanip>

#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

void Server::appendInfoLine(const DirEntry& entry) {
  // 'NAME        L LLLLLLLL EEEEEEEE SSSSSS': the name in a column of 12 (a longer name shifts
  // the rest), the lock flag, load and execution addresses, and the low 24 bits of the length.
  const FileInfo& info = entry.info;
  Make_String::restart(message_.target);
  message_.target << std::left << std::setw(12) << entry.acornName
                  << (isLocked(info.attributes) ? 'L' : ' ') << ' ' << std::right << std::hex
                  << std::uppercase << std::setfill('0') << std::setw(8) << info.load << ' '
                  << std::setw(8) << info.exec << ' ' << std::setw(6) << (info.length & 0xFFFFFF);
  appendOutputLine(Make_String::take(message_.buffer));
}

void Server::commandInfo() {
  // The wildname is matched against the drive's listing; the file resolved for it is never used.
  std::string spec;
  volumes::VolumeFile named;
  receiveFileSpec(spec, named);
  clearOutput();
  auto append = [this](const DirEntry& entry, const volumes::VolumeFile&) {
    appendInfoLine(entry);
    return true;
  };
  if (forEachMatch(spec, append) != 0) sendTextReply();
}

}  // namespace oxbel

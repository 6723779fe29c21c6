// Host paths of file specifications, and sorted directory listings.
#include "volumes/Translation.h"

#include <algorithm>
#include <map>

#include "common/AsciiCase.h"
#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

namespace {

// The host file of drive directory dir that lists as acornName: the one listed exactly so, or
// else the first in byte order of those listed so but for letter case, as for translated names.
// The directory is read whole, so this is asked only for names that may be such a file's and
// have no host file of their own. The listing of the caller is kept.
bool findForeignFile(Server& server, const std::string& dir, const std::string& acornName,
                     std::string& hostName) {
  std::vector<DirEntry> saved = std::move(server.listing);
  const int savedKind = server.listKind;
  std::string savedPattern = std::move(server.listPattern);
  server.listMatching(kListFiles, dir, "*");
  const DirEntry* best = nullptr;
  for (const DirEntry& entry : server.listing) {
    if (!equalIgnoringCase(entry.acornName, acornName)) continue;
    const bool exact = entry.acornName == acornName;
    const bool bestExact = best != nullptr && best->acornName == acornName;
    if (best == nullptr || (exact && !bestExact) ||
        (exact == bestExact && entry.hostName < best->hostName))
      best = &entry;
  }
  if (best != nullptr) hostName = best->hostName;
  server.listing = std::move(saved);
  server.listKind = savedKind;
  server.listPattern = std::move(savedPattern);
  return best != nullptr;
}

bool lessAsUnsigned(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}

}  // namespace

std::string Server::acornToHostName(const std::string& name) {
  return names::acornToHost(fnTrans, name);
}

std::string Server::hostToAcornName(const std::string& hostName) {
  return names::hostToAcorn(fnTrans, hostName);
}

std::string Server::hostPathOf(const std::string& spec) {
  int drive;
  std::string dir;
  std::string name;
  splitFileSpec(spec, drive, dir, name);
  std::string hostName = acornToHostName(dir + "." + name);
  // Scheme 0 keeps "/" as itself; such a name, or one the host would read as a directory of
  // its own, would reach outside the drive directory. An image volume's names are no host
  // names: "/" is one of their characters.
  const bool imageNames = fnTrans == names::kVerbatim;
  if (hostName.empty() || hostName == "." || hostName == ".." ||
      (!imageNames && hostName.find('/') != std::string::npos) ||
      (!imageNames && !hostSeparator.empty() &&
       hostName.find(hostSeparator) != std::string::npos) ||
      hostName.find('\0') != std::string::npos)
    return {};
  std::string driveDir = drivePath(drive);
  // The client sends names as its user typed them; an existing host file whose name differs
  // only in letter case is the one meant, as on a host that ignores case. So is a host file that
  // another program named and that lists under this name, when none has the name as composed.
  // A new file keeps the name as composed.
  std::string actual;
  if (matchHostName(driveDir, hostName, actual) ||
      (!imageNames && names::mayNameForeignFile(dir + name) &&
       !hostFileExists(driveDir + hostSeparator + hostName) &&
       findForeignFile(*this, driveDir, dir + "." + name, actual)))
    hostName = actual;
  return driveDir + hostSeparator + hostName;
}

void Server::receiveFileSpec(std::string& spec, std::string& hostPath) {
  int length = receiveFrame(blockBuffer.get(), blockBufferSize);
  // A frame may fill the whole buffer; its last byte then gives way to the terminating 0.
  uint32_t end =
      std::min<uint32_t>(static_cast<uint32_t>(std::max(length, 0)), blockBufferSize - 1);
  blockBuffer[end] = 0;
  cutAtTerminator(blockBuffer.get());
  spec = reinterpret_cast<const char*>(blockBuffer.get());
  noteRequestObject(spec);
  hostPath = hostPathOf(spec);
}

bool Server::failIfBadName(const std::string& hostPath) {
  if (!hostPath.empty()) return false;
  return fail(kBadFilename);
}

bool Server::failIfNoRoomForMetadata(const std::string& hostPath) {
  if (canHoldMetadata(hostPath)) return false;
  return fail(kBadFilename);
}

int Server::listMatching(int kind, const std::string& dir, const std::string& pattern) {
  listing.clear();
  listKind = kind;
  listPattern = pattern;
  listDirectory(static_cast<ListKind>(kind), dir);
  std::sort(listing.begin(), listing.end(), [](const DirEntry& a, const DirEntry& b) {
    return lessAsUnsigned(a.acornName, b.acornName);
  });
  return static_cast<int>(listing.size());
}

void Server::addListingEntry(DirEntry& entry) {
  entry.acornName = listKind == kListDirectories ? entry.hostName : hostToAcornName(entry.hostName);
  if (wildcardMatch(reinterpret_cast<const uint8_t*>(listPattern.c_str()),
                    reinterpret_cast<const uint8_t*>(entry.acornName.c_str())))
    listing.push_back(entry);
}

}  // namespace oxbel

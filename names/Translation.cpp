// Host names of Acorn files, host paths of file specifications, and sorted directory listings.
#include <algorithm>

#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

namespace {

// Scheme 1's names of the printable characters that are neither letters nor digits. Host files
// already stored carry these names, so they must never change. Note that "rb" is "(" and "lb"
// is ")", "st" is "<" and "lt" is ">".
struct CharName {
  uint8_t code;
  const char* name;
};

const CharName kCharNames[] = {
    {' ', "sp"},  {'!', "xm"}, {'"', "dq"}, {'#', "ha"},  {'$', "do"}, {'%', "pc"}, {'&', "am"},
    {'\'', "sq"}, {'(', "rb"}, {')', "lb"}, {'*', "as"},  {'+', "pl"}, {',', "cm"}, {'-', "mi"},
    {'.', "pd"},  {'/', "fs"}, {':', "co"}, {';', "sc"},  {'<', "st"}, {'=', "eq"}, {'>', "lt"},
    {'?', "qm"},  {'@', "at"}, {'[', "hb"}, {'\\', "bs"}, {']', "bh"}, {'^', "po"}, {'_', "un"},
    {'`', "bq"},  {'{', "cb"}, {'|', "ba"}, {'}', "bc"},  {'~', "no"},
};

// Scheme 0 keeps printable characters, except these nine Acorn characters, which have a
// meaning in Acorn file specifications and are stored as the harmless host character beside
// them. The reverse is one-way: the host characters map back to the Acorn ones, while the
// Acorn characters '[', '\'', '<' and so on still go out as themselves.
struct Swap {
  uint8_t acorn;
  uint8_t host;
};

const Swap kOldSchemeSwaps[] = {
    {'$', '['}, {' ', '\''}, {'@', '<'}, {'|', '>'}, {'%', '}'},
    {'&', '{'}, {'^', ')'},  {'.', '('}, {':', ';'},
};

bool lessAsUnsigned(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}

}  // namespace

void Server::buildTranslationMaps() {
  std::string names[256];
  for (int ch = 32; ch <= 126; ++ch) names[ch] = std::string(1, static_cast<char>(ch));
  for (const CharName& entry : kCharNames) names[entry.code] = std::string("_") + entry.name;
  for (auto& map : hostToAcornMap) map.clear();
  // The image names: every byte stands for itself.
  for (int ch = 0; ch < 256; ++ch) {
    std::string same(1, static_cast<char>(ch));
    acornToHostMap[kImageNames][ch] = same;
    hostToAcornMap[kImageNames][same] = static_cast<uint8_t>(ch);
  }
  for (int ch = 0; ch < 256; ++ch) {
    if (ch < 32 || ch > 126) {
      // Unprintable characters have no host form and no way back.
      acornToHostMap[0][ch] = "?";
      acornToHostMap[1][ch] = "?";
      continue;
    }
    std::string same(1, static_cast<char>(ch));
    acornToHostMap[0][ch] = same;
    hostToAcornMap[0][same] = static_cast<uint8_t>(ch);
    acornToHostMap[1][ch] = names[ch];
    hostToAcornMap[1][names[ch]] = static_cast<uint8_t>(ch);
  }
  for (const Swap& swap : kOldSchemeSwaps) {
    std::string host(1, static_cast<char>(swap.host));
    acornToHostMap[0][swap.acorn] = host;
    hostToAcornMap[0][host] = swap.acorn;
  }
}

void Server::selectTranslation(uint8_t scheme) {
  if (scheme > kImageNames) return;
  currentAcornToHost = acornToHostMap[scheme];
  currentHostToAcorn = &hostToAcornMap[scheme];
}

// 'D.NAME' loses the "." after the directory character; every other byte is translated.
std::string Server::acornToHostName(const std::string& name) {
  std::string host;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i == 1) continue;
    host += currentAcornToHost[static_cast<uint8_t>(name[i])];
  }
  return host;
}

std::string Server::acornToHostNameIn(uint8_t scheme, const std::string& name) {
  selectTranslation(scheme);
  std::string host = acornToHostName(name);
  selectTranslation(fnTrans);
  return host;
}

// Under scheme 1 "_" starts a three-byte token; everything else is one byte. A token that
// stands for no Acorn character gives the byte 0, which ends the name for wildcard matching.
std::string Server::hostToAcornName(const std::string& hostName) {
  std::string acorn;
  for (size_t i = 0; i < hostName.size();) {
    size_t length = fnTrans == 1 && hostName[i] == '_' ? 3 : 1;
    auto found = currentHostToAcorn->find(hostName.substr(i, length));
    acorn += found == currentHostToAcorn->end() ? '\0' : static_cast<char>(found->second);
    i += length;
  }
  if (!acorn.empty()) acorn.insert(1, ".");
  return acorn;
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
  const bool imageNames = currentAcornToHost == acornToHostMap[kImageNames];
  if (hostName.empty() || hostName == "." || hostName == ".." ||
      (!imageNames && hostName.find('/') != std::string::npos) ||
      (!imageNames && !hostSeparator.empty() &&
       hostName.find(hostSeparator) != std::string::npos) ||
      hostName.find('\0') != std::string::npos)
    return {};
  std::string driveDir = drivePath(drive);
  // The client sends names as its user typed them; an existing host file whose name differs
  // only in letter case is the one meant, as on a host that ignores case. A new file keeps the
  // name as composed.
  std::string actual;
  if (matchHostName(driveDir, hostName, actual)) hostName = actual;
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

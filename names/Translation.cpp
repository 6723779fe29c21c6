// Host names of Acorn files, host paths of file specifications, and sorted directory listings.
#include "names/Translation.h"

#include <algorithm>
#include <map>

#include "common/AsciiCase.h"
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

// What hostToAcornName shows for host bytes that stand for no Acorn character.
constexpr char kShownForHostDot = '/';
constexpr char kShownForOtherBytes = '?';

// The tables of the three schemes, built once.
struct Tables {
  std::string acornToHost[3][256];
  std::map<std::string, uint8_t> hostToAcorn[3];

  Tables() {
    std::string names[256];
    for (int ch = 32; ch <= 126; ++ch) names[ch] = std::string(1, static_cast<char>(ch));
    for (const CharName& entry : kCharNames) names[entry.code] = std::string("_") + entry.name;
    for (int ch = 0; ch < 256; ++ch) {
      std::string same(1, static_cast<char>(ch));
      acornToHost[names::kVerbatim][ch] = same;
      hostToAcorn[names::kVerbatim][same] = static_cast<uint8_t>(ch);
      if (ch < 32 || ch > 126) {
        // Unprintable characters have no host form and no way back.
        acornToHost[names::kOldHostNames][ch] = "?";
        acornToHost[names::kHostNames][ch] = "?";
        continue;
      }
      acornToHost[names::kOldHostNames][ch] = same;
      hostToAcorn[names::kOldHostNames][same] = static_cast<uint8_t>(ch);
      acornToHost[names::kHostNames][ch] = names[ch];
      hostToAcorn[names::kHostNames][names[ch]] = static_cast<uint8_t>(ch);
    }
    for (const Swap& swap : kOldSchemeSwaps) {
      std::string host(1, static_cast<char>(swap.host));
      acornToHost[names::kOldHostNames][swap.acorn] = host;
      hostToAcorn[names::kOldHostNames][host] = swap.acorn;
    }
  }
};

const Tables& tables() {
  static const Tables built;
  return built;
}

uint8_t schemeOf(uint8_t scheme) { return scheme > names::kVerbatim ? names::kHostNames : scheme; }

}  // namespace

namespace names {

std::string acornToHost(uint8_t scheme, const std::string& acornName) {
  const std::string* map = tables().acornToHost[schemeOf(scheme)];
  std::string host;
  for (size_t i = 0; i < acornName.size(); ++i) {
    if (i == 1) continue;
    host += map[static_cast<uint8_t>(acornName[i])];
  }
  return host;
}

std::string hostToAcorn(uint8_t scheme, const std::string& hostName) {
  scheme = schemeOf(scheme);
  const std::map<std::string, uint8_t>& map = tables().hostToAcorn[scheme];
  std::string acorn;
  for (size_t i = 0; i < hostName.size();) {
    if (scheme == kHostNames && hostName[i] == '_') {
      auto found = map.find(hostName.substr(i, 3));
      if (found != map.end()) {
        acorn += static_cast<char>(found->second);
        i += 3;
        continue;
      }
    }
    auto found = map.find(hostName.substr(i, 1));
    if (found != map.end())
      acorn += static_cast<char>(found->second);
    else
      acorn += hostName[i] == '.' ? kShownForHostDot : kShownForOtherBytes;
    ++i;
  }
  if (!acorn.empty()) acorn.insert(1, ".");
  return acorn;
}

bool mayNameForeignFile(const std::string& acornName) {
  return acornName.find(kShownForHostDot) != std::string::npos ||
         acornName.find(kShownForOtherBytes) != std::string::npos;
}

}  // namespace names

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

// The translation schemes: the tables of host names of Acorn characters, built once.
#include "volumes/Translation.h"

#include <map>

namespace oxbel::volumes {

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
      acornToHost[kVerbatim][ch] = same;
      hostToAcorn[kVerbatim][same] = static_cast<uint8_t>(ch);
      if (ch < 32 || ch > 126) {
        // Unprintable characters have no host form and no way back.
        acornToHost[kOldHostNames][ch] = "?";
        acornToHost[kHostNames][ch] = "?";
        continue;
      }
      acornToHost[kOldHostNames][ch] = same;
      hostToAcorn[kOldHostNames][same] = static_cast<uint8_t>(ch);
      acornToHost[kHostNames][ch] = names[ch];
      hostToAcorn[kHostNames][names[ch]] = static_cast<uint8_t>(ch);
    }
    for (const Swap& swap : kOldSchemeSwaps) {
      std::string host(1, static_cast<char>(swap.host));
      acornToHost[kOldHostNames][swap.acorn] = host;
      hostToAcorn[kOldHostNames][host] = swap.acorn;
    }
  }
};

const Tables& tables() {
  static const Tables built;
  return built;
}

uint8_t schemeOf(uint8_t scheme) { return scheme > kVerbatim ? kHostNames : scheme; }

}  // namespace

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

}  // namespace oxbel::volumes

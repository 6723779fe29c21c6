/*
 * Converts between the text of the titles file and a map from drive to title and cycle number.
 * Both directions rely on the same fixed columns, so text from formatTitles reads back through
 * parseTitles.
 */
#include "dfs/Titles.h"

#include <cstdio>

#include "dfs/DfsCatalogue.h"

namespace oxbel::dfs {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Titles parseTitles(const std::string& text) {
  Titles titles;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Steps past the LF; after a last line without one this exceeds the size and ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "D CC " and the title.
    if (line.size() < 5 || line[0] < '0' || line[0] > '9' || line[1] != ' ' || line[4] != ' ')
      continue;
    const int high = hexDigit(line[2]);
    const int low = hexDigit(line[3]);
    if (high < 0 || low < 0) continue;
    DriveTitle entry;
    // Digits "4A" give 4 << 4 | 10, the byte 0x4A.
    entry.cycle = static_cast<uint8_t>(high << 4 | low);
    // The size check above keeps substr in range: a five-character line gives an empty title. The
    // cut precedes the filter, so dropped bytes count towards the length.
    for (char c : line.substr(5, kTitleLength))
      if (c >= 32 && c <= 126) entry.title.push_back(c);
    titles[line[0] - '0'] = entry;
  }
  return titles;
}

std::string formatTitles(const Titles& titles) {
  std::string text;
  for (const auto& [drive, entry] : titles) {
    if (drive < 0 || drive > 9) continue;
    std::string title;
    for (char c : entry.title.substr(0, kTitleLength))
      if (c >= 32 && c <= 126) title.push_back(c);
    // Exactly fits a one-digit drive, as in "2 07 ", and the terminating null; the range check
    // above ensures this.
    char head[6];
    std::snprintf(head, sizeof head, "%d %02X ", drive, entry.cycle);
    text += head + title + "\n";
  }
  return text;
}

}  // namespace oxbel::dfs

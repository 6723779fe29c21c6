#include "client/Catalogue.h"

#include <algorithm>
#include <cstddef>

namespace oxbel {

std::optional<std::vector<CatalogueEntry>> catalogueEntries(const std::string& line,
                                                            const std::string& currentDirectory) {
  constexpr size_t kField = 11;
  std::vector<CatalogueEntry> entries;
  size_t at = 0;
  while (at < line.size()) {
    const size_t lead = entries.empty() ? 2 : 8;
    if (line.compare(at, lead, std::string(lead, ' ')) != 0) return std::nullopt;
    const size_t field = at + lead;
    const bool current = line.compare(field, 2, "  ") == 0;
    const size_t start = current ? field + 2 : field;
    size_t end = start;
    while (end < line.size() && line[end] != ' ') ++end;
    if (end == start) return std::nullopt;
    size_t lockAt = end;
    if (end - field < kField) {
      // Padded to the field: spaces up to the lock flag.
      lockAt = field + kField;
      if (lockAt >= line.size() || line.find_first_not_of(' ', end) < lockAt) return std::nullopt;
    } else if (end - field > kField) {
      size_t spaces = 0;
      while (end + spaces < line.size() && line[end + spaces] == ' ') ++spaces;
      if (spaces % 2 == 0) {
        if (line[end - 1] != 'L') return std::nullopt;
        lockAt = end - 1;
      }
    }
    if (lockAt >= line.size()) return std::nullopt;
    std::string name = line.substr(start, std::min(lockAt, end) - start);
    entries.push_back({current ? currentDirectory + "." + name : name, line[lockAt] == 'L'});
    at = lockAt + 1;
  }
  return entries;
}

std::string catalogueOneFileALine(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return text;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // The heading: the volume, the drive and its option, the directory and library, a blank.
  const std::string dirLabel = "Dir. :";
  if (lines.size() != 5 || lines[2].compare(0, dirLabel.size(), dirLabel) != 0 ||
      lines[2].size() < dirLabel.size() + 3)
    return text;
  const std::string directory(1, lines[2][dirLabel.size() + 2]);
  std::optional<std::vector<CatalogueEntry>> entries = catalogueEntries(lines[4], directory);
  if (!entries) return text;
  std::string shown;
  for (size_t i = 0; i < 4; ++i) shown += lines[i] + "\n";
  for (const CatalogueEntry& entry : *entries) {
    std::string line = entry.name;
    if (entry.locked) line += std::string(line.size() < 12 ? 12 - line.size() : 1, ' ') + "L";
    shown += line + "\n";
  }
  return shown;
}

}  // namespace oxbel

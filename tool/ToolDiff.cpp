// diff: two places side by side, drive by drive: the titles, the boot options and each file's
// catalogue entry and bytes, only where they differ.
#include <map>

#include "common/AsciiCase.h"
#include "tool/Tool.h"

namespace oxbel::volume {

namespace {

// The width of the left column.
constexpr size_t kColumn = 38;

// A left text longer than the column is kept whole and pushes the bar to the right.
std::string sideBySide(std::string left, const std::string& right) {
  if (left.size() < kColumn) left.resize(kColumn, ' ');
  return left + " | " + right;
}

bool sameEntry(const DirEntry& a, const DirEntry& b) {
  return a.acornName == b.acornName && a.info.load == b.info.load && a.info.exec == b.info.exec &&
         a.info.length == b.info.length &&
         (a.info.attributes & kLockBit) == (b.info.attributes & kLockBit);
}

// How two files' bytes differ, or empty when they do not.
std::string bytesDiffer(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t common = std::min(a.size(), b.size());
  // Starting at the common length makes the offset right when only the lengths differ: 256 bytes
  // against 300 that begin alike give &0100, where the shorter ends.
  size_t first = common;
  size_t differing = 0;
  for (size_t i = 0; i < common; ++i)
    if (a[i] != b[i]) {
      if (differing++ == 0) first = i;
    }
  if (differing == 0 && a.size() == b.size()) return {};
  std::string text = "  bytes differ from &" + hex(static_cast<uint32_t>(first), 4);
  // The count appears only for equal lengths. With unequal lengths and a differing byte in the
  // common part, the line ends after the offset.
  if (a.size() == b.size())
    text += ": " + std::to_string(differing) + " of " + std::to_string(a.size());
  else if (differing == 0)
    text += ", where the shorter ends";
  return text;
}

}  // namespace

// Reads one drive whole, with data[i] holding the bytes of files[i]. A file that cannot be read
// stops the command, so a partial drive is never compared.
Tool::DriveContents Tool::contentsOf(volumes::Volume& volume, const Place& place, int drive) {
  DriveContents contents;
  contents.label = place.volume + ":" + std::to_string(drive);
  contents.present = hasDrive(volume, drive);
  // A missing drive leaves the other fields unfilled; differences looks at present before it uses
  // them.
  if (!contents.present) return contents;
  contents.title = volume.title(drive);
  // The mask keeps the option within 0 to 3, and differences indexes kBootOptionNames with it.
  contents.bootOption = volume.bootOption(drive) & 3;
  contents.files = volume.list(drive);
  contents.data.resize(contents.files.size());
  for (size_t i = 0; i < contents.files.size(); ++i)
    if (std::string problem = readListed(volume, drive, contents.files[i], contents.data[i]);
        !problem.empty())
      fail("cannot read '" + contents.files[i].acornName + "' of " + contents.label + ": " +
           problem);
  return contents;
}

std::vector<std::string> Tool::differences(const DriveContents& a, const DriveContents& b) {
  std::vector<std::string> lines;
  // Two missing drives count as equal. If one is missing, a single line says so and nothing else
  // is compared.
  if (!a.present || !b.present) {
    if (a.present != b.present)
      lines.push_back(
          sideBySide(a.present ? "drive" : "no drive", b.present ? "drive" : "no drive"));
    return lines;
  }
  if (a.title != b.title)
    lines.push_back(sideBySide("title '" + a.title + "'", "title '" + b.title + "'"));
  auto boot = [](int option) {
    return "boot option " + std::to_string(option) + " (" + kBootOptionNames[option] + ")";
  };
  if (a.bootOption != b.bootOption)
    lines.push_back(sideBySide(boot(a.bootOption), boot(b.bootOption)));
  // The files paired by name, letter case ignored, in name order; a name a damaged catalogue
  // holds twice pairs in the order of the catalogue.
  std::map<std::string, std::pair<int, int>> pairs;
  auto add = [&](const std::vector<DirEntry>& files, bool left) {
    std::map<std::string, int> seen;
    for (size_t i = 0; i < files.size(); ++i) {
      std::string key = oxbel::lowerAsciiString(files[i].acornName);
      // The key is the lowered name, a zero byte and a running number, so a second $.prog on one
      // side gets number 1 and pairs with the second on the other. The zero byte sorts before any
      // other character, which keeps a name ahead of longer names that begin with it.
      key += '\0' + std::to_string(seen[key]++);
      // try_emplace leaves a pair the left side made as it is, so the right side only fills in its
      // half. An index still at -1 means that side lacks the file.
      auto& pair = pairs.try_emplace(key, -1, -1).first->second;
      (left ? pair.first : pair.second) = static_cast<int>(i);
    }
  };
  add(a.files, true);
  add(b.files, false);
  for (const auto& [key, pair] : pairs) {
    const auto [left, right] = pair;
    const std::string leftLine = left < 0 ? "-" : infoLine(a.files[static_cast<size_t>(left)]);
    const std::string rightLine = right < 0 ? "-" : infoLine(b.files[static_cast<size_t>(right)]);
    if (left < 0 || right < 0) {
      lines.push_back(sideBySide(leftLine, rightLine));
      continue;
    }
    const std::string bytes =
        bytesDiffer(a.data[static_cast<size_t>(left)], b.data[static_cast<size_t>(right)]);
    // Equal bytes alone do not hide a pair: a changed address or lock still prints both entries,
    // without a bytes line.
    if (bytes.empty() &&
        sameEntry(a.files[static_cast<size_t>(left)], b.files[static_cast<size_t>(right)]))
      continue;
    lines.push_back(sideBySide(leftLine, rightLine));
    if (!bytes.empty()) lines.push_back(bytes);
  }
  return lines;
}

void Tool::diff(const Place& a, const Place& b) {
  failIfAdfs("diff", {a, b});
  std::shared_ptr<volumes::Volume> left = open(a);
  std::shared_ptr<volumes::Volume> right = sameVolume(a, b) ? left : open(b);
  // The drives given, or every drive of either.
  std::vector<std::pair<int, int>> drives;
  // One given drive is enough to compare a single pair, the other side using the drive its Place
  // holds.
  if (a.driveGiven || b.driveGiven) {
    drives.emplace_back(a.drive, b.drive);
  } else {
    // Drives 0 and 2 on the left with 0 and 1 on the right give 0, 1 and 2. A drive only one side
    // has is still visited, and is reported as missing on the other.
    std::vector<int> all = left->drives();
    for (int drive : right->drives())
      if (!hasDrive(*left, drive)) all.push_back(drive);
    std::sort(all.begin(), all.end());
    for (int drive : all) drives.emplace_back(drive, drive);
  }
  bool differ = false;
  for (const auto& [leftDrive, rightDrive] : drives) {
    // Contents are read pair by pair, so only two drives' files are held at a time.
    const DriveContents one = contentsOf(*left, a, leftDrive);
    const DriveContents other = contentsOf(*right, b, rightDrive);
    const std::vector<std::string> lines = differences(one, other);
    if (lines.empty()) continue;
    // Tested before differ is set, so the blank line falls between blocks and not above the first.
    if (differ) printLine(stdout, "");
    differ = true;
    printLine(stdout, sideBySide(one.label, other.label));
    for (const std::string& line : lines) printLine(stdout, line);
  }
  // Set after the loop, so a difference on one drive does not keep the later ones from being
  // shown.
  if (differ) failed_ = true;
}

}  // namespace oxbel::volume

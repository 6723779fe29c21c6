/*
 * Turns the raw bytes of a disc image into a checked tree of directories and files, then answers
 * lookups and file reads from that tree. Disc::read takes ownership of the bytes and tests them in
 * stages: image size, map check bytes, sector count, free list, then the directories from the root
 * down. The order matters, since holds() needs the sector count and the layout flag set before
 * readDirectory can use it. The first fault ends the read with one phrase in problem. Directory
 * and file sectors are located through offsetOf, which hides the interleaving, and data() makes no
 * checks of its own but relies on those done by read().
 */
#include "adfs/AdfsDisc.h"

#include <algorithm>
#include <cstdio>

#include "common/AsciiCase.h"
#include "common/ByteOrder.h"

namespace oxbel::adfs {

namespace {

constexpr uint32_t kSectorsPerTrack = 16;
constexpr uint32_t kTracksPerSide = 80;
constexpr size_t kDirectoryBytes = kDirectorySectors * kSectorSize;
constexpr size_t kEntrySize = 26;
constexpr size_t kFirstEntry = 5;
constexpr size_t kTail = kFirstEntry + kEntries * kEntrySize;  // &4CB
constexpr size_t kTailName = kTail + 1;
constexpr size_t kTailParent = kTailName + kNameLength;
constexpr size_t kTailTitle = kTailParent + 3;
constexpr size_t kTitleLength = 19;
constexpr size_t kEndSequence = 0x4FA;
constexpr size_t kEndHugo = 0x4FB;
// The free space map's fields: the list of each sector, the disc's size in sector 0, the
// identifier, boot option and list length in sector 1.
constexpr size_t kMapListBytes = kMapEntries * 3;  // &F6
constexpr size_t kDiscSize = 0xFC;
constexpr size_t kDiscId = 0xFB;
constexpr size_t kBootOption = 0xFD;
constexpr size_t kListEnd = 0xFE;
constexpr size_t kCheckByte = 0xFF;

// Low byte first: the bytes &34 &12 &00 give &1234. The result never exceeds &FFFFFF.
uint32_t get24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16;
}

std::string hexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "&%02X", value & 0xFF);
  return text;
}

std::string hexSector(uint32_t sector) {
  char text[12];
  std::snprintf(text, sizeof text, "&%X", sector);
  return text;
}

// Counted wide: a length near 4 GB must not wrap round to a few sectors.
uint32_t sectorsFor(uint32_t length) {
  return static_cast<uint32_t>((uint64_t{length} + kSectorSize - 1) / kSectorSize);
}

// A name of up to limit bytes, the top bits cleared, ended by the first byte below "!". Empty
// in problem when it can be a name: no byte of it DEL, and no "." (which parts the names of
// a path).
std::string nameAt(const uint8_t* p, size_t limit, std::string& problem) {
  std::string name;
  for (size_t i = 0; i < limit; ++i) {
    const auto c = static_cast<uint8_t>(p[i] & 0x7F);
    if (c <= ' ') break;
    if (c == 0x7F) problem = "holds the byte &7F";
    if (c == '.') problem = "holds a '.'";
    name.push_back(static_cast<char>(c));
  }
  return name;
}

// A title: the bytes up to the first CR or NUL, the top bits cleared.
std::string titleAt(const uint8_t* p, size_t limit) {
  std::string title;
  for (size_t i = 0; i < limit; ++i) {
    const auto c = static_cast<uint8_t>(p[i] & 0x7F);
    if (c == 0x0D || c == 0) break;
    title.push_back(static_cast<char>(c));
  }
  return title;
}

}  // namespace

char letterOf(Format format) {
  return format == Format::kSmall ? 'S' : format == Format::kMedium ? 'M' : 'L';
}

const char* nameOf(Format format) {
  return format == Format::kSmall ? "small" : format == Format::kMedium ? "medium" : "large";
}

uint32_t sectorsOf(Format format) {
  return format == Format::kSmall ? 640 : format == Format::kMedium ? 1280 : 2560;
}

// The public bits are left out. An access of 13 (8 + 4 + 1) gives "DLR".
std::string accessText(uint8_t access) {
  std::string text;
  if ((access & kDirectory) != 0) text += 'D';
  if ((access & kLocked) != 0) text += 'L';
  if ((access & kOwnerWrite) != 0) text += 'W';
  if ((access & kOwnerRead) != 0) text += 'R';
  if ((access & kExecuteOnly) != 0) text += 'E';
  return text;
}

// Byte 255 holds the stored result and so stays out of the sum. The carry out of byte 0 is
// dropped. With byte 254 at 1 and the rest 0, 255 + 1 leaves 0 carry 1, and the carry then makes
// the result 1.
uint8_t mapCheckByte(const uint8_t* sector) {
  unsigned sum = 255;
  unsigned carry = 0;
  for (int i = 254; i >= 0; --i) {
    sum += sector[i] + carry;
    carry = sum >> 8;
    sum &= 0xFF;
  }
  return static_cast<uint8_t>(sum);
}

// In an interleaved image the two sides of a track lie next to each other. Logical sector 1300 is
// sector 4 of track 81, which is track 1 of side 1; that is the physical track 1 * 2 + 1 = 3, so
// the offset is (3 * 16 + 4) * 256 = 13312.
size_t Disc::offsetOf(uint32_t sector) const {
  if (!interleaved_) return static_cast<size_t>(sector) * kSectorSize;
  const uint32_t track = sector / kSectorsPerTrack;
  const uint32_t side = track / kTracksPerSide;
  const uint32_t physical = (track % kTracksPerSide) * 2 + side;
  return (static_cast<size_t>(physical) * kSectorsPerTrack + sector % kSectorsPerTrack) *
         kSectorSize;
}

bool Disc::holds(uint32_t first, uint32_t count) const {
  // Subtracting, rather than adding first and count, keeps a huge count from wrapping round; it
  // also means the sum in the loop below cannot overflow.
  if (first > sectors_ || count > sectors_ - first) return false;
  // Each sector is tested, not just the last: in a short interleaved image a later logical sector
  // on side 1 can be present while an earlier one on side 0 is absent.
  for (uint32_t n = first; n < first + count; ++n)
    if (offsetOf(n) + kSectorSize > bytes_.size()) return false;
  return true;
}

std::optional<Disc> Disc::read(std::vector<uint8_t> bytes, bool interleaved, std::string& problem) {
  Disc disc;
  disc.bytes_ = std::move(bytes);
  disc.interleaved_ = interleaved;
  const size_t size = disc.bytes_.size();
  const size_t largest =
      static_cast<size_t>(sectorsOf(interleaved ? Format::kLarge : Format::kMedium)) * kSectorSize;
  if (size > largest) {
    problem = "it is " + std::to_string(size) + " bytes, more than the " + std::to_string(largest) +
              " of a" + (interleaved ? " large" : " medium") +
              " ADFS disc (the old map's largest floppy" + (interleaved ? ")" : " in an .adf)");
    return std::nullopt;
  }
  // Seven sectors, 1792 bytes. They all lie on track 0, at the same place in both layouts, so the
  // map can be read below without offsetOf.
  if (size < (kRootSector + kDirectorySectors) * kSectorSize) {
    problem = "it is " + std::to_string(size) +
              " bytes, too short to hold the free space map and the root directory";
    return std::nullopt;
  }
  const uint8_t* map0 = disc.bytes_.data();
  const uint8_t* map1 = map0 + kSectorSize;  // sector 1 is on track 0 in both layouts
  for (int s = 0; s < 2; ++s) {
    const uint8_t* sector = s == 0 ? map0 : map1;
    if (const uint8_t check = mapCheckByte(sector); sector[kCheckByte] != check) {
      problem = "the check byte of sector " + std::to_string(s) + " of the free space map is " +
                hexByte(sector[kCheckByte]) + ", not " + hexByte(check) +
                ": it is no ADFS disc of the old map, or its map is damaged";
      return std::nullopt;
    }
  }
  disc.sectors_ = get24(map0 + kDiscSize);
  const auto fits = [&](Format format) { return disc.sectors_ == sectorsOf(format); };
  if (interleaved ? !fits(Format::kLarge) : !fits(Format::kSmall) && !fits(Format::kMedium)) {
    problem =
        "its free space map gives " + std::to_string(disc.sectors_) + " sectors, not the " +
        (interleaved ? "2560 of a large disc" : "640 of a small disc or the 1280 of a medium one");
    return std::nullopt;
  }
  disc.format_ = interleaved            ? Format::kLarge
                 : fits(Format::kSmall) ? Format::kSmall
                                        : Format::kMedium;
  // The earlier limit was the largest disc of the layout. A small disc's image of more than 163840
  // bytes passes that one and is refused here.
  if (size > static_cast<size_t>(disc.sectors_) * kSectorSize) {
    problem = "it is " + std::to_string(size) + " bytes, more than the " +
              std::to_string(disc.sectors_) + " sectors its free space map gives";
    return std::nullopt;
  }
  disc.discId_ = static_cast<uint16_t>(map1[kDiscId] | map1[kDiscId + 1] << 8);
  disc.bootOption_ = map1[kBootOption];

  // The free spaces: in ascending order, apart, each on the disc after the root directory.
  const size_t listEnd = map1[kListEnd];
  // The end is a byte offset just past the last entry: 6 means two spaces, at offsets 0 and 3 of
  // both sectors.
  if (listEnd % 3 != 0 || listEnd > kMapListBytes) {
    problem = "its free space map's list ends at byte " + hexByte(static_cast<unsigned>(listEnd)) +
              ", which is no end of one of its 82 entries of three bytes";
    return std::nullopt;
  }
  // The first sector a free space may start at, 7 at the outset. A space may begin exactly where
  // the one before it ended.
  uint32_t previousEnd = kRootSector + kDirectorySectors;
  for (size_t at = 0; at < listEnd; at += 3) {
    const uint32_t start = get24(map0 + at);
    const uint32_t length = get24(map1 + at);
    const std::string which = "free space " + std::to_string(at / 3 + 1) + " (sector " +
                              hexSector(start) + ", " + std::to_string(length) + " sectors)";
    // The start is compared with the disc's size before the subtraction, which would otherwise
    // wrap. The message below tests the causes in the same order.
    if (length == 0 || start < previousEnd || start > disc.sectors_ ||
        length > disc.sectors_ - start) {
      problem = "its free space map is damaged: " + which +
                (length == 0           ? " is empty"
                 : start < previousEnd ? " overlaps the root directory or the space before it"
                                       : " lies past the end of the disc");
      return std::nullopt;
    }
    previousEnd = start + length;
    disc.freeSectors_ += length;
  }

  // No entry describes the root, so its object is filled in by hand; readDirectory needs the path
  // and start sector set before it is called.
  disc.root_.name = "$";
  disc.root_.path = "$";
  disc.root_.access = kDirectory | kOwnerRead;
  disc.root_.startSector = kRootSector;
  disc.root_.length = static_cast<uint32_t>(kDirectoryBytes);
  std::map<uint32_t, std::string> seen;
  problem = disc.readDirectory(disc.root_, seen);
  if (!problem.empty()) return std::nullopt;
  return disc;
}

// Returns an empty string on success, otherwise the reason. The length in a directory's entry
// plays no part, as five sectors are read whatever it says.
std::string Disc::readDirectory(Object& directory, std::map<uint32_t, std::string>& seen) {
  const uint32_t start = directory.startSector;
  const std::string where =
      "the directory " + directory.path + " (sector " + hexSector(start) + ")";
  if (const auto earlier = seen.find(start); earlier != seen.end()) {
    // The added dot makes this match whole names: "$.A.B" lies inside "$.A", but "$.AB" does not.
    const bool loop = directory.path.starts_with(earlier->second + ".");
    return where + " is " + earlier->second + " again" +
           (loop ? ", a directory inside itself" : "");
  }
  if (!holds(start, kDirectorySectors))
    return where + " lies past the end of the " +
           (start > sectors_ || kDirectorySectors > sectors_ - start ? "disc" : "image");
  // Recorded before the entries are read, so that a descendant pointing back here is caught
  // instead of recursing without end.
  seen.emplace(start, directory.path);
  // Gathered into one block because the five sectors may be apart in the image: with interleaving,
  // sector 15 ends at offset 4096 but sector 16 starts at 8192.
  std::vector<uint8_t> dir(kDirectoryBytes);
  for (uint32_t n = 0; n < kDirectorySectors; ++n)
    std::copy_n(&bytes_[offsetOf(start + n)], kSectorSize, &dir[size_t{n} * kSectorSize]);
  if (std::string(dir.begin() + 1, dir.begin() + 5) != "Hugo")
    return where + " has no \"Hugo\" at its start";
  if (std::string(dir.begin() + kEndHugo, dir.begin() + kEndHugo + 4) != "Hugo")
    return where + " has no \"Hugo\" at its end";
  if (dir[0] != dir[kEndSequence])
    return where + " has the sequence numbers " + hexByte(dir[0]) + " at its start and " +
           hexByte(dir[kEndSequence]) + " at its end: writing it was cut short";
  directory.title = titleAt(&dir[kTailTitle], kTitleLength);

  for (size_t i = 0; i < kEntries; ++i) {
    const uint8_t* entry = &dir[kFirstEntry + i * kEntrySize];
    // The raw byte is tested, top bit included. A first byte of &80 therefore does not end the
    // list but is refused below as an entry without a name.
    if (entry[0] == 0) break;
    Object object;
    std::string nameProblem;
    object.name = nameAt(entry, kNameLength, nameProblem);
    const std::string which = "entry " + std::to_string(i + 1) + " of " + directory.path;
    if (object.name.empty()) return which + " has no name";
    if (!nameProblem.empty()) return which + " has a name that " + nameProblem;
    object.path = directory.path + "." + object.name;
    // Byte n of the name gives access bit n: top bits set in bytes 0, 2 and 3 make 1 + 4 + 8 = 13,
    // a locked directory its owner can read.
    for (size_t bit = 0; bit < 7; ++bit)
      if ((entry[bit] & 0x80) != 0) object.access |= static_cast<uint8_t>(1U << bit);
    object.load = getWord(entry + 10);
    object.exec = getWord(entry + 14);
    object.length = getWord(entry + 18);
    object.startSector = get24(entry + 22);
    object.sequence = entry[25];
    // A subdirectory is read in full before it is moved into its parent's entries. An empty file
    // skips the sector check, so its start sector may be any value.
    if (object.isDirectory()) {
      if (std::string damage = readDirectory(object, seen); !damage.empty()) return damage;
    } else if (object.length > 0 && !holds(object.startSector, sectorsFor(object.length))) {
      const uint32_t count = sectorsFor(object.length);
      // Repeats the disc half of holds() to tell whether the disc itself or only a short image is
      // at fault.
      const bool onDisc = object.startSector <= sectors_ && count <= sectors_ - object.startSector;
      return object.path + " (sector " + hexSector(object.startSector) + ", " +
             std::to_string(object.length) + " bytes) lies past the end of the " +
             (onDisc ? "image" : "disc");
    }
    directory.entries.push_back(std::move(object));
  }
  return {};
}

// The pointer leads into this disc's own tree and must not outlive it. "GAMES.ELITE" is taken in
// two steps, 0 to 5 and 6 to 11. An empty name, as in "" or "$.GAMES.", matches nothing because
// read() refuses nameless entries.
const Object* Disc::find(const std::string& path) const {
  const Object* at = &root_;
  size_t from = 0;
  if (path == "$") return at;
  if (path.starts_with("$.")) from = 2;
  while (from <= path.size()) {
    size_t dot = path.find('.', from);
    if (dot == std::string::npos) dot = path.size();
    const std::string name = path.substr(from, dot - from);
    const auto next = std::find_if(at->entries.begin(), at->entries.end(), [&](const Object& o) {
      return equalIgnoringCase(o.name, name);
    });
    if (next == at->entries.end()) return nullptr;
    at = &*next;
    from = dot + 1;
    if (dot == path.size()) return at;
    // A file with more path after it names nothing.
    if (!at->isDirectory()) return nullptr;
  }
  return nullptr;
}

// Pass only a file from this disc's tree, since nothing is checked again here. A length of 600 is
// copied as 256, 256 and 88 bytes, each sector being located separately because neighbours may be
// apart in the image.
std::vector<uint8_t> Disc::data(const Object& file) const {
  std::vector<uint8_t> out;
  out.reserve(file.length);
  for (uint32_t n = 0; out.size() < file.length; ++n) {
    const auto at = bytes_.begin() + static_cast<std::ptrdiff_t>(offsetOf(file.startSector + n));
    const size_t take = std::min<size_t>(kSectorSize, file.length - out.size());
    out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(take));
  }
  return out;
}

}  // namespace oxbel::adfs

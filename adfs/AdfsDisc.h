// Acorn ADFS floppy discs of the old map, as the BBC's ADFS writes them, read whole from an
// image and checked before anything is read out: the small (S, 160 KB: 40 tracks, one side),
// medium (M, 320 KB: 80 tracks, one side) and large (L, 640 KB: 80 tracks, two sides) formats,
// 16 sectors of 256 bytes a track. It reads only; it does no input or output of its own.
//
// The disc, by logical sector (256 bytes each, addressed by three bytes, low byte first):
//
//   sector 0  the free space map's starts: bytes &00-&F5 the first sector of each free space
//             (three bytes each, 82 at most), &FC-&FE the disc's size in sectors, &FF the
//             sector's check byte
//   sector 1  the free space map's lengths: bytes &00-&F5 the length of each free space in
//             sectors, &FB-&FC the disc's identifier, &FD the boot option (*OPT 4), &FE the
//             length of the list in bytes (three a space), &FF the sector's check byte
//   sector 2  the root directory "$", five sectors (&500 bytes):
//
//     &000      the master sequence number (BCD), then "Hugo"
//     &005      47 entries of 26 bytes; an entry whose first byte is 0 ends the list:
//                 +0   the name, 10 bytes, ended by a byte below "!" when shorter; the top
//                      bits of bytes 0 to 6 are the access bits R W L D E r w
//                 +10  load address, +14 execution address, +18 length (four bytes each)
//                 +22  the start sector (three bytes), +25 the object's sequence number
//     &4CB      0, then the directory's name (10 bytes), its parent's start sector (three
//               bytes), its title (19 bytes), 14 bytes reserved
//     &4FA      the master sequence number again, "Hugo" again, and a check byte (0)
//
// A directory whose two sequence numbers differ was cut short while it was written. An .adf
// image holds the sectors in their logical order; an .adl image (the large format) holds them
// track by track, side 0 then side 1 of each, where the logical order is every track of side
// 0 and then every track of side 1. An image may stop short of its disc's size: the sectors
// past its end are absent, and nothing that lies there is read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oxbel::adfs {

inline constexpr uint32_t kSectorSize = 256;
inline constexpr uint32_t kDirectorySectors = 5;
inline constexpr size_t kEntries = 47;
inline constexpr size_t kNameLength = 10;
inline constexpr size_t kMapEntries = 82;
inline constexpr uint32_t kRootSector = 2;

enum class Format { kSmall, kMedium, kLarge };

// The letter Acorn gives the format (S, M, L) and its word.
char letterOf(Format format);
const char* nameOf(Format format);
// The sectors of a disc of the format: 640, 1280 or 2560.
uint32_t sectorsOf(Format format);

// The access bits, in the order of the name bytes whose top bits hold them.
enum Access : uint8_t {
  kOwnerRead = 1,
  kOwnerWrite = 2,
  kLocked = 4,
  kDirectory = 8,
  kExecuteOnly = 16,
  kPublicRead = 32,
  kPublicWrite = 64,
};

// The owner's access as ADFS's *INFO shows it: D, L, W, R and E, each when set ("DLR", "WR").
std::string accessText(uint8_t access);

// A file or a directory of the disc. A directory's entries are its files and directories in
// the order its sectors give them (ADFS keeps them in name order).
struct Object {
  std::string name;  // 1 to 10 characters, the top bits cleared
  std::string path;  // "$.GAMES.ELITE"; "$" for the root
  uint8_t access = 0;
  uint32_t load = 0;
  uint32_t exec = 0;
  uint32_t length = 0;
  uint32_t startSector = 0;
  uint8_t sequence = 0;
  // A directory's own: the title of its tail, and its entries.
  std::string title;
  std::vector<Object> entries;

  bool isDirectory() const { return (access & kDirectory) != 0; }
};

class Disc {
 public:
  // Reads the image's bytes: .adl (interleaved true) a large disc, .adf a small or medium
  // one, as its free space map's size gives it. Every sector of the map and of every directory
  // of the tree is checked, and every entry's sectors found on the disc and in the image, so
  // that a disc that is read can be read out whole. Null, with the reason in problem (one
  // phrase), when the image is no such disc or is damaged: a map whose check byte, size or
  // list is wrong, a directory without its "Hugo" or with two sequence numbers, an entry
  // without a name or past the end of the disc or the image, a directory that is its own
  // ancestor.
  static std::optional<Disc> read(std::vector<uint8_t> bytes, bool interleaved,
                                  std::string& problem);

  Format format() const { return format_; }
  uint32_t sectors() const { return sectors_; }
  uint32_t freeSectors() const { return freeSectors_; }
  uint16_t discId() const { return discId_; }
  uint8_t bootOption() const { return bootOption_; }
  const Object& root() const { return root_; }

  // The object a path names: "$", "$.GAMES.ELITE" or "GAMES.ELITE" (from the root), each
  // name matched ignoring letter case. Null when there is none.
  const Object* find(const std::string& path) const;
  // A file's bytes (length of them); its sectors were checked when the disc was read.
  std::vector<uint8_t> data(const Object& file) const;

 private:
  Disc() = default;
  // Where logical sector n starts in the image.
  size_t offsetOf(uint32_t sector) const;
  // Whether the image holds the count sectors from first, all of them on the disc.
  bool holds(uint32_t first, uint32_t count) const;
  // Reads the directory at directory.startSector into directory, and every directory below
  // it. seen holds the path of every directory read so far by its start sector: a directory
  // reached a second time (a loop, or one directory under two names) is damage, and so the
  // tree is read in time linear in the disc's size.
  std::string readDirectory(Object& directory, std::map<uint32_t, std::string>& seen);

  std::vector<uint8_t> bytes_;
  bool interleaved_ = false;
  Format format_ = Format::kSmall;
  uint32_t sectors_ = 0;
  uint32_t freeSectors_ = 0;
  uint16_t discId_ = 0;
  uint8_t bootOption_ = 0;
  Object root_;
};

// The check byte of a sector of the free space map: bytes 254 down to 0 added with the carry
// of each addition going into the next, from 255.
uint8_t mapCheckByte(const uint8_t* sector);

}  // namespace oxbel::adfs

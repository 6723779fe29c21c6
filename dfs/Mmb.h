// The MMB file of an SD-card DFS: up to 511 discs of 80 tracks on one side, one after another,
// behind a header of 512 entries of 16 bytes. Entry 0 gives the discs in drives 0 to 3 at boot
// (bytes 0 to 3 the low bytes of their numbers, 4 to 7 the high bytes); entry n + 1 describes
// disc n: bytes 0 to 11 its title, as its catalogue holds it, and byte 15 its status. Disc n
// lies at kHeaderSize + n x kDiscSize. This is the format on the bytes alone; the file is read
// and changed elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dfs/DfsCatalogue.h"

namespace oxbel::dfs::mmb {

constexpr uint32_t kEntrySize = 16;
constexpr uint32_t kEntries = 512;
constexpr uint32_t kHeaderSize = kEntrySize * kEntries;
constexpr int kMaxDiscs = static_cast<int>(kEntries) - 1;
constexpr uint32_t kDiscSize = kSingleSidedMax;
constexpr int kBootDrives = 4;

// The status byte of a disc's entry.
constexpr uint8_t kReadOnly = 0x00;
constexpr uint8_t kReadWrite = 0x0F;
constexpr uint8_t kUnformatted = 0xF0;
constexpr uint8_t kEmpty = 0xFF;

inline uint64_t discOffset(int disc) {
  return kHeaderSize + static_cast<uint64_t>(disc) * kDiscSize;
}
inline uint32_t entryOffset(int disc) { return kEntrySize * static_cast<uint32_t>(disc + 1); }

// The number of discs a file of length bytes holds whole, at most 511; -1 when it is too short
// for the header.
int discsIn(uint64_t length);

// "read-only", "read-write", "unformatted", "empty", or the byte as "&XX" for any other.
std::string statusName(uint8_t status);
// Whether a disc of that status holds a formatted DFS disc.
inline bool holdsDisc(uint8_t status) { return status == kReadOnly || status == kReadWrite; }

struct Slot {
  int number = 0;
  std::string title;  // the entry's 12 bytes up to the first NUL
  uint8_t status = kEmpty;
};

struct Header {
  std::array<int, kBootDrives> boot{};  // the disc in each drive at boot
  std::vector<Slot> slots;              // one per disc the file holds, in number order
};

// Reads the kHeaderSize bytes of a header for a file of discs discs.
Header readHeader(const uint8_t* header, int discs);

// The header of a new file of discs discs: every one unformatted, drives 0 to 3 given discs 0 to
// 3 at boot (those of them the file holds, disc 0 otherwise), and the entries past the last
// disc empty.
std::vector<uint8_t> newHeader(int discs);

// The 16 bytes of a disc's entry: the title bytes of the disc's catalogue (sectors 0 and 1 of
// disc), the status in byte 15, the rest zero.
std::array<uint8_t, kEntrySize> entryOf(const uint8_t* catalogue, uint8_t status);
// The entry with its status byte changed.
void setStatus(uint8_t* entry, uint8_t status);
// Entry 0 with the four boot discs; its bytes 8 to 15 are left as they are.
void setBootDiscs(uint8_t* entry0, const std::array<int, kBootDrives>& discs);

// An .ssd image's bytes as the kDiscSize bytes of a disc of an MMB, or the reason they do not
// go into one: longer than one side of 80 tracks, too short for its catalogue, or damaged as
// the disc model finds it.
std::string discOfImage(const std::vector<uint8_t>& image, std::vector<uint8_t>& disc);

// A disc of an MMB as an .ssd image: its sectors up to the sector count of its catalogue (all
// of them when the count is none a side can have).
std::vector<uint8_t> imageOfDisc(const std::vector<uint8_t>& disc);

}  // namespace oxbel::dfs::mmb

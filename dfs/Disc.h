// A DFS disc image held whole in memory: its bytes and the catalogue of each side, read and
// changed as DFS reads and writes the disc. It does no input or output of its own: whoever
// serves it reads the image and writes it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/HostTypes.h"
#include "dfs/DfsCatalogue.h"

namespace oxbel::dfs {

class Disc {
 public:
  // The image's bytes; an .ssd is one side, a .dsd two sides interleaved track by track,
  // whatever its length. A side's sectors past the end of the bytes read as zeros.
  Disc(std::vector<uint8_t> bytes, bool doubleSided);

  bool doubleSided() const { return doubleSided_; }
  int sides() const { return doubleSided_ ? 2 : 1; }
  // What makes the image unfit to be written (a catalogue that the image does not hold, a bad
  // sector count, files overlapping or outside the disc or the image, two files of one side
  // with the same name ignoring letter case, a name that a byte at or below 32 cuts short), or
  // empty.
  const std::string& damage() const { return damage_; }
  // Every problem of the image, one line each, side by side: every damage as damage() words
  // it, then what leaves the image fit to be written but which DFS would not have written (a
  // name no DFS command reaches, a file count byte that is no multiple of 8, a catalogue out of
  // descending start sector).
  std::vector<std::string> problems() const;
  // Why the image takes no change: its damage, or a catalogue that is read but never written
  // (the second catalogue of a 62-file DFS, whose files are listed with the first's). Empty when
  // it can be changed.
  const std::string& readOnly() const { return readOnly_; }
  // Whether the image is long enough to hold the catalogue of side; a side without one has
  // nothing that can be read as DFS.
  bool holdsCatalogue(int side) const;
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const Catalogue& catalogue(int side) const { return catalogues_[side]; }

  // The entry of side named acornName: the first spelt exactly so, or else the first of that
  // name ignoring ASCII letter case (a damaged disc may hold both); -1 when there is none.
  int find(int side, const std::string& acornName) const;
  // The data of entry index of side.
  std::vector<uint8_t> read(int side, int index) const;

  // The changes. Each returns 0, or an errno value and changes nothing: EINVAL for a name the
  // disc cannot hold, ENOSPC when no gap holds the file, EMLINK for a 32nd file, ENOENT for a
  // missing file, EEXIST for a new name already taken, EROFS for a read-only image. Every side
  // changed moves its cycle number on by one (BCD), at most once until cycleMovedOn is reset.

  // Replaces the file's data, or makes a new file with load, exec and attributes 0. A new file,
  // or one that needs more sectors than it has, goes to the first gap from sector 2 upward that
  // holds it; the catalogue stays in descending start sector. With info the file also takes its
  // load, exec and lock bit, as setInfo gives them, in the same change.
  int replace(int side, const std::string& acornName, const uint8_t* data, uint32_t length,
              const FileInfo* info = nullptr);
  int remove(int side, const std::string& acornName);
  // Within a side the entry keeps its place; to the other side the file moves as a new one.
  int rename(int oldSide, const std::string& oldName, int newSide, const std::string& newName);
  // Load, exec and the lock bit (the only attribute the disc keeps).
  int setInfo(int side, const std::string& acornName, const FileInfo& info);
  int setBootOption(int side, uint8_t option);
  // The title (up to 12 bytes; the caller checks what it refuses) and the cycle number, which
  // this sets as it is instead of moving it on.
  int setTitle(int side, const std::string& title);
  int setCycle(int side, uint8_t cycle);
  // Moves the files of side down, lowest start sector first, so that they follow one another
  // from sector 2 with no gap between them, as DFS's *COMPACT does; the free sectors are then
  // one run at the end of the side. A side without gaps is left as it is.
  int compact(int side);

  // The sectors of side in use: the two catalogue sectors and every file's sectors.
  uint32_t sectorsUsed(int side) const;

  // Whether a change moved the cycle numbers on; the next change moves them again once this is
  // cleared, so that the changes of one request count as one write of the disc.
  bool cycleMovedOn[2] = {false, false};

  // True when DFS can hold the Acorn name 'D.NAME'.
  static bool isDiscName(const std::string& acornName);

  // Changes made in place that can be taken back, so that a change need not copy the image:
  // begin marks the image as it is, and until keep or rollBack every sector a change overwrites
  // is remembered first. changed tells whether the bytes differ from those at begin; rollBack
  // restores the image (bytes, catalogues and cycleMovedOn) as it was at begin.
  void begin();
  bool changed() const;
  void rollBack();
  void keep();

 private:
  uint8_t byteAt(long offset) const;
  long offsetOf(int side, uint32_t sector) const;
  // The first sector of the first gap of side that holds sectors, skipping entry except.
  bool findGap(int side, uint32_t sectors, int except, uint32_t& start) const;
  void writeData(int side, uint32_t start, const uint8_t* data, uint32_t length);
  // Sorts the catalogue, moves the cycle number on and writes the catalogue sectors.
  void commit(int side);
  // Every problem (see problems), or with all false the first damage alone.
  std::vector<std::string> findProblems(bool all) const;
  // Remembers the sector at offset, when a change since begin has not yet overwritten it.
  void saveSector(size_t offset);

  bool doubleSided_;
  std::vector<uint8_t> bytes_;
  std::vector<Catalogue> catalogues_;
  // The sectors from 0 that the catalogues of each side take: 2, or 4 with a second catalogue.
  uint32_t catalogueSectors_[2] = {kCatalogueSectors, kCatalogueSectors};
  std::string damage_;
  std::string readOnly_;

  // The image as it was at begin: its length, catalogues and cycle flags, and the first content
  // of each sector overwritten since (sectors past that length need none). Every field is set
  // by begin.
  struct Undo {
    size_t length;
    std::vector<Catalogue> catalogues;
    bool cycleMovedOn[2];
    std::vector<bool> saved;  // by sector of the image
    std::vector<std::pair<size_t, std::vector<uint8_t>>> sectors;
  };
  std::optional<Undo> undo_;
};

}  // namespace oxbel::dfs

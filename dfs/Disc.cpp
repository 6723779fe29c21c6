#include "dfs/Disc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/AsciiCase.h"

namespace oxbel::dfs {

namespace {

// Rounds up: 0 bytes need no sector, 256 need one and 257 need two.
uint32_t sectorsOf(uint32_t length) { return (length + kSectorSize - 1) / kSectorSize; }

// The next cycle number in BCD; 99 is followed by 00.
uint8_t nextCycle(uint8_t cycle) {
  // Each half of the byte is one decimal digit, so 0x19 is followed by 0x20 and not by 0x1A.
  unsigned low = (cycle & 0x0Fu) + 1;
  unsigned high = cycle >> 4;
  if (low > 9) {
    low = 0;
    high = high >= 9 ? 0 : high + 1;
  }
  return static_cast<uint8_t>(high << 4 | low);
}

// The directory character may not be one that has a meaning in a file specification; the name
// may hold ":" (DFS reads a drive only at the start of a file specification), but neither "." nor a
// wildcard.
bool isDirectoryCharacter(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return byte >= 33 && byte <= 126 && std::strchr(".:#*\"", c) == nullptr;
}

// Unlike the directory character, a name character may also be a double quote.
bool isNameCharacter(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return byte >= 33 && byte <= 126 && std::strchr(".#*", c) == nullptr;
}

// What the catalogue keeps of info for a file of length bytes: the addresses in its 18 bits and
// the lock bit.
FileInfo discInfoOf(const FileInfo& info, uint32_t length) {
  // Widening after narrowing gives the form readCatalogue would return, so the model matches what
  // a fresh read of the disc shows: 12345678 becomes 00005678.
  return FileInfo{widenAddress(narrowAddress(info.load)), widenAddress(narrowAddress(info.exec)),
                  length, info.attributes & kLockBit};
}

}  // namespace

// Applied to names about to be written. Lookups do not use it, so a file already on the disc under
// a name that fails here can still be removed or renamed.
bool Disc::isDiscName(const std::string& acornName) {
  if (acornName.size() < 3 || acornName.size() > 2 + kNameLength || acornName[1] != '.')
    return false;
  if (!isDirectoryCharacter(acornName[0])) return false;
  return std::all_of(acornName.begin() + 2, acornName.end(), isNameCharacter);
}

Disc::Disc(std::vector<uint8_t> bytes, bool doubleSided)
    : doubleSided_(doubleSided), bytes_(std::move(bytes)) {
  for (int side = 0; side < sides(); ++side) {
    uint8_t sectors[2 * kCatalogueSize];
    for (uint32_t i = 0; i < 2 * kCatalogueSize; ++i)
      sectors[i] = byteAt(offsetOf(side, i / kSectorSize) + i % kSectorSize);
    catalogues_.push_back(readCatalogue(sectors));
    if (std::optional<Catalogue> second =
            readSecondCatalogue(catalogues_.back(), sectors + kCatalogueSize)) {
      std::vector<CatalogueFile>& files = catalogues_.back().files;
      files.insert(files.end(), second->files.begin(), second->files.end());
      catalogueSectors_[side] = 2 * kCatalogueSectors;
      if (readOnly_.empty())
        readOnly_ = (doubleSided_ ? "side " + std::to_string(side) + " " : std::string("it ")) +
                    "holds the second catalogue of a 62-file DFS in sectors 2 and 3, which is "
                    "read but never written";
    }
  }
  if (std::vector<std::string> damage = findProblems(false); !damage.empty()) {
    damage_ = damage.front();
    readOnly_ = damage_;
  }
}

uint8_t Disc::byteAt(long offset) const {
  return static_cast<size_t>(offset) < bytes_.size() ? bytes_[static_cast<size_t>(offset)] : 0;
}

long Disc::offsetOf(int side, uint32_t sector) const {
  return sectorOffset(doubleSided_, side, sector);
}

bool Disc::holdsCatalogue(int side) const {
  return static_cast<size_t>(offsetOf(side, 1) + kSectorSize) <= bytes_.size();
}

std::vector<std::string> Disc::problems() const { return findProblems(true); }

std::vector<std::string> Disc::findProblems(bool all) const {
  std::vector<std::string> found;
  std::vector<std::string> untidy;
  // Records a problem; true when the search ends with it.
  auto problem = [&](const std::string& where, const std::string& text) {
    found.push_back(where + text);
    return !all;
  };
  for (int side = 0; side < sides(); ++side) {
    const std::string where = doubleSided_ ? "side " + std::to_string(side) + ": " : "";
    if (!holdsCatalogue(side)) {
      if (problem(where, "the image is too short to hold the catalogue")) return found;
      continue;
    }
    const Catalogue& catalogue = catalogues_[side];
    uint32_t sectorCount = catalogue.sectorCount;
    if (sectorCount < kCatalogueSectors || sectorCount > kSectorsPerSide) {
      if (problem(where,
                  "the catalogue claims a disc of " + std::to_string(sectorCount) + " sectors"))
        return found;
      // The files are then held to the largest disc there is.
      sectorCount = kSectorsPerSide;
    }
    struct Extent {
      uint32_t start;
      uint32_t end;
      const std::string* name;
    };
    std::vector<Extent> extents;
    for (const CatalogueFile& file : catalogue.files) {
      const uint32_t sectors = sectorsOf(file.info.length);
      if (sectors == 0) continue;
      const uint32_t end = file.startSector + sectors;
      if (file.startSector < catalogueSectors_[side] || end > sectorCount) {
        if (problem(where, "file '" + file.acornName + "' lies outside the disc")) return found;
        continue;
      }
      // A file whose last byte the image does not hold; the rest of its last sector may be
      // missing, as in images cut short after the last byte used.
      const uint32_t last = file.info.length - 1;
      if (static_cast<size_t>(offsetOf(side, file.startSector + last / kSectorSize)) +
                  last % kSectorSize >=
              bytes_.size() &&
          problem(where, "file '" + file.acornName + "' lies past the end of the image"))
        return found;
      extents.push_back({file.startSector, end, &file.acornName});
    }
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent& a, const Extent& b) { return a.start < b.start; });
    // Each file against every one starting before it, the nearest first, so that a file
    // overlapping several is named with each of them once.
    for (size_t i = 1; i < extents.size(); ++i)
      for (size_t j = i; j-- > 0;)
        if (extents[i].start < extents[j].end &&
            problem(where,
                    "files '" + *extents[j].name + "' and '" + *extents[i].name + "' overlap"))
          return found;
    // A name with bytes after a byte at or below 32 is held by the catalogue under a name the
    // server does not serve: a change through the shorter name would leave DFS a file it
    // knows by the longer one.
    for (const CatalogueFile& file : catalogue.files)
      if (file.nameBytes && !nameIsWhole(file.nameBytes->data())) {
        std::string held;
        for (size_t i = 0; i < kNameLength; ++i) {
          const uint8_t c = (*file.nameBytes)[i] & 0x7F;
          if (c > 32 && c < 127) {
            held.push_back(static_cast<char>(c));
          } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            held += escape;
          }
        }
        if (problem(where, "the name of file '" + file.acornName +
                               "' cannot be kept: the catalogue holds it as '" + held +
                               "', cut short by a byte at or below 32"))
          return found;
      }
    // Names are found ignoring letter case, so a change of a name held twice would reach only
    // the first entry and leave the other standing in its place.
    for (size_t i = 0; i < catalogue.files.size(); ++i)
      for (size_t j = i + 1; j < catalogue.files.size(); ++j)
        if (equalIgnoringCase(catalogue.files[i].acornName, catalogue.files[j].acornName) &&
            problem(where, "files '" + catalogue.files[i].acornName + "' and '" +
                               catalogue.files[j].acornName + "' have the same name"))
          return found;
    if (!all) continue;
    // What leaves the disc fit to be written, since every change writes the catalogue afresh,
    // but which DFS itself would not have written; said after every damage.
    for (const CatalogueFile& file : catalogue.files)
      if (!isDiscName(file.acornName))
        untidy.push_back(where + "file '" + file.acornName + "' has a name no DFS command reaches");
    const uint8_t countByte = byteAt(offsetOf(side, 1) + 5);
    if ((countByte & 7) != 0) {
      char text[3];
      std::snprintf(text, sizeof text, "%02X", countByte);
      untidy.push_back(where + "the catalogue's file count byte &" + text + " is no multiple of 8");
    }
    // DFS keeps the files of the first catalogue in descending start sector.
    const size_t first = std::min<size_t>(catalogue.files.size(), kMaxFiles);
    for (size_t k = 1; k < first; ++k)
      if (catalogue.files[k].startSector > catalogue.files[k - 1].startSector) {
        untidy.push_back(where + "the catalogue is out of order: file '" +
                         catalogue.files[k].acornName + "' starts after file '" +
                         catalogue.files[k - 1].acornName + "', which it follows");
        break;
      }
  }
  found.insert(found.end(), untidy.begin(), untidy.end());
  return found;
}

int Disc::find(int side, const std::string& acornName) const {
  if (side < 0 || side >= sides()) return -1;
  const std::vector<CatalogueFile>& files = catalogues_[side].files;
  for (size_t k = 0; k < files.size(); ++k)
    if (files[k].acornName == acornName) return static_cast<int>(k);
  for (size_t k = 0; k < files.size(); ++k)
    if (equalIgnoringCase(files[k].acornName, acornName)) return static_cast<int>(k);
  return -1;
}

// The index must come from find on the same side, as it is not checked. Copying goes sector by
// sector because a double-sided image splits files at track ends.
std::vector<uint8_t> Disc::read(int side, int index) const {
  const CatalogueFile& file = catalogues_[side].files[static_cast<size_t>(index)];
  std::vector<uint8_t> data(file.info.length);
  for (uint32_t done = 0; done < file.info.length; done += kSectorSize) {
    const long offset = offsetOf(side, file.startSector + done / kSectorSize);
    const uint32_t piece = std::min(kSectorSize, file.info.length - done);
    for (uint32_t i = 0; i < piece; ++i) data[done + i] = byteAt(offset + i);
  }
  return data;
}

bool Disc::findGap(int side, uint32_t sectors, int except, uint32_t& start) const {
  const Catalogue& catalogue = catalogues_[side];
  std::vector<std::pair<uint32_t, uint32_t>> used;
  for (size_t k = 0; k < catalogue.files.size(); ++k) {
    const CatalogueFile& file = catalogue.files[k];
    const uint32_t n = sectorsOf(file.info.length);
    if (static_cast<int>(k) != except && n != 0) used.emplace_back(file.startSector, n);
  }
  std::sort(used.begin(), used.end());
  uint32_t cursor = catalogueSectors_[side];
  for (const auto& [first, n] : used) {
    if (first >= cursor && first - cursor >= sectors) break;
    cursor = std::max(cursor, first + n);
  }
  if (cursor > catalogue.sectorCount || catalogue.sectorCount - cursor < sectors) return false;
  start = cursor;
  return true;
}

// Copies the catalogues whole but the image bytes only as they are overwritten. A second call
// replaces the earlier undo state, so rollBack then returns to the later point.
void Disc::begin() {
  undo_.emplace();
  undo_->length = bytes_.size();
  undo_->catalogues = catalogues_;
  undo_->cycleMovedOn[0] = cycleMovedOn[0];
  undo_->cycleMovedOn[1] = cycleMovedOn[1];
  undo_->saved.assign((bytes_.size() + kSectorSize - 1) / kSectorSize, false);
}

// Must be called before the sector is written, with the offset of its first byte. Sectors beyond
// the original length need no copy, since rollBack cuts them off.
void Disc::saveSector(size_t offset) {
  if (!undo_ || offset >= undo_->length) return;
  const size_t sector = offset / kSectorSize;
  if (undo_->saved[sector]) return;
  undo_->saved[sector] = true;
  // The original image may end inside a sector: with a length of 1000, the sector at 768 has 232
  // bytes to save.
  const size_t end = std::min(offset + kSectorSize, undo_->length);
  undo_->sectors.emplace_back(offset,
                              std::vector<uint8_t>(bytes_.begin() + static_cast<long>(offset),
                                                   bytes_.begin() + static_cast<long>(end)));
}

// Compares contents, so sectors rewritten with the same bytes do not count as a change. Equal
// lengths are established first, which keeps the comparisons inside bytes_.
bool Disc::changed() const {
  if (!undo_) return false;
  if (bytes_.size() != undo_->length) return true;
  return std::any_of(undo_->sectors.begin(), undo_->sectors.end(), [this](const auto& saved) {
    return std::memcmp(bytes_.data() + saved.first, saved.second.data(), saved.second.size()) != 0;
  });
}

void Disc::rollBack() {
  if (!undo_) return;
  bytes_.resize(undo_->length);
  for (const auto& [offset, content] : undo_->sectors)
    std::memcpy(bytes_.data() + offset, content.data(), content.size());
  catalogues_ = std::move(undo_->catalogues);
  cycleMovedOn[0] = undo_->cycleMovedOn[0];
  cycleMovedOn[1] = undo_->cycleMovedOn[1];
  undo_.reset();
}

// The changes are already in bytes_, so accepting them only drops the saved copies; a later
// rollBack does nothing.
void Disc::keep() { undo_.reset(); }

// The caller has already chosen sectors that are free or belong to the file. A null data pointer
// writes a file of zeros.
void Disc::writeData(int side, uint32_t start, const uint8_t* data, uint32_t length) {
  const uint32_t sectors = sectorsOf(length);
  if (sectors == 0) return;
  // A short image grows as far as the last sector written, and no further.
  const size_t end = static_cast<size_t>(offsetOf(side, start + sectors - 1)) + kSectorSize;
  if (bytes_.size() < end) bytes_.resize(end, 0);
  for (uint32_t s = 0; s < sectors; ++s) {
    const auto offset = static_cast<size_t>(offsetOf(side, start + s));
    // The save comes after any growth and before the first write; the sector pointer is also taken
    // after the growth, which may move the buffer.
    saveSector(offset);
    uint8_t* sector = bytes_.data() + offset;
    const uint32_t done = s * kSectorSize;
    const uint32_t piece = std::min(kSectorSize, length - done);
    if (data != nullptr)
      std::memcpy(sector, data + done, piece);
    else
      std::memset(sector, 0, piece);
    // The rest of the last sector is cleared, so that no old data lingers after the file.
    std::memset(sector + piece, 0, kSectorSize - piece);
  }
}

void Disc::commit(int side) {
  Catalogue& catalogue = catalogues_[side];
  std::stable_sort(
      catalogue.files.begin(), catalogue.files.end(),
      [](const CatalogueFile& a, const CatalogueFile& b) { return a.startSector > b.startSector; });
  if (!cycleMovedOn[side]) {
    catalogue.cycle = nextCycle(catalogue.cycle);
    cycleMovedOn[side] = true;
  }
  // Written over the catalogue as it stands, which keeps what the model leaves out.
  uint8_t sectors[kCatalogueSize];
  for (uint32_t i = 0; i < kCatalogueSize; ++i)
    sectors[i] = byteAt(offsetOf(side, i / kSectorSize) + i % kSectorSize);
  writeCatalogue(catalogue, sectors);
  for (uint32_t s = 0; s < kCatalogueSectors; ++s) {
    const auto offset = static_cast<size_t>(offsetOf(side, s));
    saveSector(offset);
    std::memcpy(bytes_.data() + offset, sectors + s * kSectorSize, kSectorSize);
  }
}

int Disc::replace(int side, const std::string& acornName, const uint8_t* data, uint32_t length,
                  const FileInfo* info) {
  if (!readOnly_.empty()) return EROFS;
  if (!isDiscName(acornName)) return EINVAL;
  // The disc's length field has 18 bits.
  if (length > 0x3FFFF) return ENOSPC;
  Catalogue& catalogue = catalogues_[side];
  const int index = find(side, acornName);
  if (index < 0 && catalogue.files.size() >= static_cast<size_t>(kMaxFiles)) return EMLINK;
  uint32_t start = 0;
  const uint32_t sectors = sectorsOf(length);
  if (index >= 0 && sectors <= sectorsOf(catalogue.files[static_cast<size_t>(index)].info.length)) {
    start = catalogue.files[static_cast<size_t>(index)].startSector;
  } else if (!findGap(side, sectors, index, start)) {
    return ENOSPC;
  }
  writeData(side, start, data, length);
  if (index < 0) {
    CatalogueFile file;
    file.acornName = acornName;
    file.info = FileInfo{0, 0, 0, 0};
    catalogue.files.push_back(file);
  }
  CatalogueFile& file =
      catalogue.files[index < 0 ? catalogue.files.size() - 1 : static_cast<size_t>(index)];
  file.info.length = length;
  file.startSector = start;
  if (info != nullptr) file.info = discInfoOf(*info, length);
  commit(side);
  return 0;
}

int Disc::remove(int side, const std::string& acornName) {
  if (!readOnly_.empty()) return EROFS;
  const int index = find(side, acornName);
  if (index < 0) return ENOENT;
  std::vector<CatalogueFile>& files = catalogues_[side].files;
  files.erase(files.begin() + index);
  commit(side);
  return 0;
}

int Disc::rename(int oldSide, const std::string& oldName, int newSide, const std::string& newName) {
  if (!readOnly_.empty()) return EROFS;
  const int index = find(oldSide, oldName);
  if (index < 0) return ENOENT;
  if (!isDiscName(newName)) return EINVAL;
  const int taken = find(newSide, newName);
  if (taken >= 0 && !(newSide == oldSide && taken == index)) return EEXIST;
  if (newSide == oldSide) {
    catalogues_[oldSide].files[static_cast<size_t>(index)].acornName = newName;
    commit(oldSide);
    return 0;
  }
  const CatalogueFile moved = catalogues_[oldSide].files[static_cast<size_t>(index)];
  const std::vector<uint8_t> data = read(oldSide, index);
  if (int placed = replace(newSide, newName, data.data(), moved.info.length); placed != 0)
    return placed;
  CatalogueFile& file = catalogues_[newSide].files[static_cast<size_t>(find(newSide, newName))];
  file.info = moved.info;
  commit(newSide);
  return remove(oldSide, oldName);
}

int Disc::setInfo(int side, const std::string& acornName, const FileInfo& info) {
  if (!readOnly_.empty()) return EROFS;
  const int index = find(side, acornName);
  if (index < 0) return ENOENT;
  FileInfo& stored = catalogues_[side].files[static_cast<size_t>(index)].info;
  const FileInfo wanted = discInfoOf(info, stored.length);
  if (wanted.load == stored.load && wanted.exec == stored.exec &&
      wanted.attributes == stored.attributes)
    return 0;
  stored = wanted;
  commit(side);
  return 0;
}

int Disc::setBootOption(int side, uint8_t option) {
  if (!readOnly_.empty()) return EROFS;
  if (catalogues_[side].bootOption == (option & 3)) return 0;
  catalogues_[side].bootOption = option & 3;
  commit(side);
  return 0;
}

int Disc::setTitle(int side, const std::string& title) {
  if (!readOnly_.empty()) return EROFS;
  if (catalogues_[side].title == title) return 0;
  catalogues_[side].title = title.substr(0, 12);
  commit(side);
  return 0;
}

int Disc::compact(int side) {
  if (!readOnly_.empty()) return EROFS;
  Catalogue& catalogue = catalogues_[side];
  std::vector<size_t> order(catalogue.files.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return catalogue.files[a].startSector < catalogue.files[b].startSector;
  });
  bool moved = false;
  uint32_t next = catalogueSectors_[side];
  for (size_t k : order) {
    CatalogueFile& file = catalogue.files[k];
    const uint32_t sectors = sectorsOf(file.info.length);
    // A zero-length file holds no sector, and stays where it is.
    if (sectors == 0) continue;
    if (file.startSector != next) {
      // Files only move down, and the lowest first, so a file's old sectors are read before
      // any later file is written over them.
      const std::vector<uint8_t> data = read(side, static_cast<int>(k));
      writeData(side, next, data.data(), file.info.length);
      file.startSector = next;
      moved = true;
    }
    next += sectors;
  }
  if (moved) commit(side);
  return 0;
}

uint32_t Disc::sectorsUsed(int side) const {
  uint32_t used = catalogueSectors_[side];
  for (const CatalogueFile& file : catalogues_[side].files) used += sectorsOf(file.info.length);
  return used;
}

int Disc::setCycle(int side, uint8_t cycle) {
  if (!readOnly_.empty()) return EROFS;
  if (catalogues_[side].cycle == cycle) return 0;
  catalogues_[side].cycle = cycle;
  const bool movedOn = cycleMovedOn[side];
  cycleMovedOn[side] = true;
  commit(side);
  cycleMovedOn[side] = movedOn;
  return 0;
}

}  // namespace oxbel::dfs

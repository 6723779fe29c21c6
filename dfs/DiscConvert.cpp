/*
 * Rearranges disc images in memory a sector at a time: sideOf lifts one side out of either layout,
 * interleave puts two together, and the public functions add the checks. A side's length comes
 * from its own catalogue through tracksOfSide, except in changeTracks, which is given the length
 * and writes it into the catalogue. An empty string means success, any other the reason for
 * refusal. Result images are assigned last, so a refusal leaves them as they were.
 */
#include "dfs/DiscConvert.h"

#include <algorithm>
#include <cstring>

#include "dfs/DfsCatalogue.h"
#include "dfs/Disc.h"

namespace oxbel::dfs {

namespace {

// The sectors of one side, tracks long, read with the sector offsets of the layout given; bytes
// past the end of image read as zeros.
std::vector<uint8_t> sideOf(const std::vector<uint8_t>& image, bool doubleSided, int side,
                            uint32_t tracks) {
  std::vector<uint8_t> out(static_cast<size_t>(tracks) * kTrackSize, 0);
  for (uint32_t sector = 0; sector < tracks * kSectorsPerTrack; ++sector) {
    const auto from = static_cast<size_t>(sectorOffset(doubleSided, side, sector));
    // Skipping leaves the zeros in place and also keeps image.size() - from below from wrapping
    // round.
    if (from >= image.size()) continue;
    std::memcpy(out.data() + sector * kSectorSize, image.data() + from,
                std::min<size_t>(kSectorSize, image.size() - from));
  }
  return out;
}

// The sides, each tracks long, as one interleaved image.
std::vector<uint8_t> interleave(const std::vector<uint8_t>& side0,
                                const std::vector<uint8_t>& side1, uint32_t tracks) {
  std::vector<uint8_t> out(static_cast<size_t>(tracks) * kTrackSize * 2, 0);
  for (uint32_t sector = 0; sector < tracks * kSectorsPerTrack; ++sector)
    for (int side = 0; side < 2; ++side) {
      const std::vector<uint8_t>& from = side == 0 ? side0 : side1;
      const size_t at = static_cast<size_t>(sector) * kSectorSize;
      // A side shorter than tracks leaves zeros in its places.
      if (at >= from.size()) continue;
      std::memcpy(out.data() + sectorOffset(true, side, sector), from.data() + at,
                  std::min<size_t>(kSectorSize, from.size() - at));
    }
  return out;
}

// The tracks of both sides of a double-sided image whose sides are side0 and side1 (each from
// its sector 0), which must be the same.
std::string commonTracks(const std::vector<uint8_t>& side0, const std::vector<uint8_t>& side1,
                         uint32_t& tracks) {
  uint32_t tracks1 = 0;
  if (std::string problem = tracksOfSide(side0, tracks); !problem.empty())
    return "side 0: " + problem;
  if (std::string problem = tracksOfSide(side1, tracks1); !problem.empty())
    return "side 1: " + problem;
  // Tracks are compared, not sectors: at ten sectors a track, sides of 395 and 400 sectors are
  // both 40 tracks and pass.
  if (tracks != tracks1)
    return "side 0 has " + std::to_string(tracks) + " tracks and side 1 " +
           std::to_string(tracks1) + "; make them the same first";
  return {};
}

// A side's sector count set in its catalogue (sector 1, byte 6 bits 0-1 and byte 7).
void setSectorCount(std::vector<uint8_t>& image, bool doubleSided, int side, uint32_t count) {
  uint8_t* s1 = image.data() + sectorOffset(doubleSided, side, 1);
  // The upper six bits of byte 6 are not part of the count and are kept. A count of 800 (0x320)
  // puts 3 in the low two bits and 0x20 in byte 7.
  s1[6] = static_cast<uint8_t>((s1[6] & 0xFC) | (count >> 8 & 3));
  s1[7] = static_cast<uint8_t>(count);
}

}  // namespace

std::string tracksOfSide(const std::vector<uint8_t>& image, uint32_t& tracks) {
  // readCatalogue gets a bare pointer, so the length must be checked before it.
  if (image.size() < kCatalogueSize) return "the image is too short to hold the catalogue";
  const uint32_t count = readCatalogue(image.data()).sectorCount;
  if (count < kCatalogueSectors || count > kSectorsPerSide)
    return "the catalogue claims a disc of " + std::to_string(count) + " sectors";
  // A part track counts as a whole one: 401 sectors give (401 + 9) / 10 = 41 tracks.
  tracks = (count + kSectorsPerTrack - 1) / kSectorsPerTrack;
  return {};
}

std::string splitSides(const std::vector<uint8_t>& dsd, std::vector<uint8_t>& side0,
                       std::vector<uint8_t>& side1) {
  std::vector<uint8_t> sides[2];
  for (int side = 0; side < 2; ++side) {
    // The side is read at its greatest length, because its real one is known only from the
    // catalogue inside it; the resize below then never lengthens it.
    std::vector<uint8_t> whole = sideOf(dsd, true, side, kSectorsPerSide / kSectorsPerTrack);
    uint32_t tracks = 0;
    if (std::string problem = tracksOfSide(whole, tracks); !problem.empty())
      return "side " + std::to_string(side) + ": " + problem;
    whole.resize(static_cast<size_t>(tracks) * kTrackSize);
    sides[side] = std::move(whole);
  }
  side0 = std::move(sides[0]);
  side1 = std::move(sides[1]);
  return {};
}

std::string joinSides(const std::vector<uint8_t>& side0, const std::vector<uint8_t>& side1,
                      std::vector<uint8_t>& dsd) {
  uint32_t tracks = 0;
  if (std::string problem = commonTracks(side0, side1, tracks); !problem.empty()) return problem;
  // interleave would silently drop whatever lies past tracks, so a longer side is refused; a
  // shorter one is filled up with zeros.
  for (const std::vector<uint8_t>* side : {&side0, &side1})
    if (side->size() > static_cast<size_t>(tracks) * kTrackSize)
      return std::string("side ") + (side == &side0 ? "0" : "1") + " is longer than its " +
             std::to_string(tracks) + " tracks";
  dsd = interleave(side0, side1, tracks);
  return {};
}

std::string toSequential(const std::vector<uint8_t>& interleaved,
                         std::vector<uint8_t>& sequential) {
  std::vector<uint8_t> side0;
  std::vector<uint8_t> side1;
  if (std::string problem = splitSides(interleaved, side0, side1); !problem.empty()) return problem;
  uint32_t tracks = 0;
  // splitSides accepts sides of different lengths, but toInterleaved finds the start of side 1
  // from the length of side 0, so here they must agree.
  if (std::string problem = commonTracks(side0, side1, tracks); !problem.empty()) return problem;
  sequential = std::move(side0);
  sequential.insert(sequential.end(), side1.begin(), side1.end());
  return {};
}

std::string toInterleaved(const std::vector<uint8_t>& sequential,
                          std::vector<uint8_t>& interleaved) {
  uint32_t tracks = 0;
  if (std::string problem = tracksOfSide(sequential, tracks); !problem.empty())
    return "side 0: " + problem;
  const size_t sideLength = static_cast<size_t>(tracks) * kTrackSize;
  if (sequential.size() > 2 * sideLength)
    return "the image is longer than two sides of " + std::to_string(tracks) + " tracks";
  // The min keeps the cut inside a short image. If nothing is left for side 1, joinSides refuses
  // it as too short for its catalogue.
  const std::vector<uint8_t> side0(
      sequential.begin(),
      sequential.begin() + static_cast<long>(std::min(sideLength, sequential.size())));
  const std::vector<uint8_t> side1(
      sequential.begin() + static_cast<long>(std::min(sideLength, sequential.size())),
      sequential.end());
  return joinSides(side0, side1, interleaved);
}

std::string changeTracks(const std::vector<uint8_t>& image, bool doubleSided, uint32_t tracks,
                         std::vector<uint8_t>& out, std::vector<std::string>& notes) {
  Disc disc(image, doubleSided);
  if (!disc.damage().empty()) return "the image is damaged: " + disc.damage();
  const uint32_t sectors = tracks * kSectorsPerTrack;
  for (int side = 0; side < disc.sides(); ++side) {
    const std::string where = doubleSided ? "side " + std::to_string(side) + ": " : "";
    const uint32_t used = disc.sectorsUsed(side);
    if (used > sectors)
      return where + "its catalogue and files take " + std::to_string(used) +
             " sectors, and a side of " + std::to_string(tracks) + " tracks holds " +
             std::to_string(sectors);
    // Becomes the sector after the last one a file occupies. A 300-byte file at sector 500 takes
    // two sectors and ends at 502, past the 400 of 40 tracks, so its side must be compacted even
    // if little of it is used. Empty files occupy nothing, so their start does not count.
    uint32_t end = kCatalogueSectors;
    for (const CatalogueFile& file : disc.catalogue(side).files)
      if (file.info.length != 0)
        end = std::max(end, file.startSector + (file.info.length + kSectorSize - 1) / kSectorSize);
    if (end <= sectors) continue;
    // Asked only when files must move, so a read-only disc whose files already lie within the new
    // end is still converted.
    if (!disc.readOnly().empty()) return where + "it cannot be compacted: " + disc.readOnly();
    disc.compact(side);
    notes.push_back(where + "compacted, so that its files lie within " + std::to_string(tracks) +
                    " tracks");
  }
  std::vector<uint8_t> sides[2];
  for (int side = 0; side < disc.sides(); ++side) {
    // Read from disc, not image, to take in any compaction. Sectors past the end of its bytes come
    // out as zeros, which is how a side grows.
    sides[side] = sideOf(disc.bytes(), doubleSided, side, tracks);
    // What sideOf returned is a single-sided image, hence false and side 0 for either side.
    setSectorCount(sides[side], false, 0, sectors);
  }
  out = doubleSided ? interleave(sides[0], sides[1], tracks) : std::move(sides[0]);
  return {};
}

}  // namespace oxbel::dfs

// Writing Acorn DFS disc images: the files of one or two sides laid out as DFS lays them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dfs/DfsCatalogue.h"

namespace oxbel::dfs {

struct ImageFile {
  std::string acornName;  // 'D.NAME'
  FileInfo info;          // length is taken from data
  std::vector<uint8_t> data;
};

struct ImageSide {
  std::vector<ImageFile> files;
  uint8_t bootOption = 0;
  std::string title;  // cut to 12 bytes
  uint8_t cycle = 0;
};

// Lays out one side: files from sector 2 upward with no gaps, in ascending byte order of their
// Acorn names (so the same files always give the same bytes), the catalogue in descending start
// sector. A zero-length file takes no sector. Empty when the side can be written; otherwise the
// reason, naming the file. Addresses that the disc cannot keep are named in notes.
std::string layOutSide(ImageSide& side, Catalogue& catalogue, std::vector<std::string>& notes);

// A whole image of 80 tracks: one side, or two interleaved track by track, each with its own
// title and cycle number. Nothing goes into image when a side is refused; the result is then
// the reason.
std::string writeImage(std::vector<ImageSide>& sides, std::vector<uint8_t>& image,
                       std::vector<std::string>& notes);
// The same with one title for every side.
std::string writeImage(std::vector<ImageSide>& sides, const std::string& title,
                       std::vector<uint8_t>& image, std::vector<std::string>& notes);

// A formatted blank image of tracks tracks (40 or 80) a side, written full length: every side's
// catalogue empty, its sector count tracks x 10, the title given (cut to 12 bytes).
std::vector<uint8_t> blankImage(bool doubleSided, uint32_t tracks, const std::string& title = {});

}  // namespace oxbel::dfs

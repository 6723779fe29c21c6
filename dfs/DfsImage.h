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
};

// Lays out one side: files from sector 2 upward with no gaps, in ascending byte order of their
// Acorn names (so the same files always give the same bytes), the catalogue in descending start
// sector. A zero-length file takes no sector. Empty when the side can be written; otherwise the
// reason, naming the file. Addresses that the disc cannot keep are named in notes.
std::string layOutSide(ImageSide& side, const std::string& title, Catalogue& catalogue,
                       std::vector<std::string>& notes);

// A whole image of 80 tracks: one side, or two interleaved track by track. Nothing goes into
// image when a side is refused; the result is then the reason.
std::string writeImage(std::vector<ImageSide>& sides, const std::string& title,
                       std::vector<uint8_t>& image, std::vector<std::string>& notes);

}  // namespace oxbel::dfs

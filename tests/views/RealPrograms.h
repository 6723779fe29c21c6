// The BASIC programs of the real disc images, found by their structure, for the tests and the
// benchmark.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dfs/Disc.h"
#include "views/Basic.h"

namespace oxbel::test {

struct RealProgram {
  std::string name;  // IMAGE:SIDE:D.NAME
  std::vector<uint8_t> bytes;
};

// Every file of every image in dir that parses as a program, in name order.
inline std::vector<RealProgram> realPrograms(const std::string& dir) {
  std::vector<std::filesystem::path> images;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    const std::string ext = item.path().extension().string();
    if (ext == ".ssd" || ext == ".dsd") images.push_back(item.path());
  }
  std::sort(images.begin(), images.end());
  std::vector<RealProgram> programs;
  for (const auto& path : images) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    const dfs::Disc disc(std::move(bytes), path.extension() == ".dsd");
    for (int side = 0; side < disc.sides(); ++side) {
      const auto& files = disc.catalogue(side).files;
      for (size_t i = 0; i < files.size(); ++i) {
        std::vector<uint8_t> data = disc.read(side, static_cast<int>(i));
        if (data.size() > 2 && !views::checkBasic(data))
          programs.push_back(
              {path.filename().string() + ":" + std::to_string(side) + ":" + files[i].acornName,
               std::move(data)});
      }
    }
  }
  return programs;
}

}  // namespace oxbel::test

/*
 * Drives a server through request frames and reads the disc image behind it directly, so that
 * tests can compare the two. The constructor puts an image in the volumes directory before the
 * session starts, and the request methods then share that one session, so an open handle or a
 * selected drive carries over between calls. Most changes come back as text through outcome(). The
 * free functions never ask the server: they work from the listing or from raw image bytes, with
 * sector positions coming from offsetOf().
 */
#include "tests/volumes/ImageRig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/TestData.h"

namespace oxbel::test::image_test {

std::map<std::string, std::vector<ListedSide>> readCatalogues(const std::string& path) {
  std::map<std::string, std::vector<ListedSide>> images;
  std::ifstream in(path);
  std::string line;
  // Points into the map, whose elements stay put as later images are added. Side and file rows
  // before the first image row are skipped.
  std::vector<ListedSide>* sides = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("image: ", 0) == 0) {
      sides = &images[line.substr(7)];
    } else if (sides != nullptr && line.rfind("  side ", 0) == 0) {
      ListedSide side;
      const size_t title = line.find("title=\"") + 7;
      side.title = line.substr(title, line.find('"', title) - title);
      side.boot = line[line.find("boot=") + 5] - '0';
      sides->push_back(side);
    } else if (sides != nullptr && !sides->empty() && line.rfind("    ", 0) == 0 &&
               line.size() > 6 && line[5] == '.' && line.find("WARNING") == std::string::npos &&
               line.find("dir.name") == std::string::npos) {
      // A file row has four spaces, a directory character and a dot, hence the test of column 5.
      std::istringstream fields(line);
      ListedFile file;
      std::string locked;
      // Load, exec and length are hexadecimal but the start sector is decimal. A row without a
      // lock column leaves the string empty, so the file counts as unlocked.
      fields >> file.acornName >> std::hex >> file.load >> file.exec >> file.length >> std::dec >>
          file.start >> locked;
      file.locked = locked == "L";
      sides->back().files.push_back(file);
    }
  }
  return images;
}

long offsetOf(bool doubleSided, int side, uint32_t sector) {
  if (!doubleSided) return static_cast<long>(sector) * 256;
  // Tracks of ten sectors alternate between the sides. Sector 12 of side 1 is track 1, so (1 * 2 +
  // 1) * 10 + 2 = 32, at byte 8192.
  return static_cast<long>(((sector / 10) * 2 + static_cast<uint32_t>(side)) * 10 + sector % 10) *
         256;
}

Bytes fileBytes(const Bytes& image, bool doubleSided, int side, uint32_t start, uint32_t length) {
  Bytes data(length, 0);
  for (uint32_t i = 0; i < length; ++i) {
    // Worked out for each byte, as a file that crosses a track is not contiguous in a double-sided
    // image.
    const auto at = static_cast<size_t>(offsetOf(doubleSided, side, start + i / 256) + i % 256);
    if (at < image.size()) data[i] = image[at];
  }
  return data;
}

uint8_t cycleOf(const Bytes& image, bool doubleSided, int side) {
  return image.at(static_cast<size_t>(offsetOf(doubleSided, side, 1) + 4));
}

uint8_t bootOf(const Bytes& image, bool doubleSided, int side) {
  // The shift binds before the mask, so this is bits 4 and 5: 0x31 gives 3.
  return image.at(static_cast<size_t>(offsetOf(doubleSided, side, 1) + 6)) >> 4 & 3;
}

ImageRig::ImageRig(const std::string& fileName, const Bytes* data,
                   const std::function<void(Rig&)>& prepare) {
  image = rig.volumesDir() + "/" + fileName;
  writeFile(image, data != nullptr ? *data : readFile(kDfsDir + "/" + fileName));
  doubleSided = fileName.substr(fileName.size() - 3) == "dsd";
  // Drops four characters, so fileName needs a dot and a three-letter extension.
  rig.settings.defaultVolumeName = fileName.substr(0, fileName.size() - 4);
  // The image is already in place here, so prepare may move or replace it.
  if (prepare) prepare(rig);
  rig.startSession();
}

std::string outcome(const std::vector<Reply>& replies) {
  for (const Reply& reply : replies)
    if (reply.isError())
      return "error " + std::to_string(reply.errorNumber()) + " " + reply.errorText();
  return "ok";
}

std::vector<uint32_t> ImageRig::info(const std::string& spec) {
  std::vector<Reply> replies = rig.exchange({{8, 5}, bytesOf(spec)});
  if (replies.size() != 2 || replies[0].data.size() != 16) return {};
  return {replies[0].word(0), replies[0].word(1), replies[0].word(2), replies[0].word(3),
          replies[1].byte()};
}

Bytes ImageRig::load(const std::string& spec) {
  std::vector<Reply> replies = rig.exchange({{8, 255}, bytesOf(spec)});
  Bytes data;
  // File data starts at the third reply. A refused load with fewer replies looks like an empty
  // file.
  for (size_t i = 2; i < replies.size(); ++i)
    data.insert(data.end(), replies[i].data.begin(), replies[i].data.end());
  return data;
}

std::string ImageRig::save(const std::string& spec, const Bytes& data, uint32_t load,
                           uint32_t exec) {
  const auto length = static_cast<uint32_t>(data.size());
  // The last two words are the start and the exclusive end: 3000 bytes run from 0x1000 to 0x1BB8.
  return outcome(
      rig.exchange({{8, 0}, bytesOf(spec), wordsOf({load, exec, 0x1000, 0x1000 + length}), data}));
}

std::string ImageRig::remove(const std::string& spec) {
  return outcome(rig.exchange({{8, 6}, bytesOf(spec)}));
}

std::string ImageRig::rename(const std::string& from, const std::string& to) {
  return outcome(rig.exchange({{134}, bytesOf(from), bytesOf(to)}));
}

std::string ImageRig::access(const std::string& spec, const std::string& letters) {
  return outcome(rig.exchange({{128}, bytesOf(spec), bytesOf(letters)}));
}

std::string ImageRig::setBootOption(int drive, int option) {
  // The option request names no drive, so the session moves to it first, and stays there
  // afterwards.
  std::string restored = outcome(rig.request({254, static_cast<uint8_t>(drive), '$', 0, '$'}));
  if (restored != "ok") return restored;
  return outcome(rig.request({41, 0, 4, static_cast<uint8_t>(option)}));
}

uint8_t ImageRig::open(uint8_t mode, const std::string& spec) {
  std::vector<Reply> replies = rig.exchange({{13, mode, 0}, bytesOf(spec)});
  // An error also gives 0, so callers must check the handle before using it.
  return replies.size() == 1 && replies[0].isByte() ? replies[0].byte() : 0;
}

std::string ImageRig::put(uint8_t handle, const Bytes& data) {
  // One request a byte. Bytes sent before a failure are not taken back.
  for (uint8_t byte : data)
    if (std::string result = outcome(rig.request({11, handle, byte})); result != "ok")
      return result;
  return "ok";
}

std::string ImageRig::close(uint8_t handle) { return outcome(rig.request({13, 0, handle})); }

std::string ImageRig::command(uint8_t code, const std::string& argument) {
  std::vector<Reply> replies = rig.exchange({{code}, bytesOf(argument)});
  // A reply that is neither text nor an error gives "ok"; no reply gives an empty string.
  return replies.empty() ? "" : replies[0].isText() ? replies[0].text() : outcome(replies);
}

}  // namespace oxbel::test::image_test

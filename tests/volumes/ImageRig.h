// Image volumes through real frames: a Rig whose default volume is a copy of a disc image, the
// requests the image tests send, and an independent reading of the images' catalogues.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Rig.h"

namespace oxbel::test::image_test {

// One file of catalogues.txt.
struct ListedFile {
  std::string acornName;
  uint32_t load = 0;
  uint32_t exec = 0;
  uint32_t length = 0;
  uint32_t start = 0;
  bool locked = false;
};

struct ListedSide {
  std::string title;
  int boot = 0;
  std::vector<ListedFile> files;
};

// The images of catalogues.txt by file name, each with its listed sides.
std::map<std::string, std::vector<ListedSide>> readCatalogues(const std::string& path);

// Byte offset of a sector of a side, as the image layout has it.
long offsetOf(bool doubleSided, int side, uint32_t sector);
// The bytes of a file as a disc drive would read them: zeros past the end of the image.
Bytes fileBytes(const Bytes& image, bool doubleSided, int side, uint32_t start, uint32_t length);

// Catalogue header fields of a side straight from the image bytes.
uint8_t cycleOf(const Bytes& image, bool doubleSided, int side);
uint8_t bootOf(const Bytes& image, bool doubleSided, int side);

class ImageRig {
 public:
  // Copies the image of the test data folder (or the bytes given) into the volumes directory as
  // fileName, makes its volume the default and starts a session; prepare, when given, runs just
  // before the session starts (to construct a server of the test's own).
  explicit ImageRig(const std::string& fileName, const Bytes* bytes = nullptr,
                    const std::function<void(Rig&)>& prepare = {});

  Rig rig;
  std::string image;  // the copy's host path
  bool doubleSided = false;

  Bytes bytes() const { return readFile(image); }

  // OSFILE 5: load, exec, length, attributes and the object type.
  std::vector<uint32_t> info(const std::string& spec);
  Bytes load(const std::string& spec);
  // The replies as text: "ok" for a request that succeeded, else "error N Text".
  std::string save(const std::string& spec, const Bytes& data, uint32_t load = 0x1900,
                   uint32_t exec = 0x8023);
  std::string remove(const std::string& spec);
  std::string rename(const std::string& from, const std::string& to);
  std::string access(const std::string& spec, const std::string& letters);
  // *OPT 4 on drive.
  std::string setBootOption(int drive, int option);
  // OSFIND: the handle, or 0.
  uint8_t open(uint8_t mode, const std::string& spec);
  std::string put(uint8_t handle, const Bytes& data);
  std::string close(uint8_t handle);
  // A star command with a text argument: the text of its reply.
  std::string command(uint8_t code, const std::string& argument);
};

// "ok" when no reply is an error, else the first error as "error N Text".
std::string outcome(const std::vector<Reply>& replies);

}  // namespace oxbel::test::image_test

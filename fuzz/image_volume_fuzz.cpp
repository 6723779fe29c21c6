// Image volumes on arbitrary images: the input's first byte chooses an .ssd (even) or a .dsd
// (odd), the rest is the image, mounted as a volume of the scratch tree. Every file is listed,
// looked up and read through the host operations, which must leave the image's bytes as they
// were; then a file is saved, renamed and deleted, which on an image that mounted sound must
// leave it sound, and on a damaged one must change nothing. The sentinel tree beside the
// volumes is checked after every input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzTree.h"
#include "link/StreamLink.h"
#include "tests/support/MemoryStream.h"
#include "volumes/ImageVolume.h"

namespace {

oxbel::fuzz::FuzzTree& tree() {
  static oxbel::fuzz::FuzzTree made;
  return made;
}

std::string readWhole(const std::string& path) {
  std::string data;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char piece[4096];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) data.append(piece, n);
    std::fclose(file);
  }
  return data;
}

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "image volume: %s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  oxbel::fuzz::FuzzTree& scratch = tree();
  scratch.reset();
  const bool doubleSided = (data[0] & 1) != 0;
  const std::string image =
      scratch.settings.volumesPath + (doubleSided ? "/Fuzz.dsd" : "/Fuzz.ssd");
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  oxbel::fuzz::writeWhole(image, bytes);

  oxbel::MemoryStream stream;
  oxbel::StreamLink link(stream);
  oxbel::fuzz::QuietServer server(scratch.settings, link);
  if (!server.start()) __builtin_trap();
  if (server.selectVolume("Fuzz")) {
    check(server.mountedImage != nullptr, "the image volume was not mounted");
    const bool sound = server.mountedImage->disc().damage().empty();
    for (int drive : {0, 2}) {
      const std::string dir = server.drivePath(drive);
      server.listMatching(oxbel::kListFiles, dir, "*");
      const std::vector<oxbel::DirEntry> entries = server.listing;
      for (const oxbel::DirEntry& entry : entries) {
        const std::string path = dir + "/" + entry.hostName;
        oxbel::FileInfo info;
        check(server.getFileInfo(path, info), "a listed file was not found");
        std::vector<uint8_t> content;
        check(static_cast<bool>(server.readWholeHostFile(path, content)) &&
                  content.size() == info.length,
              "a listed file could not be read whole");
      }
    }
    check(readWhole(image) == bytes, "reading changed the image");

    const std::string path = server.drivePath(0) + "/$NEW";
    const std::vector<uint8_t> saved(300, 0x5A);
    bool changed = static_cast<bool>(server.replaceHostFile(path, saved.data(), 300));
    changed = static_cast<bool>(server.setFileInfo(path, oxbel::FileInfo{1, 2, 0, 8})) || changed;
    changed =
        static_cast<bool>(server.renameHostFile(path, server.drivePath(2) + "/$MOVED")) || changed;
    (void)server.removeHostFile(server.drivePath(2) + "/$MOVED");
    (void)server.removeHostFile(path);
    const std::string after = readWhole(image);
    if (!sound) check(after == bytes, "a damaged image was changed");
    const std::vector<uint8_t> written(after.begin(), after.end());
    if (sound)
      check(oxbel::dfs::Disc(written, doubleSided).damage().empty(),
            "a change damaged a sound image");
    (void)changed;
  }
  std::remove(image.c_str());
  scratch.checkSentinel();
  return 0;
}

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
#include "server/Server.h"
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
  oxbel::Server server(scratch.settings, link, oxbel::fuzz::quietConsole());
  if (!server.start()) __builtin_trap();
  if (server.selectVolume("Fuzz")) {
    oxbel::volumes::Volume& volume = *server.session().volume;
    check(volume.path() == image, "the image volume was not mounted");
    const bool sound = volume.writable();
    for (int drive : {0, 2}) {
      for (const oxbel::DirEntry& entry : volume.list(drive)) {
        const oxbel::volumes::VolumeFile file = volume.listedFile(drive, entry);
        oxbel::FileInfo info;
        check(volume.info(file, info), "a listed file was not found");
        std::vector<uint8_t> content;
        oxbel::HostResult read;
        check(volume.read(file, info, content, read) && static_cast<bool>(read) &&
                  content.size() == info.length,
              "a listed file could not be read whole");
      }
    }
    check(readWhole(image) == bytes, "reading changed the image");

    oxbel::volumes::VolumeFile file, moved;
    check(volume.locate(0, "$.NEW", file) && volume.locate(2, "$.MOVED", moved),
          "a DFS name was refused");
    const std::vector<uint8_t> saved(300, 0x5A);
    bool changed = static_cast<bool>(volume.write(file, saved.data(), 300));
    changed = static_cast<bool>(volume.setAttributes(file, oxbel::FileInfo{1, 2, 0, 8})) || changed;
    changed = static_cast<bool>(volume.rename(file, moved)) || changed;
    (void)volume.remove(moved);
    (void)volume.remove(file);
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

// The disc image unpacker on arbitrary images: unpacked into a volume of the scratch tree, with
// the sentinel tree beside it checked after every image. The same bytes are checked for their
// problems, converted between layouts and track counts (a conversion that succeeds converted
// back and again gives the same bytes) and put into a disc of an MMB.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dfs/Disc.h"
#include "dfs/DiscConvert.h"
#include "dfs/Mmb.h"
#include "fuzz/FuzzTree.h"
#include "link/StreamLink.h"
#include "server/Server.h"
#include "tests/support/MemoryStream.h"

namespace {

oxbel::fuzz::FuzzTree& tree() {
  static oxbel::fuzz::FuzzTree made;
  return made;
}

// Everything of the disc format that takes whole images, on image; a broken promise traps.
void convert(const std::vector<uint8_t>& image) {
  for (bool doubleSided : {false, true}) {
    const oxbel::dfs::Disc disc(image, doubleSided);
    const std::vector<std::string> problems = disc.problems();
    if (!disc.damage().empty() && (problems.empty() || problems.front() != disc.damage()))
      __builtin_trap();
    for (uint32_t tracks : {40u, 80u}) {
      std::vector<uint8_t> out;
      std::vector<std::string> notes;
      if (oxbel::dfs::changeTracks(image, doubleSided, tracks, out, notes).empty() &&
          !oxbel::dfs::Disc(out, doubleSided).damage().empty())
        __builtin_trap();
    }
  }
  std::vector<uint8_t> sequential;
  if (oxbel::dfs::toSequential(image, sequential).empty()) {
    std::vector<uint8_t> interleaved;
    std::vector<uint8_t> again;
    if (!oxbel::dfs::toInterleaved(sequential, interleaved).empty() ||
        !oxbel::dfs::toSequential(interleaved, again).empty() || again != sequential)
      __builtin_trap();
  }
  std::vector<uint8_t> side0;
  std::vector<uint8_t> side1;
  (void)oxbel::dfs::splitSides(image, side0, side1);
  std::vector<uint8_t> disc;
  if (oxbel::dfs::mmb::discOfImage(image, disc).empty() &&
      oxbel::dfs::mmb::imageOfDisc(disc).size() > disc.size())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oxbel::fuzz::FuzzTree& scratch = tree();
  scratch.reset();
  std::string image = scratch.root() + "/sentinel.img";
  oxbel::fuzz::writeWhole(image, std::string(reinterpret_cast<const char*>(data), size));
  oxbel::MemoryStream stream;
  oxbel::StreamLink link(stream);
  oxbel::Server server(scratch.settings, link, oxbel::fuzz::quietConsole());
  if (!server.start()) __builtin_trap();
  server.unpackDiscImage(image, "NEW");
  // Unpacking into the current volume refreshes it.
  server.unpackDiscImage(image, "OxBoot");
  std::remove(image.c_str());
  convert(std::vector<uint8_t>(data, data + size));
  scratch.checkSentinel();
  return 0;
}

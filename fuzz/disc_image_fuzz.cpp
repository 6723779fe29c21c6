// The disc image unpacker on arbitrary images: unpacked into a volume of the scratch tree, with
// the sentinel tree beside it checked after every image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzTree.h"
#include "link/StreamLink.h"
#include "server/Server.h"
#include "tests/support/MemoryStream.h"

namespace {

oxbel::fuzz::FuzzTree& tree() {
  static oxbel::fuzz::FuzzTree made;
  return made;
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
  scratch.checkSentinel();
  return 0;
}

// The ADFS reader on arbitrary images, in both layouts: a disc it reads is read out whole, every
// file's data of its own length and every path found again as itself; a disc it refuses says
// why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "adfs/AdfsDisc.h"

namespace {

void readOut(const oxbel::adfs::Disc& disc, const oxbel::adfs::Object& directory) {
  for (const oxbel::adfs::Object& entry : directory.entries) {
    if (disc.find(entry.path) == nullptr) std::abort();
    if (entry.isDirectory())
      readOut(disc, entry);
    else if (disc.data(entry).size() != entry.length)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool interleaved : {false, true}) {
    std::string problem;
    const std::optional<oxbel::adfs::Disc> disc =
        oxbel::adfs::Disc::read(std::vector<uint8_t>(data, data + size), interleaved, problem);
    if (!disc && problem.empty()) std::abort();
    if (disc) readOut(*disc, disc->root());
  }
  return 0;
}

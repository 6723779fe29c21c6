// oxbel-volume: see volume/VolumeTool.h.
#include <cstdio>
#include <exception>
#include <new>

#include "volume/VolumeTool.h"

int main(int argc, char** argv) {
  try {
    return oxbel::volume::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so this handler must come first.
    std::fputs("oxbel-volume: out of memory\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "oxbel-volume: unexpected failure: %s\n", error.what());
  }
  // Reached only after a caught exception; otherwise the status from run is returned.
  return 1;
}

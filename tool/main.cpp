// oxbel-volume: see tool/VolumeTool.h.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tool/VolumeTool.h"

namespace {

// An option written "--NAME=VALUE" is the two words "--NAME VALUE", as the tool reads them.
std::vector<std::string> withOptionValuesApart(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    if (arg.starts_with("--") && equals != std::string::npos && equals > 2) {
      args.push_back(arg.substr(0, equals));
      args.push_back(arg.substr(equals + 1));
    } else {
      args.push_back(arg);
    }
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return oxbel::volume::run(withOptionValuesApart(argc, argv));
  } catch (const std::bad_alloc&) {
    std::fputs("oxbel-volume: out of memory\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "oxbel-volume: unexpected failure: %s\n", error.what());
  }
  return 1;
}

// The configuration reader on arbitrary files. A fault in the file ends the program with a
// fatal error; here the fatal-error hook turns that into an exception, so the next file can
// be read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/Configuration.h"
#include "common/Diagnostics.h"
#include "fuzz/FuzzTree.h"

namespace {

struct ConfigurationFault {};

[[noreturn]] void throwFault() { throw ConfigurationFault(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The scratch tree holds nothing this target uses but its own directory, removed at exit.
  static const oxbel::fuzz::FuzzTree tree;
  static const std::string path = tree.root() + "/oxbel.cnf";
  oxbel::fuzz::writeWhole(path, std::string(reinterpret_cast<const char*>(data), size));
  oxbel::ProgramSettings settings;
  oxbel::setFatalErrorHook(throwFault);
  try {
    oxbel::readConfiguration(path, settings);
    // What the program does with the settings it read.
    oxbel::portRegistersOf(settings.linkPortBase);
    oxbel::printable(settings.volumesPath + settings.quickyPath + settings.defaultVolumeName +
                     settings.linkDevice);
  } catch (const ConfigurationFault&) {
  }
  oxbel::setFatalErrorHook(nullptr);
  return 0;
}

// A working directory for a run of the real program: its configuration file and, unless told
// otherwise, a valid default volume "OxBoot" under volumes/ and the quicky volume under quicky/.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/Rig.h"
#include "tests/support/RunProgram.h"

namespace oxbel::test {

inline const std::string kBanner = "\nOxbel 2.40 (25 June 2006)\n\n";

class ProgramDir {
 public:
  // A configuration of nullptr writes no configuration file.
  explicit ProgramDir(const char* configuration = "", bool withVolumes = true) {
    if (configuration != nullptr) writeFile(path() + "/oxbel.cnf", std::string(configuration));
    if (!withVolumes) return;
    for (const char* volume : {"volumes/OxBoot", "quicky/_"}) {
      std::string dir = path() + "/" + volume;
      std::filesystem::create_directories(dir + "/0");
      std::filesystem::create_directories(dir + "/2");
      writeFile(dir + "/BootOpt", Bytes(8, 3));
      writeFile(dir + "/FnTrans", Bytes(1, 1));
    }
  }

  const std::string& path() const { return dir_.path(); }

  ProgramResult run(const std::vector<std::string>& args, int timeoutSeconds = 20) const {
    return runProgram(args, path(), timeoutSeconds);
  }

 private:
  TempDir dir_;
};

// The usage text that follows every usage error.
inline const char kUsage[] =
    "Usage: Oxbel [option...] [<volume name>@<disc image file>]\n"
    "\n"
    "[option] is one of :\n"
    "-x : don't run as a server (unpack only)\n"
    "\n"
    "[x] means x is optional\n"
    "<x> means x is required\n"
    "x... means one or more times x\n";

// The settings lines as the program prints them.
inline std::string settingsLines(const std::string& fs = "92", const std::string& port = "0x378",
                                 const std::string& defaultVolume = "OxBoot",
                                 const std::string& volumes = "volumes",
                                 const std::string& quicky = "quicky",
                                 const std::string& linkDevice = "") {
  return "QFS filing system number : " + fs + "\n" + "Parallel port address    : " + port + "\n" +
         (linkDevice.empty() ? "" : "Link device              : " + linkDevice + "\n") +
         "Default volume name      : " + defaultVolume + "\n" +
         "Path to main volumes     : " + volumes + "\n" + "Path to quicky volume    : " + quicky +
         "\n";
}

}  // namespace oxbel::test

// The program-wide settings: built-in defaults, overwritten by the configuration file.
#pragma once

#include <cstdint>
#include <string>

#include "link/LinkSettings.h"

namespace oxbel {

// The link's own settings (device, port base, timeout) and the server's.
struct ProgramSettings : LinkSettings {
  int32_t fsNumber = 92;
  std::string volumesPath = "volumes";
  std::string quickyPath = "quicky";
  std::string defaultVolumeName = "OxBoot";
};

}  // namespace oxbel

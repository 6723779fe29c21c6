// What a server is given of the configuration: its filing system number and where the volumes
// are. The program reads them from its configuration file; tools and tests set them directly.
#pragma once

#include <cstdint>
#include <string>

namespace oxbel {

struct ServerSettings {
  int32_t fsNumber = 92;
  std::string volumesPath = "volumes";
  std::string quickyPath = "quicky";
  std::string defaultVolumeName = "OxBoot";
};

}  // namespace oxbel

// What a server is given of the configuration: its filing system number and where the volumes
// are. The program reads them from its configuration file; tools and tests set them directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxbel {

struct ServerSettings {
  int32_t fsNumber = 92;
  std::string volumesPath = "volumes";
  std::string quickyPath = "quicky";
  std::string defaultVolumeName = "OxBoot";
  // MMB files whose discs are served besides those of the volumes directory, one per MmbFile
  // line.
  std::vector<std::string> mmbFiles;
  // The translation schemes a volume's FnTrans may select, the one of a volume without FnTrans
  // and the one the unpacker writes: scheme 1 throughout, unless a test allows the old names.
  uint8_t lowestScheme = 1;
  uint8_t highestScheme = 1;
  uint8_t defaultScheme = 1;
  uint8_t unpackScheme = 1;
};

}  // namespace oxbel

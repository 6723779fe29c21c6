// The program-wide settings: built-in defaults, overwritten by the configuration file.
#pragma once

#include <cstdint>
#include <string>

namespace oxbel {

struct ProgramSettings {
  int32_t fsNumber = 92;
  int32_t linkPortBase = 0x378;
  std::string volumesPath = "volumes";
  std::string quickyPath = "quicky";
  std::string defaultVolumeName = "OxBoot";
  // How the link is reached: "lpt", "tcp:HOST:PORT", "ppdev:/dev/parportN",
  // "serial:/dev/ttyXXX[:BAUD]".
  std::string linkDevice = "lpt";
  // Seconds without progress inside a frame after which a request is abandoned.
  int32_t linkTimeout = 5;
};

// I/O port addresses of the parallel port, derived from linkPortBase.
struct LinkPortRegisters {
  uint16_t data = 0;
  uint16_t status = 0;
  uint16_t control = 0;
  uint16_t extendedControl = 0;
};

LinkPortRegisters portRegistersOf(int32_t base);

}  // namespace oxbel

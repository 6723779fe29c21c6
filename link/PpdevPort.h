// The kernel's parallel-port device (/dev/parportN), for an ordinary user in group lp.
#pragma once

#include <cstdint>

namespace oxbel {

// The kernel cannot write the control register's direction bit (bit 5) directly: direction
// goes through PPDATADIR, and only bit 0 (STROBE) through PPWCONTROL.
struct PpdevControl {
  bool changeDirection;  // issue PPDATADIR first
  bool inputs;           // the direction to set: true = inputs (reverse), false = outputs
  uint8_t control;       // the PPWCONTROL value
};

// How the driver's control value maps onto the device, given the lines' current direction.
PpdevControl ppdevControlFor(uint8_t value, bool linesAreInputs);

}  // namespace oxbel

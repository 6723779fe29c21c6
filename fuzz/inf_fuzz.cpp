// The .inf reader on arbitrary sidecars, with what the volume tool then does with a record it
// accepts: its host name, its line written in both styles, and its texts shown on the console.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Diagnostics.h"
#include "tool/Inf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oxbel::inf::Reading reading = oxbel::inf::read(data, size);
  std::string shown = oxbel::printable(reading.problem);
  for (const std::string& note : reading.notes) shown += oxbel::printable(note);
  if (!reading.empty && reading.problem.empty()) {
    const oxbel::inf::Record& record = reading.record;
    uint16_t crc = oxbel::inf::crc16(data, size);
    shown += oxbel::inf::hostNameOf(record.acornName);
    for (oxbel::inf::Style style : {oxbel::inf::Style::kStandard, oxbel::inf::Style::kTubeHost})
      shown += oxbel::inf::write(style, record.acornName, record.load, record.exec, record.length,
                                 record.locked, crc);
  }
  return 0;
}

// Files the operator names, written as their own programs would write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/SystemCalls.h"

namespace oxbel::volume::output {

// Writes data to path through the host's files and the system calls given, and returns 0, or
// the errno of the failure: "-" is standard output; a symbolic link is followed, so that the
// file it leads to is written, or made where it leads to nothing yet; a FIFO or a device is
// opened and written as it is; a regular file, there or new, is replaced atomically and
// durably, as the host's files are replaced, with the permissions of the file it replaces or
// those of a new file.
int write(const std::string& path, const std::vector<uint8_t>& data,
          SystemCalls& calls = realSystemCalls());

}  // namespace oxbel::volume::output

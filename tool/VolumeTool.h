// The volume tool: files in and out of the server's volumes and DFS disc images, .inf sidecars
// both ways, volumes packed into images and unpacked from them. It works on the volumes of
// volumes/ (see Volume.h), each command that changes one a batch of it, reads the server's
// configuration, and never touches a link.
#pragma once

#include <string>
#include <vector>

#include "host/SystemCalls.h"

namespace oxbel::volume {

// Runs one command (the program's arguments without its name) in the current directory and
// returns the exit status: 0, 1 after an error, 2 after a usage error. Every file the command
// writes is written through calls.
int run(const std::vector<std::string>& args, SystemCalls& calls = realSystemCalls());

}  // namespace oxbel::volume

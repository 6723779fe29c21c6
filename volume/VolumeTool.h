// The volume tool: files in and out of the server's volumes, .inf sidecars both ways, and
// volumes packed into DFS disc images, all through the server's own code. It never touches a
// link.
#pragma once

#include <string>
#include <vector>

namespace oxbel::volume {

// Runs one command (the program's arguments without its name) in the current directory and
// returns the exit status: 0, 1 after an error, 2 after a usage error.
int run(const std::vector<std::string>& args);

}  // namespace oxbel::volume

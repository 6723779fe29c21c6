// The volume tool's commands on whole disc images: check one for every problem of its
// catalogue, and convert one into another layout (its sides apart and together, its tracks
// interleaved or sequential, 40 tracks or 80), each output written whole or not at all.
#pragma once

#include <string>

#include "tool/ToolSupport.h"

namespace oxbel::volume {

// Whether command is one of them: check, split, join, sequential, interleave or tracks.
bool isDiscCommand(const std::string& command);

// Runs it, writing its images through calls; the exit status (1 when check finds a problem),
// or a Stop.
int runDiscCommand(const Arguments& args, SystemCalls& calls);

}  // namespace oxbel::volume

// The volume tool's commands on an MMB file as a container of discs: make one, list its discs,
// put an .ssd image into a disc and take one out, lock and unlock a disc, and choose the discs
// the BBC mounts at boot.
#pragma once

#include <string>
#include <vector>

#include "tool/ToolSupport.h"

namespace oxbel::volume {

// Whether path names an MMB file: it ends in .mmb, letter case ignored.
bool namesAnMmb(const std::string& path);

// Whether the words (the command and its arguments) are a command on an MMB file: new and cat
// of an MMB, insert, extract, lock, unlock and bootdiscs.
bool isMmbCommand(const std::vector<std::string>& words);

// Runs it, its reads and writes through calls; the exit status, or a Stop.
int runMmbCommand(const Arguments& args, SystemCalls& calls);

}  // namespace oxbel::volume

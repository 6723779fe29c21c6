// Runs the volume tool's commands in a child process, and reads folders whole for comparison.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Rig.h"
#include "tests/support/RunProgram.h"
#include "tool/VolumeTool.h"

namespace oxbel::test {

// Runs oxbel-volume with --volumes volumes and args; its streams and exit status.
inline ProgramResult volumeTool(const std::string& volumes, std::vector<std::string> args) {
  args.insert(args.begin(), {"--volumes", volumes});
  return runInChild([&] { std::exit(oxbel::volume::run(args)); }, 60);
}

// The boot option and the file lines of the first drive of a cat listing: "Boot option N" and
// the files, as the tests compare them, leaving out the title and sector lines.
inline std::string bootAndFiles(const std::string& listing) {
  std::string brief;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    if (line.empty()) break;  // the next drive
    if (line.starts_with("Drive ") || line.starts_with("Title ") || line.starts_with("Sectors "))
      continue;
    if (line.starts_with("Boot option "))
      brief += line.substr(0, 13) + "\n";
    else
      brief += line + "\n";
  }
  return brief;
}

// Every file below dir by its path relative to dir.
inline std::map<std::string, Bytes> treeOf(const std::string& dir) {
  std::map<std::string, Bytes> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir))
    if (item.is_regular_file())
      tree[std::filesystem::relative(item.path(), dir).string()] = readFile(item.path().string());
  return tree;
}

}  // namespace oxbel::test

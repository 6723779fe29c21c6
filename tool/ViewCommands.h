// The volume tool's views of a file: list, type, dump and show of a file of a volume or an
// image, textconv of a host file for git, and the tokenised listing that put --basic stores.
// The tool reads and writes the files; these commands turn them into what a person reads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/HostTypes.h"

namespace oxbel::volume {

// Ends a view command: a usage error (status 2, the usage text follows) or an error (status
// 1), already worded. The tool ends the command with it as with its own.
struct ViewStop {
  int status;
  std::string text;
};

// A file as the tool reads it for a view.
struct ViewedFile {
  std::string acornName;
  FileInfo info;
  std::vector<uint8_t> data;
};

// How a view command reaches the files: read gives the file ACORNNAME of PLACE (or throws the
// tool's own error), write writes a host file as the tool writes its outputs ("-" is standard
// output).
struct ViewAccess {
  std::function<ViewedFile(const std::string& place, const std::string& acornName)> read;
  std::function<void(const std::string& path, const std::vector<uint8_t>& data)> write;
};

bool isViewCommand(const std::string& command);
// The valued options the view commands take, for the tool's argument reader, and those of one
// command.
const std::vector<std::string>& viewOptionNames();
std::vector<std::string> viewCommandOptions(const std::string& command);

// Runs list, type, dump or show on words (the command, PLACE, ACORNNAME) with the options given.
void runViewCommand(const std::vector<std::string>& words,
                    const std::map<std::string, std::string>& values, const ViewAccess& access);

// textconv PATH: the view of a host file of a volume or of an .inf folder, its addresses from
// the sidecar beside it (.lea, else .inf) when there is one, on standard output. Needs no
// configuration.
void textconv(const std::vector<std::string>& words,
              const std::map<std::string, std::string>& values);

// The program that the listing at path tokenises to; stops with the lines that do not.
std::vector<uint8_t> tokenisedListing(const std::string& path);

}  // namespace oxbel::volume

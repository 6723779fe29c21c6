/*
 * Carries single files between the host and a volume, and deletes, renames and locks them. A name
 * typed by the user is first completed with a directory, then looked up with existing, and the
 * operation uses the name in the entry found. Operations return a problem as text, empty on
 * success; a problem stops the command before save is reached. Names with wildcards go to the
 * Matching methods instead, where a command allows them.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "tool/Tool.h"
#include "views/Text.h"

namespace oxbel::volume {

namespace {

// Standard input to its end, refused when it holds more than a file can.
std::vector<uint8_t> readStandardInput() {
  std::vector<uint8_t> data;
  uint8_t block[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
    if (got == 0) return data;
    // A read broken off by a signal before any byte arrived is simply tried again; other errors
    // end the command.
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(std::string("cannot read standard input: ") + std::strerror(errno));
    }
    data.insert(data.end(), block, block + got);
    // Tested after every block, so an endless input is stopped with at most one block more than
    // the limit in memory.
    if (data.size() > kMaxFileSize)
      fail("cannot read standard input: larger than the " + std::to_string(kMaxFileSize) +
           " bytes a file can hold");
  }
}

}  // namespace

// "PROG" becomes "$.PROG" and "A.PROG" stays as it is. The size is tested first, so that a name of
// one letter, such as "A", is completed to "$.A".
std::string Tool::withDirectory(const std::string& name) {
  return name.size() >= 2 && name[1] == '.' ? name : "$." + name;
}

ViewedFile Tool::readFile(const std::string& placeText, const std::string& given) {
  Place place = parsePlace(placeText);
  std::string name = given;
  // A drive in the name overrides the one in the place: ":2.A.PROG" reads "A.PROG" from drive 2.
  // More than 3 characters are needed, so that a name is left once the prefix is cut off.
  if (name.size() > 3 && name[0] == ':' && name[1] >= '0' && name[1] <= '7' && name[2] == '.') {
    place.drive = name[1] - '0';
    place.driveGiven = true;
    name.erase(0, 3);
  }
  std::shared_ptr<volumes::Volume> volume = open(place);
  const DirEntry file = existing(*volume, place, withDirectory(name));
  std::vector<uint8_t> data;
  if (std::string problem = read(*volume, place.drive, file.acornName, data); !problem.empty())
    fail("cannot read '" + file.acornName + "' of " + place.text + ": " + problem);
  return {file.acornName, file.info, std::move(data)};
}

// The name is judged with its directory added. hint goes at the end of the message, for a caller
// that can say how to give a better name.
std::string Tool::acornNameGiven(const std::string& given, const std::string& hint) {
  std::string acornName = withDirectory(given);
  if (std::string problem = acornNameProblem(acornName); !problem.empty())
    fail("Acorn name '" + acornName + "' " + problem + hint);
  return acornName;
}

// An option that was not given yields the fallback, while one given with a bad value is an error.
// The digits are hex without a prefix: "1900" means 0x1900.
uint32_t Tool::address(const char* option, uint32_t fallback) {
  auto found = args_.values.find(option);
  if (found == args_.values.end()) return fallback;
  std::optional<uint32_t> value = hexArgument(found->second);
  if (!value) usage(std::string(option) + " takes 1 to 8 hex digits, not '" + found->second + "'");
  return *value;
}

void Tool::put(const Place& place, const std::string& hostFile, const std::string& given) {
  const bool fromInput = hostFile == "-";
  if (fromInput && given.empty()) usage("put - needs the ACORNNAME to store standard input as");
  // Without a given name the last part of the host path serves: "dir/PROG" is stored as "$.PROG".
  // The name is judged before any data is read.
  const std::string acornName =
      acornNameGiven(given.empty() ? std::filesystem::path(hostFile).filename().string() : given,
                     given.empty() ? "; give one" : "");
  FileInfo info;
  const bool basic = args_.values.contains("--basic");
  info.load = address("--load", basic ? 0x1900 : 0);
  // exec follows load unless something else sets it: --load 2000 alone gives both 2000, while
  // --basic alone gives 1900 and 8023.
  info.exec = address("--exec", basic ? 0x8023 : info.load);
  info.attributes = args_.has("--locked") ? kLockBit : 0;
  const std::string source = basic       ? args_.values.at("--basic")
                             : fromInput ? "standard input"
                                         : hostFile;
  std::vector<uint8_t> data = basic       ? tokenisedListingOrStop(source)
                              : fromInput ? readStandardInput()
                                          : readWhole(hostFile, "cannot read");
  // Converted before the space is counted and the file is written, so both go by the converted
  // length.
  if (args_.has("--text")) data = views::bbcText(data);
  std::shared_ptr<volumes::Volume> volume = open(place, false, true);
  // As the server refuses a save over a locked file.
  if (DirEntry old; find(*volume, place.drive, acornName, old)) failIfLocked(old, place, "replace");
  // Host space is counted only where sectors are not the limit; elsewhere write itself reports
  // that the file does not fit.
  if (!volume->capabilities().sectorLimited)
    if (std::string problem = hostSpaceProblem(parentOf(place.volume), data.size(), 1);
        !problem.empty())
      fail("cannot store '" + source + "' on " + place.text + ": " + problem);
  if (std::string problem = write(*volume, place.drive, acornName, data, info); !problem.empty())
    fail("cannot store '" + source + "' as '" + acornName + "' on " + place.text + ": " + problem);
  save(*volume, place);
}

void Tool::get(const Place& place, const std::string& given, const std::string& hostFile) {
  // These two refusals stand before the wildcard branch so that they hold for one file and for
  // many.
  if (hostFile == "-" && args_.has("--inf"))
    usage("--inf needs a HOSTFILE to write the sidecar beside");
  // A sidecar gives the length of the file as the volume holds it, which --text changes.
  if (args_.has("--text") && args_.has("--inf"))
    usage("--text and --inf: the sidecar would not describe the file written");
  if (isWildcard(given)) return getMatching(place, given, hostFile);
  std::shared_ptr<volumes::Volume> volume = open(place);
  const DirEntry file = existing(*volume, place, withDirectory(given));
  std::vector<uint8_t> data;
  if (std::string problem = read(*volume, place.drive, file.acornName, data); !problem.empty())
    fail("cannot read '" + file.acornName + "' of " + place.text + ": " + problem);
  writeGot(hostFile.empty() ? inf::hostNameOf(file.acornName) : hostFile, file, std::move(data));
}

void Tool::deleteFile(const Place& place, const std::string& given) {
  if (isWildcard(given)) return deleteMatching(place, given);
  std::shared_ptr<volumes::Volume> volume = open(place, false, true);
  const DirEntry file = existing(*volume, place, withDirectory(given));
  // The lock is tested before remove is called, so a locked file stays as it was.
  failIfLocked(file, place, "delete");
  if (std::string problem = remove(*volume, place.drive, file.acornName); !problem.empty())
    fail("cannot delete '" + file.acornName + "' on " + place.text + ": " + problem);
  save(*volume, place);
}

void Tool::renameFile(const Place& place, const std::string& from, const std::string& to) {
  std::shared_ptr<volumes::Volume> volume = open(place, false, true);
  const DirEntry file = existing(*volume, place, withDirectory(from));
  // The new name is completed by itself and does not inherit the old directory: renaming "A.PROG"
  // to "NEW" gives "$.NEW", not "A.NEW".
  const std::string newName = acornNameGiven(to);
  failIfLocked(file, place, "rename");
  if (std::string problem = rename(*volume, place.drive, file.acornName, newName); !problem.empty())
    fail("cannot rename '" + file.acornName + "' on " + place.text + " to '" + newName +
         "': " + problem);
  save(*volume, place);
}

void Tool::access(const Place& place, const std::string& given, const std::string& attributes) {
  if (!attributes.empty() && attributes != "L" && attributes != "l")
    usage("access takes L or nothing, not '" + attributes + "'");
  if (isWildcard(given)) return accessMatching(place, given, !attributes.empty());
  std::shared_ptr<volumes::Volume> volume = open(place, false, true);
  const DirEntry file = existing(*volume, place, withDirectory(given));
  FileInfo info = file.info;
  // Only the lock bit changes. The other attributes and both addresses go back as they were read,
  // since setInfo is given the whole record.
  info.attributes = attributes.empty() ? info.attributes & ~kLockBit : info.attributes | kLockBit;
  if (std::string problem = setInfo(*volume, place.drive, file.acornName, info); !problem.empty())
    fail("cannot set the access of '" + file.acornName + "' on " + place.text + ": " + problem);
  save(*volume, place);
}

}  // namespace oxbel::volume

// get, delete and access on every file a wildcard name reaches, as the BBC's commands reach
// them: "*" any run of characters, "#" one, a name without a directory in "$".
#include <filesystem>

#include "common/Diagnostics.h"
#include "tool/Tool.h"
#include "views/Text.h"

namespace oxbel::volume {

// The two characters count wherever they stand, so "#.PROG" is a wildcard name by its directory
// alone.
bool Tool::isWildcard(const std::string& name) {
  return name.find_first_of("*#") != std::string::npos;
}

// A caller can count on at least one file: a pattern that reaches nothing ends in fail instead of
// an empty list. The error quotes the pattern with its directory filled in, so the user sees what
// was really looked for.
std::vector<DirEntry> Tool::matching(volumes::Volume& volume, const Place& place,
                                     const std::string& pattern) {
  std::vector<DirEntry> files = volumes::listMatching(volume, place.drive, withDirectory(pattern));
  // A host file without an Acorn name in the volume cannot be named to change it.
  std::erase_if(
      files, [](const DirEntry& file) { return file.acornName.find('\0') != std::string::npos; });
  if (files.empty()) fail("no file matches '" + withDirectory(pattern) + "' on " + place.text);
  return files;
}

std::vector<std::string> Tool::namesOf(const std::vector<DirEntry>& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const DirEntry& file : files) names.push_back(file.acornName);
  return names;
}

// Shared end of a get: data comes by value because --text rewrites it in place, and the caller's
// entry stays as it was.
void Tool::writeGot(const std::string& target, const DirEntry& file, std::vector<uint8_t> data) {
  // Made before --text can change data below, so the sidecar is worked out from the bytes as the
  // volume holds them.
  const std::vector<uint8_t> sidecar =
      args_.has("--inf") ? sidecarLine(inf::Style::kStandard, file.acornName, file.info, data)
                         : std::vector<uint8_t>();
  if (args_.has("--text")) {
    const std::string text = views::text(data, {false, false});
    data.assign(text.begin(), text.end());
  }
  writeOutput(target, data, *calls_);
  if (args_.has("--inf")) writeOutput(target + ".inf", sidecar, *calls_);
}

void Tool::getMatching(const Place& place, const std::string& pattern, const std::string& dir) {
  if (dir == "-") usage("a wildcard name writes its files into a folder, not standard output");
  std::shared_ptr<volumes::Volume> volume = open(place);
  const std::vector<DirEntry> files = matching(*volume, place, pattern);
  // Every file is read before the first is written.
  std::vector<std::vector<uint8_t>> data(files.size());
  // readListed answers with the text of a problem, empty when the read went well. The folder is
  // made further down, so one unreadable file ends the command with nothing created on the host.
  for (size_t i = 0; i < files.size(); ++i)
    if (std::string problem = readListed(*volume, place.drive, files[i], data[i]); !problem.empty())
      fail("cannot read '" + files[i].acornName + "' of " + place.text + ": " + problem);
  const std::string folder = dir.empty() ? "." : dir;
  if (!isDirectory(folder))
    if (HostResult made = files_->makeDirectory(folder); !made)
      fail("cannot make '" + folder + "': " + made.reason());
  // names, files and data run in step: entry i of each belongs to the same file, so none of them
  // may be sorted or filtered alone.
  const std::vector<std::string> names = exportNames(files);
  for (size_t i = 0; i < files.size(); ++i)
    writeGot(folder + "/" + names[i], files[i], std::move(data[i]));
  printLine(stdout, "Got " + counted(static_cast<long>(files.size()), "file") + " of " +
                        place.text + " into '" + folder + "'");
}

void Tool::deleteMatching(const Place& place, const std::string& pattern) {
  std::shared_ptr<volumes::Volume> volume = open(place, false, true);
  const std::vector<DirEntry> files = matching(*volume, place, pattern);
  // The whole list is searched for locks before the first removal, so without --force a single
  // locked file keeps all the others too, and the message can name every locked one at once.
  std::vector<std::string> locked;
  for (const DirEntry& file : files)
    if (isLocked(file.info)) locked.push_back(file.acornName);
  if (!locked.empty() && !forced())
    fail(joined(locked) + " on " + place.text + (locked.size() == 1 ? " is" : " are") +
         " locked; give --force to delete " + (locked.size() == 1 ? "it" : "them") +
         "; nothing deleted");
  // The list was taken before the first removal and is held apart from the volume, so removing a
  // file does not disturb the loop, and the names are still there for the closing message.
  for (const DirEntry& file : files)
    if (std::string problem = remove(*volume, place.drive, file.acornName); !problem.empty())
      fail("cannot delete '" + file.acornName + "' on " + place.text + ": " + problem);
  save(*volume, place);
  printLine(stdout, "Deleted " + joined(namesOf(files)) + " on " + place.text);
}

void Tool::accessMatching(const Place& place, const std::string& pattern, bool lock) {
  std::shared_ptr<volumes::Volume> volume = open(place, false, true);
  const std::vector<DirEntry> files = matching(*volume, place, pattern);
  for (const DirEntry& file : files) {
    // Works on a copy of the entry's info with just the lock bit set or cleared, so the addresses
    // and the other attributes go back as they came. A file already in the state asked for is set
    // again and named like the rest.
    FileInfo info = file.info;
    info.attributes = lock ? info.attributes | kLockBit : info.attributes & ~kLockBit;
    if (std::string problem = setInfo(*volume, place.drive, file.acornName, info); !problem.empty())
      fail("cannot set the access of '" + file.acornName + "' on " + place.text + ": " + problem);
  }
  save(*volume, place);
  printLine(stdout,
            (lock ? "Locked " : "Unlocked ") + joined(namesOf(files)) + " on " + place.text);
}

}  // namespace oxbel::volume

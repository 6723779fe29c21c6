// copy: files from one place to another (image to image, drive to drive, volume to volume),
// their load and execution addresses and lock kept, written on the target as one batch.
#include <filesystem>

#include "common/AsciiCase.h"
#include "tool/Tool.h"

namespace oxbel::volume {

// Two images are one when their paths match as text or lead to the same host file; two volumes
// that are not images, when their names match with letter case ignored. The error_code overload
// keeps a path that cannot be examined from throwing: the answer is then false.
bool Tool::sameVolume(const Place& a, const Place& b) {
  if (a.image != b.image) return false;
  if (!a.image) return equalIgnoringCase(a.volume, b.volume);
  std::error_code error;
  return a.volume == b.volume || std::filesystem::equivalent(a.volume, b.volume, error);
}

// Judges by the extension alone, so callers can refuse the place before they open it.
void Tool::failIfAdfs(const std::string& command, const std::vector<Place>& places) {
  for (const Place& place : places)
    if (namesAdfsImage(place.volume))
      fail(command + " takes DFS images and volumes, and '" + place.volume +
           "' is an ADFS image: get and export read its files");
}

void Tool::copy(const Place& from, const std::string& given, const Place& to,
                const std::string& newName) {
  failIfAdfs("copy", {from, to});
  const bool wild = isWildcard(given);
  if (wild && !newName.empty())
    usage("a wildcard name copies each file under its own name; give no NAME after the target");
  // Opened before the source so that a copy within one volume uses a single object; the
  // onto-itself check below compares these pointers.
  std::shared_ptr<volumes::Volume> target = open(to, false, true);
  std::shared_ptr<volumes::Volume> source = sameVolume(from, to) ? target : open(from);
  const std::vector<DirEntry> files =
      wild ? matching(*source, from, given)
           : std::vector<DirEntry>{existing(*source, from, withDirectory(given))};
  struct Copied {
    std::string name;
    std::vector<uint8_t> data;
  };
  std::vector<Copied> copies;
  uint64_t bytes = 0;
  // Everything is read and checked before the target changes.
  for (const DirEntry& file : files) {
    // A new name meets just one file here, since a wildcard with a new name was refused above.
    Copied copied{newName.empty() ? file.acornName : acornNameGiven(newName), {}};
    // Copying $.PROG to $.prog on the same drive stops here, while the same name on another drive
    // of the volume passes.
    if (source == target && from.drive == to.drive &&
        equalIgnoringCase(copied.name, file.acornName))
      fail("cannot copy '" + file.acornName + "' of " + from.text + " onto itself");
    if (std::string problem = readListed(*source, from.drive, file, copied.data); !problem.empty())
      fail("cannot read '" + file.acornName + "' of " + from.text + ": " + problem);
    if (std::string problem = nameProblem(*target, to.drive, copied.name); !problem.empty())
      fail("cannot copy '" + file.acornName + "' to " + to.text + " as '" + copied.name +
           "': " + problem);
    // A name already on the target is replaced unless the file holding it is locked.
    if (DirEntry old; find(*target, to.drive, copied.name, old)) failIfLocked(old, to, "replace");
    bytes += copied.data.size();
    copies.push_back(std::move(copied));
  }
  // A volume limited by sectors skips this check: write words its full disc with the sectors
  // needed and free.
  if (!target->capabilities().sectorLimited)
    if (std::string problem = hostSpaceProblem(parentOf(to.volume), bytes, copies.size());
        !problem.empty())
      fail("nothing copied to " + to.text + ": " + problem);
  std::vector<std::string> names;
  for (size_t i = 0; i < files.size(); ++i) {
    // copies[i] belongs to files[i], as the loop above adds one copy for each file in order. The
    // info is the source's, which carries the addresses and lock over.
    if (std::string problem =
            write(*target, to.drive, copies[i].name, copies[i].data, files[i].info);
        !problem.empty())
      fail("cannot copy '" + files[i].acornName + "' to " + to.text + " as '" + copies[i].name +
           "': " + problem + "; nothing copied");
    names.push_back(copies[i].name == files[i].acornName
                        ? files[i].acornName
                        : files[i].acornName + " as " + copies[i].name);
  }
  // Reached only once every write has succeeded.
  save(*target, to);
  printLine(stdout, "Copied " + joined(names) + " of " + from.text + " to " + to.text);
}

}  // namespace oxbel::volume

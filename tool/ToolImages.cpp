/*
 * Makes blank images and new volumes, and carries files between the two forms. The extension of a
 * name decides whether it means an image, and of how many sides. unpack makes the volume when
 * there is none and then leaves the work to unpackImage; pack has packImage build the whole image
 * in memory and writes it as the last step. Names, existing targets and sizes are tested first, so
 * that most refusals come before a change.
 */
#include <fcntl.h>

#include <filesystem>

#include "tool/Tool.h"
#include "volumes/StagedFiles.h"

namespace oxbel::volume {

void Tool::makeNew(const std::string& name, const std::string& drives) {
  bool doubleSided = false;
  const bool image = namesAnImage(name, doubleSided);
  if (!image && args_.values.contains("--tracks"))
    usage("--tracks goes with a new image, not a volume");
  if (!image) {
    // Without a choice the volume gets drives 0 and 2, the two that makeVolume insists on.
    makeVolume(name, drives.empty() ? "02" : drives);
    return;
  }
  if (!drives.empty()) usage("an image has drive 0, and a .dsd drive 2: no DRIVES to give");
  uint32_t tracks = 80;
  if (auto found = args_.values.find("--tracks"); found != args_.values.end()) {
    if (found->second != "40" && found->second != "80")
      usage("--tracks is 40 or 80, not '" + found->second + "'");
    tracks = found->second == "40" ? 40 : 80;
  }
  // There is no --force here: a blank image never replaces something that exists.
  if (somethingAt(name)) fail("the image '" + name + "' exists");
  writeOutput(name, dfs::blankImage(doubleSided, tracks), *calls_);
}

void Tool::makeVolume(const std::string& name, const std::string& drives) {
  if (std::string problem = volumeNameProblem(name); !problem.empty())
    fail("volume name '" + name + "' " + problem);
  // Each character is one drive, so "024" asks for drives 0, 2 and 4.
  for (char d : drives)
    if (d < '0' || d > '7') usage("drives are digits 0 to 7, not '" + drives + "'");
  if (drives.find('0') == std::string::npos || drives.find('2') == std::string::npos)
    fail("volume '" + name + "' needs drives 0 and 2, which serve the drives it lacks");
  const std::string dir = volumePath(name);
  if (somethingAt(dir)) fail("volume '" + name + "' exists at '" + dir + "'");
  // The server finds volumes ignoring letter case: a second spelling would never be served.
  if (name != volumes_.quickyName)
    if (const std::string spelt = volumeDirectoryOf(name); !spelt.empty())
      fail("volume '" + name + "' exists as '" + spelt + "'");
  failIfImageVolume(name);
  // Comes after all the refusals above, so that a refused name leaves no parent directory behind.
  makeParentOf(name);
  // On failure the result tells whether a directory or a file could not be made, and path names
  // the one concerned.
  if (volumes::MadeVolume made = volumes::makeVolume(*files_, dir, drives, volumes_.defaultScheme);
      !made)
    fail(std::string(made.directory ? "cannot make '" : "cannot write '") + made.path +
         "': " + made.result.reason());
}

void Tool::unpack(const std::string& image, const std::string& name) {
  bool doubleSided = false;
  if (!namesAnImage(image, doubleSided))
    usage("the image '" + image + "' must end in .ssd or .dsd");
  if (std::string problem = volumeNameProblem(name); !problem.empty())
    fail("volume name '" + name + "' " + problem);
  failIfImageVolume(name);
  (void)openImage(image, doubleSided, false);
  // The catalogue of every side must be in the image; files past its end read as zeros.
  struct stat st {};
  // A DFS catalogue fills the first two sectors of a side, so the end is the offset of sector 1 on
  // the last side plus one sector: 512 bytes for a single side with sectors of 256.
  const auto catalogueEnd =
      static_cast<off_t>(dfs::sectorOffset(doubleSided, doubleSided ? 1 : 0, 1) + dfs::kSectorSize);
  if (stat(image.c_str(), &st) == 0 && st.st_size < catalogueEnd)
    fail("the image '" + image + "' is too short to hold the catalogue of its " +
         (doubleSided ? "second side" : "side"));
  // The server finds volumes ignoring letter case: the spelling it serves is the one replaced.
  std::string volumeName = volumeDirectoryOf(name);
  if (volumeName.empty()) volumeName = name;
  const std::string dir = volumePath(volumeName);
  if (somethingAt(dir)) {
    // Both drives are emptied even by an .ssd, which has nothing to put on drive 2, so the message
    // says so before the user reaches for --force.
    const std::string emptied = doubleSided
                                    ? "its drives 0 and 2"
                                    : "its drives 0 and 2 (the image has no side for drive 2)";
    if (!forced())
      fail("volume '" + volumeName + "' exists at '" + dir + "'; unpacking '" + image +
           "' empties " + emptied + "; give --force to unpack onto it");
    // With --force the unpacker says what it empties.
  } else {
    makeVolume(volumeName, "02");
  }
  // A failure here is kept in failed_ and the method returns normally, without a Stop.
  if (!volumes::unpackImage(*files_, image, volumeName, dir, settings_.unpackScheme, events_))
    failed_ = true;
}

void Tool::pack(const Place& place, const std::string& image) {
  bool doubleSided = false;
  if (!namesAnImage(image, doubleSided))
    usage("the image '" + image + "' must end in .ssd or .dsd");
  if (!forced() && somethingAt(image))
    fail("the image '" + image + "' exists; give --force to replace it");
  std::shared_ptr<volumes::Volume> volume = open(place);
  const auto given = args_.values.find("--title");
  // Only a note: the title is passed to packImage at its full length.
  if (given != args_.values.end() && given->second.size() > dfs::kTitleLength)
    note("the title '" + given->second + "' is cut to its first 12 bytes");
  volumes::PackSource source;
  source.drives = doubleSided ? std::vector<int>{0, 2} : std::vector<int>{0};
  // source keeps a pointer into args_.values, so that entry must stay in place until packImage has
  // returned.
  if (given != args_.values.end()) source.title = &given->second;
  // The titles kept when the volume was unpacked; the volume's name where none was.
  source.fallbackTitle = place.volume;
  // An .ssd takes drive 0 only. Files on drive 2 do not stop the packing, but they are named so
  // that the loss is seen.
  if (!doubleSided) {
    std::vector<std::string> names;
    for (const DirEntry& file : volume->list(2)) names.push_back(file.acornName);
    if (!names.empty())
      note("drive 2 is not packed into an .ssd; its files are left out: " + joined(names));
  }
  std::vector<uint8_t> bytes;
  std::vector<std::string> notes;
  // A refusal is dealt with before the notes are printed and before the image is written, so an
  // existing image outlives a refused --force.
  std::string refusal = volumes::packImage(*volume, source, bytes, notes);
  if (!refusal.empty()) fail("cannot pack '" + place.volume + "' into '" + image + "': " + refusal);
  for (const std::string& text : notes) note(text);
  writeOutput(image, bytes, *calls_);
}

}  // namespace oxbel::volume

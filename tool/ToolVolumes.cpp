/*
 * Turns the places a command names into open volumes, and holds the checks commands make before
 * they change one. open() picks among a disc in an MMB file, an image given by path and a volume
 * given by name, and the last needs the paths that configure() settles once. When a caller means
 * to change the volume, open() begins a batch and save() commits it. Errors end in fail(), which
 * the code relies on not to return: what follows a failed check uses the value that was checked.
 */
#include <fcntl.h>

#include <filesystem>

#include "app/Configuration.h"
#include "common/Wildcard.h"
#include "tool/Tool.h"
#include "volumes/MmbDiscs.h"
#include "volumes/MmbFile.h"
#include "volumes/StagedFiles.h"

namespace oxbel::volume {

// Runs its work once, however many methods call it. A command that names images or MMB discs by
// path can thus do without oxbel.cnf.
void Tool::configure(const std::string& volumeName) {
  if (configured_) return;
  auto given = [&](const char* option) { return args_.values.contains(option); };
  // --quicky alone does not replace the file, because the volumes path must still come from
  // somewhere.
  if (!given("--volumes")) {
    if (!isRegularFile("oxbel.cnf"))
      fail("no oxbel.cnf in the current directory says where volume '" + volumeName +
           "' is; give --volumes DIR");
    readConfiguration("oxbel.cnf", settings_);
  }
  // The options are applied after the file is read, so that they win over it. With --quicky alone,
  // the volumes path comes from oxbel.cnf and the quicky path from the command line.
  if (given("--volumes")) settings_.volumesPath = args_.values.at("--volumes");
  if (given("--quicky")) settings_.quickyPath = args_.values.at("--quicky");
  volumes_.volumesPath = settings_.volumesPath;
  volumes_.quickyPath = settings_.quickyPath;
  configured_ = true;
}

// Only joins the path; whether anything is there is left to the caller, and messages use it for
// missing volumes too.
std::string Tool::volumePath(const std::string& name) {
  configure(name);
  return (name == volumes_.quickyName ? volumes_.quickyPath : volumes_.volumesPath) + "/" + name;
}

std::string Tool::volumeDirectoryOf(const std::string& name) {
  configure(name);
  if (name == volumes_.quickyName) return isDirectory(volumePath(name)) ? name : std::string();
  // The name is matched as a wildcard and the first directory that fits is taken. What is returned
  // is the host's spelling, which callers need to build a path; an empty string means none.
  for (const DirEntry& entry : files_->listDirectories(volumes_.volumesPath))
    if (wildcardMatch(name, entry.hostName)) return entry.hostName;
  return {};
}

// create matters for images and named volumes, not for MMB discs. changing must be true if the
// caller will call save() later, since that commits the batch begun here.
std::shared_ptr<volumes::Volume> Tool::open(const Place& place, bool create, bool changing) {
  std::shared_ptr<volumes::Volume> volume;
  if (!place.mmb.empty()) {
    volume = openMmbDisc(place);
  } else if (place.image) {
    volume = openImage(place.volume, place.doubleSided, create);
  } else {
    // A directory of the volumes directory, or else an image there, served by its name and
    // worked on as an image.
    configure(place.volume);
    std::string directory = volumeDirectoryOf(place.volume);
    const auto images = volumes::imageVolumes(place.volume, volumes_);
    // A volume is made only when neither a directory nor an image answers to the name, so creating
    // can never hide an existing image behind a new directory.
    if (directory.empty() && images.empty() && create) {
      makeVolume(place.volume, "02");
      printLine(stdout, "Made volume '" + place.volume + "'");
      directory = place.volume;
    }
    // A directory takes precedence where both a directory and an image have the name.
    if (!directory.empty()) {
      auto opened = volumes::DirectoryVolume::open(volumePath(directory), directory, volumes_);
      if (!opened)
        fail("volume '" + place.volume + "' at '" + volumePath(directory) +
             "' lacks drive directory 0 or 2");
      // Files written together that a stopped run left staged go in first, or go.
      volumes::recoverStagedFiles(*opened);
      volume = std::move(opened);
    } else if (!images.empty()) {
      const std::string path = volumes_.volumesPath + "/" + images[0].second;
      bool doubleSided = false;
      // Sets doubleSided from the file's name, as the user gave a volume name that says nothing of
      // sides.
      namesAnImage(path, doubleSided);
      // create is false because the image was just found; if it has gone since, that is an error
      // and not a reason to make a blank one.
      volume = openImage(path, doubleSided, false);
    } else {
      fail("volume '" + place.volume + "' missing at '" + volumePath(place.volume) + "'");
    }
  }
  // Volumes without fixed drives skip this check. For an image with one side, asking for drive 2
  // fails here with 'drive 0 only', before any batch is begun.
  if (volume->capabilities().fixedDrives && !hasDrive(*volume, place.drive))
    fail("the " + volume->kind() + " of " + place.text + " has " +
         (hasDrive(*volume, 2) ? "drives 0 and 2" : "drive 0 only"));
  if (changing)
    if (HostResult begun = volume->beginBatch(); !begun)
      fail("cannot read " + place.volume + " again before changing it: " + begun.reason());
  return volume;
}

std::shared_ptr<volumes::Volume> Tool::openImage(const std::string& path, bool doubleSided,
                                                 bool create) {
  // create never overwrites: if anything is at the path, it is opened as an image, and fails below
  // if it is not one.
  if (create && !somethingAt(path)) {
    printLine(stdout, "Made the image '" + path + "' (80 tracks)");
    return volumes::newImageVolume(path, path, doubleSided, 80, volumes_);
  }
  HostResult failed;
  std::shared_ptr<volumes::Volume> volume =
      volumes::readImageVolume(path, path, doubleSided, volumes_, failed);
  if (!volume) {
    std::string problem = failed.reason();
    // EISDIR is worded like other things that are not files, so a directory named as an image gets
    // the same message.
    if (failed.code() == kNotRegularFile || failed.code() == EISDIR) problem = "not a plain file";
    if (failed.code() == EFBIG)
      problem = "longer than the " + std::to_string(volumes::ImageVolume::kMaxImageSize) +
                " bytes of two sides of 80 tracks; not a DFS image";
    fail("cannot read the image '" + path + "': " + problem);
  }
  return volume;
}

// Goes from the whole to the part: the header is listed, the name is resolved to a slot in it, and
// the slot's status is checked before the disc is read. An empty or unusable slot is thus reported
// by its status and not as a read error.
std::shared_ptr<volumes::Volume> Tool::openMmbDisc(const Place& place) {
  volumes::MmbFile file(place.mmb);
  dfs::mmb::Header header;
  if (std::string problem = file.list(header); !problem.empty())
    fail("cannot read the MMB '" + place.mmb + "': " + problem);
  std::string problem;
  const int disc = volumes::mmbDiscNamed(header, place.disc, problem);
  if (disc < 0) fail("the MMB '" + place.mmb + "' " + problem);
  // The index is known not to be negative here, which makes the cast to size_t sound.
  const uint8_t status = header.slots[static_cast<size_t>(disc)].status;
  if (!dfs::mmb::holdsDisc(status))
    fail("disc " + std::to_string(disc) + " of the MMB '" + place.mmb + "' is " +
         dfs::mmb::statusName(status) + ", and holds no disc");
  HostResult failed;
  std::shared_ptr<volumes::Volume> volume =
      volumes::readMmbDisc(place.mmb, disc, place.text, volumes_, failed);
  if (!volume)
    fail("cannot read disc " + std::to_string(disc) + " of the MMB '" + place.mmb +
         "': " + failed.reason());
  return volume;
}

void Tool::save(volumes::Volume& volume, const Place& place) {
  if (HostResult written = volume.commitBatch(); !written)
    fail("cannot write " + place.volume + ": " + written.reason());
}

// For commands that need the file to be there: it either returns the entry or ends the command, so
// callers need no test of their own.
DirEntry Tool::existing(volumes::Volume& volume, const Place& place, const std::string& acornName) {
  DirEntry file;
  if (!find(volume, place.drive, acornName, file))
    fail("file '" + acornName + "' not found on " + place.text);
  return file;
}

// The lock bit binds unless --force was given. doing is the verb that completes the message, such
// as 'delete'.
void Tool::failIfLocked(const DirEntry& file, const Place& place, const std::string& doing) {
  if (isLocked(file.info) && !forced())
    fail("'" + file.acornName + "' on " + place.text + " is locked; give --force to " + doing +
         " it");
}

std::string Tool::parentOf(const std::string& name) {
  configure(name);
  return name == volumes_.quickyName ? volumes_.quickyPath : volumes_.volumesPath;
}

void Tool::makeParentOf(const std::string& name) {
  const std::string parent = parentOf(name);
  // An existing parent is left alone, so this can be called before each volume is made.
  if (isDirectory(parent)) return;
  if (HostResult made = files_->makeDirectory(parent); !made)
    fail("cannot make '" + parent + "': " + made.reason());
}

// Keeps a directory volume from being made under a name that an image already serves. The quicky
// volume is exempt, as it lies at its own path and open() looks for images in the volumes
// directory.
void Tool::failIfImageVolume(const std::string& name) {
  configure(name);
  if (name == volumes_.quickyName) return;
  const auto images = volumes::imageVolumes(name, volumes_);
  if (!images.empty()) fail("volume '" + name + "' exists as the image '" + images[0].second + "'");
}

}  // namespace oxbel::volume

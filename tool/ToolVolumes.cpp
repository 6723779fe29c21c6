#include <fcntl.h>

#include <filesystem>

#include "app/Configuration.h"
#include "common/Wildcard.h"
#include "tool/Tool.h"

namespace oxbel::volume {

void Tool::configure(const std::string& volumeName) {
  if (configured_) return;
  auto given = [&](const char* option) { return args_.values.contains(option); };
  if (!given("--volumes")) {
    if (!isRegularFile("oxbel.cnf"))
      fail("no oxbel.cnf in the current directory says where volume '" + volumeName +
           "' is; give --volumes DIR");
    readConfiguration("oxbel.cnf", settings_);
  }
  if (given("--volumes")) settings_.volumesPath = args_.values.at("--volumes");
  if (given("--quicky")) settings_.quickyPath = args_.values.at("--quicky");
  volumes_.volumesPath = settings_.volumesPath;
  volumes_.quickyPath = settings_.quickyPath;
  configured_ = true;
}

std::string Tool::volumePath(const std::string& name) {
  configure(name);
  return (name == volumes_.quickyName ? volumes_.quickyPath : volumes_.volumesPath) + "/" + name;
}

std::string Tool::volumeDirectoryOf(const std::string& name) {
  configure(name);
  if (name == volumes_.quickyName) return isDirectory(volumePath(name)) ? name : std::string();
  for (const DirEntry& entry : files_->listDirectories(volumes_.volumesPath))
    if (wildcardMatch(name, entry.hostName)) return entry.hostName;
  return {};
}

std::unique_ptr<ToolVolume> Tool::open(const Place& place, bool create) {
  std::unique_ptr<ToolVolume> volume;
  if (place.image) {
    volume = openImage(place.volume, place.doubleSided, create);
  } else {
    // A directory of the volumes directory, or else an image there, served by its name and
    // worked on as an image.
    configure(place.volume);
    std::string directory = volumeDirectoryOf(place.volume);
    const auto images = volumes::imageVolumes(place.volume, volumes_);
    if (directory.empty() && images.empty() && create) {
      makeVolume(place.volume, "02");
      printLine(stdout, "Made volume '" + place.volume + "'");
      directory = place.volume;
    }
    if (!directory.empty()) {
      auto opened = volumes::DirectoryVolume::open(volumePath(directory), directory, volumes_);
      if (!opened)
        fail("volume '" + place.volume + "' at '" + volumePath(directory) +
             "' lacks drive directory 0 or 2");
      volume = directoryVolume(std::move(opened));
    } else if (!images.empty()) {
      const std::string path = volumes_.volumesPath + "/" + images[0].second;
      bool doubleSided = false;
      namesAnImage(path, doubleSided);
      volume = openImage(path, doubleSided, false);
    } else {
      fail("volume '" + place.volume + "' missing at '" + volumePath(place.volume) + "'");
    }
  }
  if (volume->isImage() && !volume->hasDrive(place.drive))
    fail("the image of " + place.text + " has " +
         (volume->hasDrive(2) ? "drives 0 and 2" : "drive 0 only"));
  return volume;
}

std::unique_ptr<ToolVolume> Tool::openImage(const std::string& path, bool doubleSided,
                                            bool create) {
  if (create && !somethingAt(path)) {
    printLine(stdout, "Made the image '" + path + "' (80 tracks)");
    return newImageVolume(path, doubleSided, 80);
  }
  std::string problem;
  std::unique_ptr<ToolVolume> volume = imageVolume(path, doubleSided, problem);
  if (!volume) fail("cannot read the image '" + path + "': " + problem);
  return volume;
}

void Tool::save(ToolVolume& volume, const Place& place) {
  if (std::string problem = volume.save(); !problem.empty())
    fail("cannot write " + place.volume + ": " + problem);
}

ToolFile Tool::existing(ToolVolume& volume, const Place& place, const std::string& acornName) {
  ToolFile file;
  if (!volume.find(place.drive, acornName, file))
    fail("file '" + acornName + "' not found on " + place.text);
  return file;
}

void Tool::failIfLocked(const ToolFile& file, const Place& place, const std::string& doing) {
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
  if (isDirectory(parent)) return;
  if (HostResult made = files_->makeDirectory(parent); !made)
    fail("cannot make '" + parent + "': " + made.reason());
}

void Tool::failIfImageVolume(const std::string& name) {
  configure(name);
  if (name == volumes_.quickyName) return;
  const auto images = volumes::imageVolumes(name, volumes_);
  if (!images.empty()) fail("volume '" + name + "' exists as the image '" + images[0].second + "'");
}

}  // namespace oxbel::volume

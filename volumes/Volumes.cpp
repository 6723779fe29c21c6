#include "volumes/Volumes.h"

#include <algorithm>

#include "common/AsciiCase.h"
#include "common/Wildcard.h"
#include "host/HostFiles.h"
#include "host/HostPaths.h"

namespace oxbel::volumes {

namespace {

// An image volume's host file and the operator, through the host's files and the settings'
// events.
class HostImageHost : public ImageHost {
 public:
  explicit HostImageHost(const VolumeSettings& settings)
      : volumesPath_(settings.volumesPath),
        quickyPath_(settings.quickyPath),
        files_(*settings.files, volumesPath_, quickyPath_),
        events_(settings.events) {
    if (settings.calls != nullptr) files_.useSystemCalls(*settings.calls);
  }
  bool imageStamp(const std::string& path, FileStamp& stamp) override {
    return files_.stamp(path, stamp);
  }
  HostResult readImage(const std::string& path, std::vector<uint8_t>& bytes,
                       uint32_t max) override {
    return files_.readWhole(path, bytes, max);
  }
  HostResult writeImage(const std::string& path, const std::vector<uint8_t>& bytes) override {
    // An image that is a symbolic link (an emulator's disc, say) is written through it, so that
    // whatever uses the image it points at sees the change.
    // It keeps its permission bits, as a program that rewrites a file in place leaves them.
    // A temporary that a writer stopped part-way through an earlier write-back left beside the
    // image goes first, as a directory volume's go when it is opened.
    const std::string target = files_.writeTarget(path);
    std::string dir, name;
    host::splitPath(target, dir, name);
    files_.removeStaleTemporaries(dir);
    return files_.replace(target, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr,
                          host::HostFiles::kKeepMode);
  }
  HostFileHold holdImage(const std::string& path) override {
    return files_.hold(files_.writeTarget(path), FileHold::kChanging);
  }
  void imageProblem(const std::string& text) override {
    if (events_ != nullptr) events_->problem(text);
  }
  void imageMessage(const std::string& text) override {
    if (events_ != nullptr) events_->message(text);
  }
  void imageDeferSync(bool deferred) override { files_.setDeferredSync(deferred); }
  void imageChangedElsewhere(const std::string& path) override {
    if (events_ != nullptr) events_->changedElsewhere(path);
  }

 private:
  std::string volumesPath_;
  std::string quickyPath_;
  host::HostFiles files_;
  VolumeEvents* events_;
};

// The last part of a path.
std::string lastPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directories of the volumes directory that match pattern, sorted in byte order.
std::vector<std::string> volumeDirectories(const std::string& pattern,
                                           const VolumeSettings& settings) {
  std::string volumesPath = settings.volumesPath;
  std::string quickyPath = settings.quickyPath;
  host::HostFiles files(*settings.files, volumesPath, quickyPath);
  if (settings.calls != nullptr) files.useSystemCalls(*settings.calls);
  std::vector<std::string> names;
  for (const DirEntry& entry : files.listDirectories(volumesPath))
    if (wildcardMatch(pattern, entry.hostName)) names.push_back(entry.hostName);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> imageVolumes(const std::string& pattern,
                                                              const VolumeSettings& settings) {
  std::string volumesPath = settings.volumesPath;
  std::string quickyPath = settings.quickyPath;
  host::HostFiles files(*settings.files, volumesPath, quickyPath);
  if (settings.calls != nullptr) files.useSystemCalls(*settings.calls);
  std::vector<std::pair<std::string, std::string>> images;
  for (const DirEntry& entry : files.listFiles(volumesPath)) {
    bool doubleSided = false;
    const std::string name = ImageVolume::volumeNameOf(entry.hostName, doubleSided);
    if (!name.empty() && wildcardMatch(pattern, name)) images.emplace_back(name, entry.hostName);
  }
  std::sort(images.begin(), images.end());
  return images;
}

std::shared_ptr<Volume> openVolume(const std::string& path, const VolumeSettings& settings,
                                   const std::string& name) {
  bool doubleSided = false;
  const std::string imageName = ImageVolume::volumeNameOf(lastPart(path), doubleSided);
  if (imageName.empty())
    return DirectoryVolume::open(path, name.empty() ? lastPart(path) : name, settings);
  const std::string volumeName = name.empty() ? imageName : name;
  std::shared_ptr<ImageVolume> image =
      ImageVolume::mount(path, volumeName, doubleSided, settings.images->of(path),
                         std::make_shared<HostImageHost>(settings));
  if (image) image->reportDamage();
  return image;
}

namespace {

// The settings of a volume that tells the operator nothing.
VolumeSettings untold(const VolumeSettings& settings) {
  VolumeSettings quiet = settings;
  quiet.events = nullptr;
  return quiet;
}

}  // namespace

std::shared_ptr<Volume> readImageVolume(const std::string& path, const std::string& name,
                                        bool doubleSided, const VolumeSettings& settings,
                                        HostResult& failed) {
  return ImageVolume::read(path, name, doubleSided, settings.images->of(path),
                           std::make_shared<HostImageHost>(untold(settings)), failed);
}

std::shared_ptr<Volume> newImageVolume(const std::string& path, const std::string& name,
                                       bool doubleSided, uint32_t tracks,
                                       const VolumeSettings& settings) {
  return ImageVolume::blank(path, name, doubleSided, tracks, settings.images->of(path),
                            std::make_shared<HostImageHost>(untold(settings)));
}

std::shared_ptr<Volume> openVolumeNamed(const std::string& requested,
                                        const VolumeSettings& settings) {
  if (requested == settings.quickyName)
    return DirectoryVolume::open(settings.quickyPath + "/" + requested, requested, settings);
  // The request may differ from the host's spelling in letter case or hold wildcards.
  const std::vector<std::string> directories = volumeDirectories(requested, settings);
  if (!directories.empty())
    return DirectoryVolume::open(settings.volumesPath + "/" + directories[0], directories[0],
                                 settings);
  const auto images = imageVolumes(requested, settings);
  if (images.empty()) return nullptr;
  return openVolume(settings.volumesPath + "/" + images[0].second, settings, images[0].first);
}

std::vector<std::string> volumeNames(const std::string& pattern, const VolumeSettings& settings) {
  std::vector<std::string> names = volumeDirectories(pattern, settings);
  const size_t directories = names.size();
  // An image that a directory of its name hides is no volume of its own.
  for (const auto& volume : imageVolumes(pattern, settings)) {
    const std::string& name = volume.first;
    const auto end = names.begin() + static_cast<std::ptrdiff_t>(directories);
    if (std::none_of(names.begin(), end,
                     [&](const std::string& shown) { return equalIgnoringCase(shown, name); }))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> volumeClashes(const VolumeSettings& settings) {
  const auto images = imageVolumes("*", settings);
  const std::vector<std::string> directories = volumeDirectories("*", settings);
  std::vector<std::string> lines;
  for (size_t i = 0; i < images.size(); ++i) {
    const auto& [name, file] = images[i];
    for (const std::string& directory : directories)
      if (equalIgnoringCase(directory, name))
        lines.push_back("Volume '" + name + "' is both the directory '" + directory +
                        "' and the image '" + file + "'; the directory is served");
    if (i > 0 && equalIgnoringCase(images[i - 1].first, name))
      lines.push_back("Volume '" + name + "' is both the image '" + images[i - 1].second +
                      "' and the image '" + file + "'; '" + images[i - 1].second + "' is served");
  }
  return lines;
}

}  // namespace oxbel::volumes

/*
 * Finds volumes by name among host directories, disc images and the discs inside MMB files, and
 * opens them. A name is settled in a fixed order: the exact quickyName, then directories, then
 * images, then MMB discs. The listing functions sort their results or keep a set order, so that
 * the first match is the same one whether a volume is opened, listed or reported as a clash. Host
 * folders are listed afresh on each call. Image volumes reach the host through HostImageHost,
 * which carries the paths, system calls and events of the settings they were opened with.
 */
#include "volumes/Volumes.h"

#include <algorithm>

#include "common/AsciiCase.h"
#include "common/Wildcard.h"
#include "host/HostFiles.h"
#include "host/HostPaths.h"
#include "volumes/MmbDiscs.h"
#include "volumes/MmbFile.h"

namespace oxbel::volumes {

namespace {

// An image volume's host file and the operator, through the host's files and the settings'
// events.
class HostImageHost : public ImageHost {
 public:
  // settings.files must not be null, since it is dereferenced here. calls may be null, and files_
  // then keeps the system calls it was built with.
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
    // image goes at this volume's first write-back, as a directory volume's go when it is opened:
    // once, not at every save.
    const std::string target = files_.writeTarget(path);
    // The folder cleared is the one holding the link's target, because the target is the file
    // replaced below. The flag is set whatever the removal achieved, so it is not tried again by
    // this object.
    if (!tidied_) {
      std::string dir, name;
      host::splitPath(target, dir, name);
      files_.removeStaleTemporaries(dir);
      tidied_ = true;
    }
    return files_.replace(target, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr,
                          host::HostFiles::kKeepMode);
  }
  // The hold is on the link's target, the same path writeImage replaces, so that a volume opened
  // through a link and one opened directly contend for one hold.
  HostFileHold holdImage(const std::string& path) override {
    return files_.hold(files_.writeTarget(path), FileHold::kChanging);
  }
  // Null events mean silence. untold relies on this to open volumes that tell the operator
  // nothing.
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
  // Both paths must stay declared before files_: members are initialised in order of declaration,
  // and files_ is built from these two.
  std::string volumesPath_;
  std::string quickyPath_;
  host::HostFiles files_;
  // Not owned and may be null; the events object has to outlive this one.
  VolumeEvents* events_;
  bool tidied_ = false;  // whether the image's folder has been rid of stale temporaries
};

// The last part of a path.
std::string lastPart(const std::string& path) {
  // "volumes/IRQ.ssd" gives "IRQ.ssd". A path without a slash comes back whole, and one ending in
  // a slash gives an empty string.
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
  // openVolumeNamed takes the first name, so this order decides which directory a wildcard opens.
  // In byte order capitals come before small letters.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Gives pairs of volume name and bare file name, without the folder; openVolumeNamed puts the
// volumes path in front.
std::vector<std::pair<std::string, std::string>> imageVolumes(const std::string& pattern,
                                                              const VolumeSettings& settings) {
  std::string volumesPath = settings.volumesPath;
  std::string quickyPath = settings.quickyPath;
  host::HostFiles files(*settings.files, volumesPath, quickyPath);
  if (settings.calls != nullptr) files.useSystemCalls(*settings.calls);
  std::vector<std::pair<std::string, std::string>> images;
  for (const DirEntry& entry : files.listFiles(volumesPath)) {
    // Needed for the call but not kept: openVolume works out the sides again from the file name.
    bool doubleSided = false;
    const std::string name = ImageVolume::volumeNameOf(entry.hostName, doubleSided);
    if (!name.empty() && wildcardMatch(pattern, name)) images.emplace_back(name, entry.hostName);
  }
  // Pairs sort by volume name and then by file name, so two images with the same name keep a fixed
  // order and the first is the one opened.
  std::sort(images.begin(), images.end());
  return images;
}

// The last part of the path alone decides the kind: one that volumeNameOf gives no name for is
// opened as a directory. An empty name argument means the volume is called after its path.
// settings.images is used for an image only.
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
  // mount may give null, which is passed on to the caller. Damage is told here, after mounting;
  // readImageVolume and newImageVolume make no such report.
  if (image) image->reportDamage();
  return image;
}

namespace {

// The settings of a volume that tells the operator nothing.
VolumeSettings untold(const VolumeSettings& settings) {
  // Works on a copy, so the caller's settings keep their events. HostImageHost takes the events
  // pointer when it is made, so the volume stays silent for its whole life.
  VolumeSettings quiet = settings;
  quiet.events = nullptr;
  return quiet;
}

}  // namespace

// The sides come from the caller and are not worked out from the file name, as openVolume does.
// failed is filled in by ImageVolume::read.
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

namespace {

// The name of an MMB file NAME.mmb (letter case ignored), or empty when it is none.
std::string mmbNameOf(const std::string& fileName) {
  // Five characters are the least that leave a name before the extension: "GAMES.MMB" gives
  // "GAMES", ".mmb" gives nothing. The size test must come first, as size() - 4 would wrap round
  // on a shorter name.
  if (fileName.size() < 5 || lowerAsciiString(fileName.substr(fileName.size() - 4)) != ".mmb")
    return {};
  return fileName.substr(0, fileName.size() - 4);
}

}  // namespace

// The order is the precedence: files from the settings first, as given there, then those in the
// volumes folder, sorted. Files sharing a name are all kept, because volumeClashes reports them;
// servedBefore drops the later ones for listings. The second of each pair is a path that can be
// opened as it stands.
std::vector<std::pair<std::string, std::string>> mmbFiles(const VolumeSettings& settings) {
  std::vector<std::pair<std::string, std::string>> files;
  // A path in the settings that does not end in ".mmb" is passed over without a message.
  for (const std::string& path : settings.mmbFiles)
    if (const std::string name = mmbNameOf(lastPart(path)); !name.empty())
      files.emplace_back(name, path);
  std::string volumesPath = settings.volumesPath;
  std::string quickyPath = settings.quickyPath;
  host::HostFiles host(*settings.files, volumesPath, quickyPath);
  if (settings.calls != nullptr) host.useSystemCalls(*settings.calls);
  std::vector<std::string> found;
  for (const DirEntry& entry : host.listFiles(volumesPath))
    if (!mmbNameOf(entry.hostName).empty()) found.push_back(entry.hostName);
  std::sort(found.begin(), found.end());
  for (const std::string& file : found)
    files.emplace_back(mmbNameOf(file), volumesPath + "/" + file);
  return files;
}

namespace {

// The header of the MMB file at path; false when it cannot be read.
bool mmbHeader(const std::string& path, const VolumeSettings& settings, dfs::mmb::Header& header) {
  MmbFile file(path, settings.calls != nullptr ? *settings.calls : realSystemCalls());
  // An empty answer from list means the header was read; anything else counts as unreadable.
  return file.list(header).empty();
}

// Whether an MMB file of the name comes before in files.
bool servedBefore(const std::vector<std::pair<std::string, std::string>>& files, size_t index) {
  // For files named GAMES, Games and WORK, only index 1 gives true.
  for (size_t k = 0; k < index; ++k)
    if (equalIgnoringCase(files[k].first, files[index].first)) return true;
  return false;
}

}  // namespace

std::vector<MmbDiscVolume> mmbDiscVolumes(const std::string& pattern,
                                          const VolumeSettings& settings) {
  std::vector<MmbDiscVolume> discs;
  const auto files = mmbFiles(settings);
  for (size_t k = 0; k < files.size(); ++k) {
    const auto& [name, path] = files[k];
    dfs::mmb::Header header;
    // The name test comes first, so a file hidden by an earlier one is not opened. An unreadable
    // file still claims its name: a later file of that name stays hidden, just as openMmbDiscNamed
    // gives up at the first match.
    if (servedBefore(files, k) || !mmbHeader(path, settings, header)) continue;
    for (const dfs::mmb::Slot& slot : header.slots) {
      // The pattern is matched against the whole name, such as "GAMES:12", so it has to allow for
      // the colon and the number.
      const std::string discName = name + ":" + std::to_string(slot.number);
      if (dfs::mmb::holdsDisc(slot.status) && wildcardMatch(pattern, discName))
        discs.push_back({discName, path, slot.number});
    }
  }
  return discs;
}

namespace {

// The disc that requested names as MMB:DISC, or null.
std::shared_ptr<Volume> openMmbDiscNamed(const std::string& requested,
                                         const VolumeSettings& settings) {
  // The first colon divides the request: "GAMES:12" looks for the file "GAMES" and disc "12".
  const size_t colon = requested.find(':');
  if (colon == std::string::npos) return nullptr;
  const std::string pattern = requested.substr(0, colon);
  for (const auto& [name, path] : mmbFiles(settings)) {
    // The first file whose name matches settles the result. If its header cannot be read or it
    // lacks the disc, the answer is null and later files are not tried.
    if (!wildcardMatch(pattern, name)) continue;
    dfs::mmb::Header header;
    if (!mmbHeader(path, settings, header)) return nullptr;
    std::string problem;
    const int disc = mmbDiscNamed(header, requested.substr(colon + 1), problem);
    // A negative number means no disc was found and has to be ruled out before it is used as an
    // index. The text in problem is dropped, since the caller learns only that nothing opened.
    if (disc < 0 || !dfs::mmb::holdsDisc(header.slots[static_cast<size_t>(disc)].status))
      return nullptr;
    // The volume is named from the file's own spelling and the number found, not from the request,
    // which gives the form mmbDiscVolumes lists.
    return openMmbDisc(path, disc, name + ":" + std::to_string(disc), settings);
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<Volume> openVolumeNamed(const std::string& requested,
                                        const VolumeSettings& settings) {
  // This comparison is exact, letter case included, and comes before any wildcard is tried. The
  // directory lies under quickyPath rather than volumesPath.
  if (requested == settings.quickyName)
    return DirectoryVolume::open(settings.quickyPath + "/" + requested, requested, settings);
  // The request may differ from the host's spelling in letter case or hold wildcards.
  const std::vector<std::string> directories = volumeDirectories(requested, settings);
  // Any matching directory wins over every image and MMB disc. With "GAMES" and "WORK" present,
  // "*" opens "GAMES". If that open fails there is no second try with another match.
  if (!directories.empty())
    return DirectoryVolume::open(settings.volumesPath + "/" + directories[0], directories[0],
                                 settings);
  const auto images = imageVolumes(requested, settings);
  if (images.empty()) return openMmbDiscNamed(requested, settings);
  return openVolume(settings.volumesPath + "/" + images[0].second, settings, images[0].first);
}

std::vector<std::string> volumeNames(const std::string& pattern, const VolumeSettings& settings) {
  std::vector<std::string> names = volumeDirectories(pattern, settings);
  // Counted before anything is added: the first entries are the directories, and later names are
  // compared with those alone. The sort must therefore wait until the end.
  const size_t directories = names.size();
  // An image or an MMB disc that a directory of its name hides is no volume of its own.
  auto addUnhidden = [&](const std::string& name) {
    // Worked out anew on each call, because push_back may move the vector's storage and leave an
    // older iterator invalid.
    const auto end = names.begin() + static_cast<std::ptrdiff_t>(directories);
    if (std::none_of(names.begin(), end,
                     [&](const std::string& shown) { return equalIgnoringCase(shown, name); }))
      names.push_back(name);
  };
  for (const auto& volume : imageVolumes(pattern, settings)) addUnhidden(volume.first);
  for (const MmbDiscVolume& disc : mmbDiscVolumes(pattern, settings)) addUnhidden(disc.name);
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
  // mmbDiscVolumes has already left out files hidden by an earlier MMB of the same name, so these
  // lines concern discs of the served file. A directory clashes here only if its own name has the
  // "MMB:number" form.
  for (const MmbDiscVolume& disc : mmbDiscVolumes("*", settings))
    for (const std::string& directory : directories)
      if (equalIgnoringCase(directory, disc.name))
        lines.push_back("Volume '" + disc.name + "' is both the directory '" + directory +
                        "' and disc " + std::to_string(disc.disc) + " of the MMB '" + disc.mmbPath +
                        "'; the directory is served");
  const auto files = mmbFiles(settings);
  for (size_t k = 0; k < files.size(); ++k)
    for (size_t first = 0; first < k; ++first)
      if (equalIgnoringCase(files[first].first, files[k].first)) {
        lines.push_back("MMB '" + files[k].first + "' is both '" + files[first].second + "' and '" +
                        files[k].second + "'; '" + files[first].second + "' is served");
        // Stops at the earliest file of the name, which is the one served. With three files of one
        // name, the second and third each get one line, both naming the first.
        break;
      }
  return lines;
}

}  // namespace oxbel::volumes

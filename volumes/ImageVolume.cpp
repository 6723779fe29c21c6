#include "volumes/ImageVolume.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "common/AsciiCase.h"
#include "common/Protocol.h"
#include "dfs/DfsImage.h"
#include "volumes/Translation.h"

namespace oxbel::volumes {

namespace {

// The reply of a change the image refused.
HostResult refusalOf(int code) {
  // Three codes have a reply of their own; any other nonzero code passes on as a plain failure.
  // Zero gives the default HostResult, which tests as success.
  switch (code) {
    case 0:
      return {};
    case ENOSPC:
      return HostResult::refusal(code, kDiscFull);
    case EMLINK:
      return HostResult::refusal(code, kCatFull);
    case EINVAL:
      return HostResult::refusal(code, kBadFilename);
    default:
      return HostResult::failure(code);
  }
}

}  // namespace

// The lock covers both lookup and creation, so two links asking for one path at the same moment
// get the same state. Each state lives behind its own pointer and is never erased here, so the
// reference returned stays good as the map grows.
SharedImage& SharedImages::of(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::unique_ptr<SharedImage>& image = images_[path];
  if (!image) image = std::make_unique<SharedImage>();
  return *image;
}

// Five characters is the least that leaves a name before the dot and extension: '.ssd' has four
// and gives an empty result. 'Games.DSD' has nine, with the dot at index 5, and gives 'Games' with
// doubleSided true. doubleSided is set only when a name is returned.
std::string ImageVolume::volumeNameOf(const std::string& fileName, bool& doubleSided) {
  if (fileName.size() < 5 || fileName[fileName.size() - 4] != '.') return {};
  const std::string extension = lowerAsciiString(fileName.substr(fileName.size() - 3));
  if (extension != "ssd" && extension != "dsd") return {};
  doubleSided = extension == "dsd";
  return fileName.substr(0, fileName.size() - 4);
}

// The caller must hold shared.mutex, as mount does, because shared.version is read here. name_ is
// copied from the member path_, as the parameter has been moved from by then; this relies on path_
// being declared before name_.
ImageVolume::ImageVolume(std::string path, dfs::Disc disc, FileStamp stamp, SharedImage& shared,
                         ImageHost& host)
    : path_(std::move(path)),
      name_(path_),
      disc_(std::move(disc)),
      stamp_(stamp),
      shared_(&shared),
      version_(shared.version),
      host_(&host) {}

std::shared_ptr<ImageVolume> ImageVolume::mount(const std::string& path, bool doubleSided,
                                                SharedImage& shared, ImageHost& host) {
  // The stamp, the bytes and the version all of one version of the image.
  std::lock_guard lock(shared.mutex);
  // The stamp is taken before the bytes. If another program writes in between, the copy carries
  // the older stamp and the next refresh reads it again; the other order could pair old bytes with
  // the new stamp and hide the change.
  FileStamp stamp;
  if (!host.imageStamp(path, stamp)) return nullptr;
  std::vector<uint8_t> bytes;
  HostResult read = host.readImage(path, bytes, kMaxImageSize);
  if (read.code() == EFBIG) {
    host.imageProblem("Image '" + path + "' is longer than a disc of two sides");
    return nullptr;
  }
  if (!read) {
    host.imageProblem("Cannot read image '" + path + "': " + read.reason());
    return nullptr;
  }
  // Damage does not stop the mount and is not reported at this point; writable() then answers
  // false and change refuses.
  return std::make_shared<ImageVolume>(path, dfs::Disc(std::move(bytes), doubleSided), stamp,
                                       shared, host);
}

std::shared_ptr<ImageVolume> ImageVolume::mount(const std::string& path, const std::string& name,
                                                bool doubleSided, SharedImage& shared,
                                                std::shared_ptr<ImageHost> host) {
  std::shared_ptr<ImageVolume> volume = mount(path, doubleSided, shared, *host);
  if (!volume) return nullptr;
  // The raw host_ pointer was set from *host and stays good, since moving the shared_ptr leaves
  // the object itself where it is.
  volume->name_ = name;
  volume->ownedHost_ = std::move(host);
  return volume;
}

std::shared_ptr<ImageVolume> ImageVolume::read(const std::string& path, const std::string& name,
                                               bool doubleSided, SharedImage& shared,
                                               std::shared_ptr<ImageHost> host,
                                               HostResult& failed) {
  std::lock_guard lock(shared.mutex);
  FileStamp stamp;
  errno = 0;
  if (!host->imageStamp(path, stamp)) {
    failed = HostResult::failure(errno != 0 ? errno : ENOENT);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  if (failed = host->readImage(path, bytes, kMaxImageSize); !failed) return nullptr;
  auto volume = std::make_shared<ImageVolume>(path, dfs::Disc(std::move(bytes), doubleSided), stamp,
                                              shared, *host);
  volume->name_ = name;
  volume->ownedHost_ = std::move(host);
  return volume;
}

std::shared_ptr<ImageVolume> ImageVolume::blank(const std::string& path, const std::string& name,
                                                bool doubleSided, uint32_t tracks,
                                                SharedImage& shared,
                                                std::shared_ptr<ImageHost> host) {
  std::lock_guard lock(shared.mutex);
  auto volume = std::make_shared<ImageVolume>(
      path, dfs::Disc(dfs::blankImage(doubleSided, tracks), doubleSided), FileStamp{}, shared,
      *host);
  volume->name_ = name;
  volume->ownedHost_ = std::move(host);
  volume->fresh_ = true;
  return volume;
}

std::string ImageVolume::whyReadOnly() const {
  const std::string locked = host_->imageReadOnly();
  return locked.empty() ? disc_.readOnly() : locked;
}

void ImageVolume::reportDamage() {
  if (!disc_.readOnly().empty())
    host_->imageProblem("Image '" + path_ + "': " + disc_.readOnly() + "; it is served read-only");
}

// Reads the image again when its host file is no longer the one last read or written, or
// another link has rewritten it since. The console hears only of a change that another program
// made. Fails when the copy stays behind a rewrite of another link, as its file cannot be read;
// otherwise the image is kept as it was when its file cannot be read. Fails with
// kNotRegularFile while the file is something other than a regular file: the image is
// unavailable then, which the operator is told once.
HostResult ImageVolume::refreshHeld(bool verify, bool quiet) {
  SharedImage& shared = *shared_;
  const bool otherLinkWrote = version_ != shared.version;
  const HostResult behind = otherLinkWrote ? HostResult::failure(EIO) : HostResult();
  FileStamp stamp;
  if (!host_->imageStamp(path_, stamp)) return behind;
  if (stamp == stamp_ && !otherLinkWrote && !verify) return {};
  if (shared.unavailable && stamp == shared.unavailableStamp)
    return HostResult::failure(kNotRegularFile);
  std::vector<uint8_t> bytes;
  if (HostResult read = host_->readImage(path_, bytes, kMaxImageSize); !read) {
    // A copy that may be behind another program's change is never written over it.
    if (read.code() != kNotRegularFile) return verify ? HostResult::failure(read.code()) : behind;
    shared.unavailable = true;
    shared.unavailableStamp = stamp;
    if (!quiet)
      host_->imageProblem("Image '" + path_ + "' is not a regular file; it is unavailable");
    return read;
  }
  shared.unavailable = false;
  // The stamp can miss a rewrite of another process (one of the same size within one tick of
  // the file times); the bytes cannot.
  const bool same = bytes == disc_.bytes();
  if (!same) disc_ = dfs::Disc(std::move(bytes), disc_.doubleSided());
  stamp_ = stamp;
  version_ = shared.version;
  if (same) return {};
  // The host file as another link here left it: the change was a machine's, not a program's.
  if (otherLinkWrote && stamp == shared.stamp) return {};
  if (quiet) return {};
  host_->imageMessage("Image '" + path_ + "' was changed by another program; read again");
  reportDamage();
  host_->imageChangedElsewhere(path_);
  return {};
}

HostResult ImageVolume::refresh() {
  // A batch holds the image, and its copy is the one to be written.
  if (batch_) return {};
  std::lock_guard lock(shared_->mutex);
  HostResult refreshed = refreshHeld();
  return refreshed.code() == kNotRegularFile ? refreshed : HostResult();
}

// The image in memory is always the one the host holds. The other links change the image one
// at a time with this one, each to the image the last change left.
// Other processes (another server, the volume tool) change the image too: the image is held
// against them and read again from reading it to writing it back.
template <class Change>
HostResult ImageVolume::change(Change change) {
  // In a batch the image is held and up to date, and the change stays in memory until the
  // commit; each of the disc's changes is whole or changes nothing.
  if (batch_) {
    if (!disc_.readOnly().empty()) return HostResult::failure(EIO);
    if (!host_->imageReadOnly().empty()) return HostResult::refusal(EROFS, kReadOnly);
    return refusalOf(change(disc_));
  }
  SharedImage& shared = *shared_;
  std::lock_guard lock(shared.mutex);
  HostFileHold changing = host_->holdImage(path_);
  if (HostResult refreshed = refreshHeld(true); !refreshed) {
    if (refreshed.code() != kNotRegularFile)
      host_->imageProblem("Cannot read image '" + path_ +
                          "' before changing it; nothing is written");
    return refreshed;
  }
  if (!disc_.readOnly().empty()) {
    reportDamage();
    return HostResult::failure(EIO);
  }
  // As DFS refuses a change to a write-protected disc.
  if (!host_->imageReadOnly().empty()) return HostResult::refusal(EROFS, kReadOnly);
  disc_.begin();
  int refusal = 0;
  try {
    refusal = change(disc_);
  } catch (...) {
    disc_.rollBack();
    throw;
  }
  if (HostResult refused = refusalOf(refusal); !refused) {
    disc_.rollBack();
    return refused;
  }
  if (!disc_.changed() && !fresh_) {
    disc_.rollBack();
    return {};
  }
  if (HostResult written = host_->writeImage(path_, disc_.bytes()); !written) {
    disc_.rollBack();
    host_->imageProblem("Cannot write image '" + path_ + "': " + written.reason());
    return written;
  }
  disc_.keep();
  fresh_ = false;
  if (!host_->imageStamp(path_, stamp_)) stamp_ = FileStamp{};
  shared.stamp = stamp_;
  version_ = ++shared.version;
  return {};
}

// The side is checked first, so the disc is never searched on a side it lacks.
int ImageVolume::indexOf(int drive, const std::string& acornName) const {
  return hasDrive(drive) ? disc_.find(sideOfDrive(drive), acornName) : -1;
}

bool ImageVolume::info(int drive, const std::string& acornName, FileInfo& info) const {
  const int index = indexOf(drive, acornName);
  if (index < 0) return false;
  info = disc_.catalogue(sideOfDrive(drive)).files[static_cast<size_t>(index)].info;
  return true;
}

HostResult ImageVolume::read(int drive, const std::string& acornName,
                             std::vector<uint8_t>& data) const {
  const int index = indexOf(drive, acornName);
  if (index < 0) return HostResult::failure(ENOENT);
  data = disc_.read(sideOfDrive(drive), index);
  return {};
}

std::vector<DirEntry> ImageVolume::catalogueOf(int drive) const {
  std::vector<DirEntry> entries;
  if (!hasDrive(drive)) return entries;
  for (const dfs::CatalogueFile& file : disc_.catalogue(sideOfDrive(drive)).files)
    entries.push_back(DirEntry{"", file.info, file.acornName, file.startSector});
  return entries;
}

bool ImageVolume::storedName(int drive, const std::string& acornName, std::string& stored) const {
  const int index = indexOf(drive, acornName);
  if (index < 0) return false;
  stored = disc_.catalogue(sideOfDrive(drive)).files[static_cast<size_t>(index)].acornName;
  return true;
}

uint8_t ImageVolume::bootOption(int drive) {
  return hasDrive(drive) ? disc_.catalogue(sideOfDrive(drive)).bootOption : 0;
}

HostResult ImageVolume::replace(int drive, const std::string& acornName, const uint8_t* data,
                                uint32_t length, const FileInfo* info) {
  if (!hasDrive(drive)) return HostResult::failure(EIO);
  // Capturing by reference is sound because change runs the function before it returns.
  return change([&](dfs::Disc& disc) {
    return disc.replace(sideOfDrive(drive), acornName, data, length, info);
  });
}

HostResult ImageVolume::remove(int drive, const std::string& acornName) {
  if (!hasDrive(drive)) return HostResult::failure(EIO);
  return change([&](dfs::Disc& disc) { return disc.remove(sideOfDrive(drive), acornName); });
}

HostResult ImageVolume::rename(int oldDrive, const std::string& oldName, int newDrive,
                               const std::string& newName) {
  if (!hasDrive(oldDrive) || !hasDrive(newDrive)) return HostResult::failure(EIO);
  // A move between sides is one edit and one rewrite, so the host file never shows it half done.
  return change([&](dfs::Disc& disc) {
    return disc.rename(sideOfDrive(oldDrive), oldName, sideOfDrive(newDrive), newName);
  });
}

HostResult ImageVolume::setInfo(int drive, const std::string& acornName, const FileInfo& info) {
  if (!hasDrive(drive)) return HostResult::failure(EIO);
  return change([&](dfs::Disc& disc) { return disc.setInfo(sideOfDrive(drive), acornName, info); });
}

HostResult ImageVolume::setBootOption(int drive, uint8_t option) {
  // A missing side already answers boot option 0, so setting 0 there succeeds with nothing to do.
  // Otherwise only the low two bits are stored: 5 becomes 1.
  if (!hasDrive(drive)) return option == 0 ? HostResult() : HostResult::failure(EIO);
  return change(
      [&](dfs::Disc& disc) { return disc.setBootOption(sideOfDrive(drive), option & 3); });
}

HostResult ImageVolume::setTitle(int drive, const std::string& title) {
  // The title is judged before the drive, so a bad title gives EINVAL even for a side the image
  // lacks.
  if (!isDiscTitle(title)) return HostResult::failure(EINVAL);
  if (!hasDrive(drive)) return HostResult::failure(EIO);
  (void)refresh();
  return change([&](dfs::Disc& disc) { return disc.setTitle(sideOfDrive(drive), title); });
}

HostResult ImageVolume::setCycle(int drive, uint8_t cycle) {
  if (!hasDrive(drive)) return HostResult::failure(EIO);
  (void)refresh();
  return change([&](dfs::Disc& disc) { return disc.setCycle(sideOfDrive(drive), cycle); });
}

std::string ImageVolume::title(int drive) {
  (void)refresh();
  return hasDrive(drive) ? disc_.catalogue(sideOfDrive(drive)).title : std::string();
}

uint8_t ImageVolume::cycle(int drive) {
  (void)refresh();
  return hasDrive(drive) ? disc_.catalogue(sideOfDrive(drive)).cycle : 0;
}

// The metadata is the catalogue's, which holds it for any name; a name the disc cannot hold is
// refused by the change itself, as DFS refuses it (204 "Bad filename", told to the operator
// with the file it was for).
bool ImageVolume::canHold(const VolumeFile& file) {
  (void)file;
  return true;
}

bool ImageVolume::locate(int drive, const std::string& acornName, VolumeFile& file) {
  (void)refresh();
  file = VolumeFile{drive, acornName, {}, {}, {}};
  if (acornName.size() < 2 || acornName.find('\0') != std::string::npos) return false;
  std::string stored;
  if (storedName(drive, acornName, stored)) file.acornName = stored;
  // Names are matched ignoring letter case, so the identity is of the folded name.
  file.identity =
      path_ + ":" + std::to_string(sideOfDrive(drive)) + ":" + lowerAsciiString(file.acornName);
  return true;
}

VolumeFile ImageVolume::listedFile(int drive, const DirEntry& entry) {
  return VolumeFile{
      drive,
      entry.acornName,
      {},
      path_ + ":" + std::to_string(sideOfDrive(drive)) + ":" + lowerAsciiString(entry.acornName),
      entry.startSector};
}

uint8_t ImageVolume::nameScheme() const { return kVerbatim; }

// The names are the disc's own; there is no scheme to change.
HostResult ImageVolume::setNameScheme(uint8_t scheme) {
  (void)scheme;
  const HostResult refused = HostResult::failure(EIO);
  host_->imageProblem("Cannot write '" + path_ + "': " + refused.reason());
  return refused;
}

int ImageVolume::indexOf(const VolumeFile& file) const {
  if (!file.startSector) return indexOf(file.drive, file.acornName);
  if (!hasDrive(file.drive)) return -1;
  const std::vector<dfs::CatalogueFile>& files = disc_.catalogue(sideOfDrive(file.drive)).files;
  for (size_t k = 0; k < files.size(); ++k)
    if (files[k].acornName == file.acornName && files[k].startSector == *file.startSector)
      return static_cast<int>(k);
  return -1;
}

bool ImageVolume::info(const VolumeFile& file, FileInfo& info) {
  (void)refresh();
  const int index = indexOf(file);
  if (index < 0) return false;
  info = disc_.catalogue(sideOfDrive(file.drive)).files[static_cast<size_t>(index)].info;
  return true;
}

bool ImageVolume::read(const VolumeFile& file, FileInfo& info, std::vector<uint8_t>& data,
                       HostResult& read, uint32_t max) {
  if (!this->info(file, info)) return false;
  if (info.length > max) {
    read = HostResult::failure(EFBIG);
    return true;
  }
  if (HostResult available = refresh(); !available) {
    read = available;
    return true;
  }
  const int index = indexOf(file);
  if (index < 0) {
    read = HostResult::failure(ENOENT);
    return true;
  }
  data = disc_.read(sideOfDrive(file.drive), index);
  info.length = static_cast<uint32_t>(data.size());
  read = {};
  return true;
}

namespace {

// Reads the stream source, when there is one, into content, and points data and length at it.
HostResult takeSource(std::FILE* source, std::vector<uint8_t>& content, const uint8_t*& data,
                      uint32_t& length) {
  // Without a stream, the caller's data and length stay as they are.
  if (source == nullptr) return {};
  uint8_t piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, source)) > 0) {
    content.insert(content.end(), piece, piece + n);
    // A file the disc cannot hold need not be read to its end.
    if (content.size() > ImageVolume::kMaxImageSize) break;
  }
  // fread returns 0 both at the end and on an error, so the two are told apart here, before a
  // cut-off file could be stored as whole.
  if (std::ferror(source) != 0) return HostResult::failure(EIO);
  // data now points into content, which must outlive its use and not grow again. An empty stream
  // gives length 0 and a pointer that may be null.
  data = content.data();
  length = static_cast<uint32_t>(std::min<size_t>(content.size(), 0xFFFFFFFF));
  return {};
}

}  // namespace

HostResult ImageVolume::replace(const VolumeFile& file, const FileInfo& info, const uint8_t* data,
                                uint32_t length, std::FILE* source, bool& infoFailed) {
  // Data and info go into the same rewrite, so info cannot fail by itself.
  infoFailed = false;
  std::vector<uint8_t> content;
  if (HostResult taken = takeSource(source, content, data, length); !taken) return taken;
  return replace(file.drive, file.acornName, data, length, &info);
}

HostResult ImageVolume::write(const VolumeFile& file, const uint8_t* data, uint32_t length) {
  return replace(file.drive, file.acornName, data, length);
}

HostResult ImageVolume::setAttributes(const VolumeFile& file, const FileInfo& info) {
  return setInfo(file.drive, file.acornName, info);
}

HostResult ImageVolume::remove(const VolumeFile& file) {
  return remove(file.drive, file.acornName);
}

HostResult ImageVolume::rename(const VolumeFile& from, const VolumeFile& to) {
  return rename(from.drive, from.acornName, to.drive, to.acornName);
}

// Each change is one rewrite of the image, made holding the image's shared state.
HostFileHold ImageVolume::hold(const VolumeFile& file, FileHold kind) {
  (void)file;
  (void)kind;
  return {};
}

std::string ImageVolume::describe(const VolumeFile& file) const {
  // The drive is shown as the first one of its side: drive 3 is on side 1 and appears as ':2',
  // drive 4 on side 0 as ':0'.
  return path_ + ", :" + std::to_string(sideOfDrive(file.drive) * 2) + "." + file.acornName;
}

std::vector<DirEntry> ImageVolume::list(int drive) {
  (void)refresh();
  std::vector<DirEntry> entries = catalogueOf(drive);
  // Stable, so that two entries of one name on a damaged disc keep their catalogue order.
  std::stable_sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    return std::lexicographical_compare(
        a.acornName.begin(), a.acornName.end(), b.acornName.begin(), b.acornName.end(),
        [](char x, char y) { return static_cast<uint8_t>(x) < static_cast<uint8_t>(y); });
  });
  return entries;
}

VolumeCapabilities ImageVolume::capabilities() const {
  VolumeCapabilities can;
  can.fixedDrives = true;
  can.sectorLimited = true;
  can.compacts = true;
  can.catalogueNames = true;
  can.titlesAlways = true;
  return can;
}

std::vector<int> ImageVolume::drives() const {
  return disc_.sides() == 2 ? std::vector<int>{0, 2} : std::vector<int>{0};
}

uint32_t ImageVolume::sectorCount(int drive) const {
  return hasDrive(drive) ? disc_.catalogue(sideOfDrive(drive)).sectorCount : 0;
}

bool ImageVolume::holdsCatalogue(int drive) const {
  return hasDrive(drive) && disc_.holdsCatalogue(sideOfDrive(drive));
}

HostResult ImageVolume::compact(int drive) {
  if (!hasDrive(drive)) return HostResult::failure(EIO);
  return change([&](dfs::Disc& disc) { return disc.compact(sideOfDrive(drive)); });
}

// The shared state is held for the whole batch, before the image, as every change takes them;
// the other links of this process wait for the batch to end.
HostResult ImageVolume::beginBatch() {
  if (batch_) return {};
  std::unique_lock lock(shared_->mutex);
  HostFileHold held = host_->holdImage(path_);
  if (HostResult refreshed = refreshHeld(true, true); !refreshed) return refreshed;
  disc_.begin();
  batchLock_ = std::move(lock);
  batchHold_ = std::move(held);
  batch_ = true;
  return {};
}

HostResult ImageVolume::commitBatch() {
  if (!batch_) return {};
  if (!disc_.changed() && !fresh_) {
    endBatch(true);
    return {};
  }
  if (HostResult written = host_->writeImage(path_, disc_.bytes()); !written) {
    endBatch(false);
    return written;
  }
  if (!host_->imageStamp(path_, stamp_)) stamp_ = FileStamp{};
  shared_->stamp = stamp_;
  version_ = ++shared_->version;
  fresh_ = false;
  endBatch(true);
  return {};
}

void ImageVolume::abandonBatch() {
  if (batch_) endBatch(false);
}

void ImageVolume::endBatch(bool keep) {
  if (keep)
    disc_.keep();
  else
    disc_.rollBack();
  batch_ = false;
  batchHold_.release();
  batchLock_ = {};
}

void ImageVolume::endRequest() {
  // Both sides are cleared, as one request can change both, for example by a rename from drive 0
  // to drive 2.
  disc_.cycleMovedOn[0] = false;
  disc_.cycleMovedOn[1] = false;
}

}  // namespace oxbel::volumes

#include "volumes/ImageVolume.h"

#include <cerrno>
#include <utility>

#include "common/AsciiCase.h"
#include "common/Protocol.h"

namespace oxbel::volumes {

namespace {

// The reply of a change the image refused.
HostResult refusalOf(int code) {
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

SharedImage& SharedImages::of(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::unique_ptr<SharedImage>& image = images_[path];
  if (!image) image = std::make_unique<SharedImage>();
  return *image;
}

std::string ImageVolume::volumeNameOf(const std::string& fileName, bool& doubleSided) {
  if (fileName.size() < 5 || fileName[fileName.size() - 4] != '.') return {};
  const std::string extension = lowerAsciiString(fileName.substr(fileName.size() - 3));
  if (extension != "ssd" && extension != "dsd") return {};
  doubleSided = extension == "dsd";
  return fileName.substr(0, fileName.size() - 4);
}

ImageVolume::ImageVolume(std::string path, dfs::Disc disc, FileStamp stamp, SharedImage& shared,
                         ImageHost& host)
    : path_(std::move(path)),
      disc_(std::move(disc)),
      stamp_(stamp),
      shared_(&shared),
      version_(shared.version),
      host_(&host) {}

std::shared_ptr<ImageVolume> ImageVolume::mount(const std::string& path, bool doubleSided,
                                                SharedImage& shared, ImageHost& host) {
  // The stamp, the bytes and the version all of one version of the image.
  std::lock_guard lock(shared.mutex);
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
  return std::make_shared<ImageVolume>(path, dfs::Disc(std::move(bytes), doubleSided), stamp,
                                       shared, host);
}

void ImageVolume::reportDamage() {
  if (!disc_.damage().empty())
    host_->imageProblem("Image '" + path_ + "': " + disc_.damage() + "; it is served read-only");
}

// Reads the image again when its host file is no longer the one last read or written, or
// another link has rewritten it since. The console hears only of a change that another program
// made. Fails when the copy stays behind a rewrite of another link, as its file cannot be read;
// otherwise the image is kept as it was when its file cannot be read. Fails with
// kNotRegularFile while the file is something other than a regular file: the image is
// unavailable then, which the operator is told once.
HostResult ImageVolume::refreshHeld() {
  SharedImage& shared = *shared_;
  const bool otherLinkWrote = version_ != shared.version;
  const HostResult behind = otherLinkWrote ? HostResult::failure(EIO) : HostResult();
  FileStamp stamp;
  if (!host_->imageStamp(path_, stamp)) return behind;
  if (stamp == stamp_ && !otherLinkWrote) return {};
  if (shared.unavailable && stamp == shared.unavailableStamp)
    return HostResult::failure(kNotRegularFile);
  std::vector<uint8_t> bytes;
  if (HostResult read = host_->readImage(path_, bytes, kMaxImageSize); !read) {
    if (read.code() != kNotRegularFile) return behind;
    shared.unavailable = true;
    shared.unavailableStamp = stamp;
    host_->imageProblem("Image '" + path_ + "' is not a regular file; it is unavailable");
    return read;
  }
  shared.unavailable = false;
  disc_ = dfs::Disc(std::move(bytes), disc_.doubleSided());
  stamp_ = stamp;
  version_ = shared.version;
  host_->imageReadAgain();
  // The host file as another link here left it: the change was a machine's, not a program's.
  if (otherLinkWrote && stamp == shared.stamp) return {};
  host_->imageMessage("Image '" + path_ + "' was changed by another program; read again");
  reportDamage();
  host_->imageChangedElsewhere(path_);
  return {};
}

HostResult ImageVolume::refresh() {
  std::lock_guard lock(shared_->mutex);
  HostResult refreshed = refreshHeld();
  return refreshed.code() == kNotRegularFile ? refreshed : HostResult();
}

// The image in memory is always the one the host holds. The other links change the image one
// at a time with this one, each to the image the last change left.
template <class Change>
HostResult ImageVolume::change(Change change) {
  SharedImage& shared = *shared_;
  std::lock_guard lock(shared.mutex);
  if (HostResult refreshed = refreshHeld(); !refreshed) {
    if (refreshed.code() != kNotRegularFile)
      host_->imageProblem("Cannot read image '" + path_ +
                          "' again after another link changed it; nothing is written");
    return refreshed;
  }
  if (!disc_.damage().empty()) {
    reportDamage();
    return HostResult::failure(EIO);
  }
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
  if (!disc_.changed()) {
    disc_.rollBack();
    return {};
  }
  if (HostResult written = host_->writeImage(path_, disc_.bytes()); !written) {
    disc_.rollBack();
    host_->imageProblem("Cannot write image '" + path_ + "': " + written.reason());
    return written;
  }
  disc_.keep();
  if (!host_->imageStamp(path_, stamp_)) stamp_ = FileStamp{};
  shared.stamp = stamp_;
  version_ = ++shared.version;
  return {};
}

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

std::vector<DirEntry> ImageVolume::list(int drive) const {
  std::vector<DirEntry> entries;
  if (!hasDrive(drive)) return entries;
  for (const dfs::CatalogueFile& file : disc_.catalogue(sideOfDrive(drive)).files)
    entries.push_back(DirEntry{"", file.info, file.acornName});
  return entries;
}

bool ImageVolume::storedName(int drive, const std::string& acornName, std::string& stored) const {
  const int index = indexOf(drive, acornName);
  if (index < 0) return false;
  stored = disc_.catalogue(sideOfDrive(drive)).files[static_cast<size_t>(index)].acornName;
  return true;
}

uint8_t ImageVolume::bootOption(int drive) const {
  return hasDrive(drive) ? disc_.catalogue(sideOfDrive(drive)).bootOption : 0;
}

HostResult ImageVolume::replace(int drive, const std::string& acornName, const uint8_t* data,
                                uint32_t length, const FileInfo* info) {
  if (!hasDrive(drive)) return HostResult::failure(EIO);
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
  return change([&](dfs::Disc& disc) {
    return disc.rename(sideOfDrive(oldDrive), oldName, sideOfDrive(newDrive), newName);
  });
}

HostResult ImageVolume::setInfo(int drive, const std::string& acornName, const FileInfo& info) {
  if (!hasDrive(drive)) return HostResult::failure(EIO);
  return change([&](dfs::Disc& disc) { return disc.setInfo(sideOfDrive(drive), acornName, info); });
}

HostResult ImageVolume::setBootOption(int drive, uint8_t option) {
  if (!hasDrive(drive)) return option == 0 ? HostResult() : HostResult::failure(EIO);
  return change(
      [&](dfs::Disc& disc) { return disc.setBootOption(sideOfDrive(drive), option & 3); });
}

void ImageVolume::endRequest() {
  disc_.cycleMovedOn[0] = false;
  disc_.cycleMovedOn[1] = false;
}

}  // namespace oxbel::volumes

// Image volumes: finding and mounting them, and the host operations on the paths below a
// mounted image, served by its volumes::ImageVolume.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "common/AsciiCase.h"
#include "volumes/Translation.h"
#include "server/Server.h"
#include "volumes/ImageVolume.h"

namespace oxbel {

namespace {

using volumes::ImageVolume;

// Where a path below the image points.
struct Place {
  // kNowhere is the default, so placeOf can return early from any path it does not recognise. The
  // other members mean something only for the other kinds.
  enum Kind { kNowhere, kDrive, kFile, kBootOptions } kind = kNowhere;
  // 0 or 1; the drive number is twice this, so side 1 is drive 2.
  int side = 0;
  std::string acornName;  // of a file
  std::string driveDir;   // of a drive or file: the image path, "/" and the drive's digit
};

// A read stream over bytes, for the callers that read a host file through a stream.
HostResult streamOf(const std::vector<uint8_t>& bytes, std::FILE*& file) {
  // On success the caller owns the stream and must close it, which also deletes the temporary
  // file. On failure file is null.
  file = std::tmpfile();
  if (file == nullptr) return HostResult::failure(errno);
  // An empty file skips fwrite and still gets a valid stream. Flushing here makes a full disk fail
  // now and not at some later read; the seek lets the caller read from the first byte.
  if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
      std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    // Saved first, because fclose may change errno.
    const int error = errno;
    std::fclose(file);
    file = nullptr;
    return HostResult::failure(error);
  }
  return {};
}

// The image volume's host file and the operator, through the server's host operations and
// console.
class ServerImageHost : public volumes::ImageHost {
 public:
  // Only a reference is kept, so the server must outlive this object; mountImageFile stores it in
  // the server itself.
  explicit ServerImageHost(Server& server) : server_(server) {}
  bool imageStamp(const std::string& path, FileStamp& stamp) override {
    return server_.getFileStamp(path, stamp);
  }
  HostResult readImage(const std::string& path, std::vector<uint8_t>& bytes,
                       uint32_t max) override {
    return server_.readWholeHostFile(path, bytes, max);
  }
  HostResult writeImage(const std::string& path, const std::vector<uint8_t>& bytes) override {
    // An image that is a symbolic link (an emulator's disc, say) is written through it, so that
    // whatever uses the image it points at sees the change.
    return server_.replaceHostFile(server_.hostWriteTarget(path), bytes.data(),
                                   static_cast<uint32_t>(bytes.size()));
  }
  // Copies the boot options afresh, since the image's content may have changed. With nothing
  // mounted there is nothing to copy; mountImageFile takes the options itself once the volume is
  // in place.
  void imageReadAgain() override {
    if (!server_.mountedImage) return;
    for (int drive = 0; drive < 8; ++drive)
      server_.bootOptions[drive] = server_.mountedImage->bootOption(drive);
  }
  void imageProblem(const std::string& text) override { server_.reportProblem(1, text); }
  void imageMessage(const std::string& text) override { server_.showMessage(0, text); }
  // Warns about each open channel whose file lies on the image. The separator is part of the
  // prefix, so that a change to "/v/A.ssd" does not match a channel on "/v/A.ssd2/0/DNAME".
  void imageChangedElsewhere(const std::string& path) override {
    const std::string below = path + server_.hostSeparator;
    for (const Channel& channel : server_.channels)
      if (channel.isOpen && channel.hostPath.rfind(below, 0) == 0)
        server_.showMessage(0, "File '" + channel.name +
                                   "' is open on the changed image; it will be written back whole");
  }

 private:
  Server& server_;
};

}  // namespace

std::string Server::imagePath() const {
  return mountedImage ? mountedImage->path() : std::string();
}

// True only for paths strictly below the image, not for the image file itself. With the image
// "/v/A.ssd" (8 characters), "/v/A.ssd/0" has 10 and passes, while "/v/A.ssd/" has 9 and does not.
// The operations that use placeOf depend on this having been true for their path.
bool Server::isImagePath(const std::string& path) const {
  if (!mountedImage) return false;
  const std::string& root = mountedImage->path();
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
         path.compare(root.size(), hostSeparator.size(), hostSeparator) == 0;
}

// Returns pairs of volume name and host file name. It borrows the server's listing, listKind and
// listPattern: the caller's listing is lost, and the other two keep the values set here.
std::vector<std::pair<std::string, std::string>> Server::listImageVolumes(
    const std::string& pattern) {
  // The host's names of the volumes directory, unmatched and untranslated.
  listing.clear();
  listKind = kListDirectories;
  listPattern = "*";
  listDirectory(kListFiles, volumesPath);
  std::vector<std::pair<std::string, std::string>> volumes;
  for (const DirEntry& entry : listing) {
    bool doubleSided = false;
    const std::string name = ImageVolume::volumeNameOf(entry.hostName, doubleSided);
    // An empty name means that the entry is not taken as an image volume.
    if (!name.empty() && wildcardMatch(reinterpret_cast<const uint8_t*>(pattern.c_str()),
                                       reinterpret_cast<const uint8_t*>(name.c_str())))
      volumes.emplace_back(name, entry.hostName);
  }
  listing.clear();
  // Ordered by volume name, then by file name, so the choice between images of one name does not
  // depend on the order in which the host lists them. mountImage takes the first.
  std::sort(volumes.begin(), volumes.end());
  return volumes;
}

void Server::reportVolumeClashes() {
  // The images must be fetched before the directories: listImageVolumes clears listing, which the
  // loop below reads.
  const std::vector<std::pair<std::string, std::string>> images = listImageVolumes("*");
  listMatching(kListDirectories, volumesPath, "*");
  for (size_t i = 0; i < images.size(); ++i) {
    const auto& [name, file] = images[i];
    for (const DirEntry& entry : listing)
      if (equalIgnoringCase(entry.hostName, name))
        reportProblem(1, "Volume '" + name + "' is both the directory '" + entry.hostName +
                             "' and the image '" + file + "'; the directory is served");
    if (i > 0 && equalIgnoringCase(images[i - 1].first, name))
      reportProblem(1, "Volume '" + name + "' is both the image '" + images[i - 1].second +
                           "' and the image '" + file + "'; '" + images[i - 1].second +
                           "' is served");
  }
}

namespace {

// Splits a path for which isImagePath is true; with any other, the mounted image may be null or
// substr may throw. For the image "/v/A.ssd", "/v/A.ssd/2/DNAME" gives side 1, driveDir
// "/v/A.ssd/2" and acornName "D.NAME".
Place placeOf(const Server& server, const std::string& path) {
  Place place;
  const std::string& root = server.mountedImage->path();
  const std::string& separator = server.hostSeparator;
  const std::string rest = path.substr(root.size() + separator.size());
  // A name beside the drive directories, matched in exactly this case.
  if (rest == "BootOpt") {
    place.kind = Place::kBootOptions;
    return place;
  }
  // Only drives 0 and 2 exist on an image, one for each side; "1" or "3" leads nowhere.
  if (rest.empty() || (rest[0] != '0' && rest[0] != '2')) return place;
  place.side = rest[0] == '2' ? 1 : 0;
  place.driveDir = root + separator + rest[0];
  if (rest.size() == 1) {
    place.kind = Place::kDrive;
    return place;
  }
  // The digit must be followed by a separator and at least one more character: "0x" and "0/" both
  // stay kNowhere, although side and driveDir are already set.
  if (rest.compare(1, separator.size(), separator) != 0 || rest.size() == 1 + separator.size())
    return place;
  // The host name is the Acorn name without its ".": 'D.NAME' is "DNAME".
  const std::string hostName = rest.substr(1 + separator.size());
  place.kind = Place::kFile;
  // The first character is the directory, the rest the name. A single character is accepted here
  // too, "D" becoming "D.", and it is left to the volume to judge it.
  place.acornName = hostName.substr(0, 1) + "." + hostName.substr(1);
  return place;
}

}  // namespace

// Turns a path below the image into text for people: "/v/A.ssd/2/DNAME" becomes "/v/A.ssd,
// :2.D.NAME". Other paths come back unchanged, and a place that is neither drive nor file is
// described by the image alone.
std::string Server::describeHostPath(const std::string& path) const {
  if (!isImagePath(path)) return path;
  const Place place = placeOf(*this, path);
  const std::string drive = std::to_string(place.side * 2);
  switch (place.kind) {
    case Place::kFile:
      return mountedImage->path() + ", :" + drive + "." + place.acornName;
    case Place::kDrive:
      return mountedImage->path() + ", :" + drive;
    case Place::kBootOptions:
    case Place::kNowhere:
      break;
  }
  return mountedImage->path();
}

namespace {

// The boot option of every drive: its side's, or 0 for the missing side of an .ssd.
void takeBootOptions(Server& server) {
  for (int drive = 0; drive < 8; ++drive)
    server.bootOptions[drive] = server.mountedImage->bootOption(drive);
}

// The drive of a side's drive directory.
int driveOf(const Place& place) { return place.side * 2; }

}  // namespace

// requested may be a wildcard pattern; the first match in sorted order is used. False when nothing
// matches as well as when the mount fails.
bool Server::mountImage(const std::string& requested, bool checkOnly) {
  const std::vector<std::pair<std::string, std::string>> images = listImageVolumes(requested);
  if (images.empty()) return false;
  const auto& [name, file] = images[0];
  bool doubleSided = false;
  (void)ImageVolume::volumeNameOf(file, doubleSided);
  return mountImageFile(volumesPath + hostSeparator + file, name, doubleSided, checkOnly);
}

// The current volume and its settings are replaced only after the new image has mounted, so a
// failed mount or a mere check leaves the server on the volume it had.
bool Server::mountImageFile(const std::string& path, const std::string& name, bool doubleSided,
                            bool checkOnly) {
  // Made once and kept for later mounts.
  if (!imageHost) imageHost = std::make_shared<ServerImageHost>(*this);
  std::shared_ptr<ImageVolume> volume =
      ImageVolume::mount(path, doubleSided, shared().images.of(path), *imageHost);
  if (!volume) return false;
  if (checkOnly) return true;

  // Must come before takeBootOptions and reportDamage, which work on mountedImage.
  mountedImage = std::move(volume);
  currentVolumeName = name;
  // Bits 0 and 2: the two drives that placeOf accepts, set for a single-sided image too.
  driveMask = 0b101;
  takeBootOptions(*this);
  fnTrans = names::kVerbatim;
  mountedImage->reportDamage();
  return true;
}

// The result of refresh is dropped, as the caller can be told only found or not found.
bool Server::imageFileInfo(const std::string& path, FileInfo& info) {
  (void)mountedImage->refresh();
  const Place place = placeOf(*this, path);
  switch (place.kind) {
    case Place::kDrive:
      info = FileInfo{0, 0, 0, 0};
      return true;
    case Place::kBootOptions:
      // The 8 agrees with the eight bytes, one for each drive, that imageReadWhole produces for
      // this name.
      info = FileInfo{kUnknown, kUnknown, 8, 0};
      return true;
    case Place::kFile:
      return mountedImage->info(driveOf(place), place.acornName, info);
    case Place::kNowhere:
      break;
  }
  return false;
}

HostResult Server::imageSetFileInfo(const std::string& path, const FileInfo& info) {
  const Place place = placeOf(*this, path);
  // Drives and BootOpt have no attributes that can be set.
  if (place.kind != Place::kFile) return HostResult::failure(EIO);
  return mountedImage->setInfo(driveOf(place), place.acornName, info);
}

// The stream reads a temporary copy of the content, so it does not follow later changes to the
// image. file is null after any failure.
HostResult Server::imageOpenFile(const std::string& path, const char* mode, std::FILE*& file) {
  file = nullptr;
  if (HostResult available = mountedImage->refresh(); !available) return available;
  // Modes that create or truncate are refused; new content goes in whole through imageReplaceFile.
  if (mode[0] != 'r') return HostResult::failure(EROFS);
  std::vector<uint8_t> bytes;
  if (HostResult read = imageReadWhole(path, bytes, kMaxFileSize); !read) return read;
  return streamOf(bytes, file);
}

HostResult Server::imageReadWhole(const std::string& path, std::vector<uint8_t>& bytes,
                                  uint32_t max) {
  bytes.clear();
  if (HostResult available = mountedImage->refresh(); !available) return available;
  const Place place = placeOf(*this, path);
  switch (place.kind) {
    case Place::kDrive:
      return HostResult::failure(EISDIR);
    case Place::kBootOptions:
      // BootOpt is not stored as a file: its content is made up here from the options of drives 0
      // to 7.
      for (int drive = 0; drive < 8; ++drive) bytes.push_back(mountedImage->bootOption(drive));
      break;
    case Place::kFile:
      if (HostResult read = mountedImage->read(driveOf(place), place.acornName, bytes); !read)
        return read;
      break;
    case Place::kNowhere:
      return HostResult::failure(ENOENT);
  }
  // Checked once everything has been read; content of exactly max bytes still passes.
  if (bytes.size() > max) {
    bytes.clear();
    return HostResult::failure(EFBIG);
  }
  return {};
}

HostResult Server::imageRemoveFile(const std::string& path) {
  const Place place = placeOf(*this, path);
  if (place.kind != Place::kFile) return HostResult::failure(EIO);
  return mountedImage->remove(driveOf(place), place.acornName);
}

HostResult Server::imageRenameFile(const std::string& oldPath, const std::string& newPath) {
  // The same error rename gives between two file systems, since the image cannot move a file out
  // to the host.
  if (!isImagePath(newPath)) return HostResult::failure(EXDEV);
  const Place from = placeOf(*this, oldPath);
  const Place to = placeOf(*this, newPath);
  if (from.kind != Place::kFile || to.kind != Place::kFile) return HostResult::failure(EIO);
  // The two drives are passed separately, as the names may lie on different sides.
  return mountedImage->rename(driveOf(from), from.acornName, driveOf(to), to.acornName);
}

void Server::imageListDirectory(ListKind kind, const std::string& dir) {
  (void)mountedImage->refresh();
  const Place place = placeOf(*this, dir);
  // An image has no directories below its drives, so other kinds of listing add nothing.
  if (kind != kListFiles || place.kind != Place::kDrive) return;
  for (const DirEntry& file : mountedImage->catalogueOf(driveOf(place))) {
    // Undoes what placeOf does, "D.NAME" becoming "DNAME", so a listed name leads back to the same
    // file when used in a path.
    DirEntry entry{file.acornName.substr(0, 1) + file.acornName.substr(2), file.info, ""};
    addListingEntry(entry);
  }
}

// True only when the stored spelling differs from the one asked for. If "dname" is asked for and
// the volume answers "D.NAME", actual becomes "DNAME"; asking for "DNAME" returns false, as there
// is nothing to correct.
bool Server::imageMatchName(const std::string& dir, const std::string& name, std::string& actual) {
  (void)mountedImage->refresh();
  const Place place = placeOf(*this, dir);
  // The empty name must be refused here, because substr(1) would throw on it.
  if (place.kind != Place::kDrive || name.empty()) return false;
  std::string stored;
  if (!mountedImage->storedName(driveOf(place), name.substr(0, 1) + "." + name.substr(1), stored))
    return false;
  const std::string hostName = stored.substr(0, 1) + stored.substr(2);
  if (hostName == name) return false;
  actual = hostName;
  return true;
}

namespace {

// Reads the stream source, when there is one, into content, and points data and length at it.
HostResult takeSource(std::FILE* source, std::vector<uint8_t>& content, const uint8_t*& data,
                      uint32_t& length) {
  // Without a stream, data and length stay as the caller passed them.
  if (source == nullptr) return {};
  uint8_t piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, source)) > 0) {
    content.insert(content.end(), piece, piece + n);
    // A file the disc cannot hold need not be read to its end.
    if (content.size() > ImageVolume::kMaxImageSize) break;
  }
  // fread returns 0 at the end and on an error alike; only ferror tells them apart, so a partly
  // read source is never stored as if whole.
  if (std::ferror(source) != 0) return HostResult::failure(EIO);
  data = content.data();
  // Limited before the cast, so that a size beyond 32 bits cannot wrap round to a small one.
  length = static_cast<uint32_t>(std::min<size_t>(content.size(), 0xFFFFFFFF));
  return {};
}

}  // namespace

HostResult Server::imageReplaceFile(const std::string& path, const uint8_t* data, uint32_t length,
                                    std::FILE* source) {
  const Place place = placeOf(*this, path);
  // data may point into this after takeSource, so it has to live until replace has returned.
  std::vector<uint8_t> content;
  if (HostResult taken = takeSource(source, content, data, length); !taken) return taken;
  if (place.kind != Place::kFile) return HostResult::failure(EIO);
  return mountedImage->replace(driveOf(place), place.acornName, data, length);
}

HostResult Server::imageReplaceFileWithInfo(const std::string& path, const FileInfo& info,
                                            const uint8_t* data, uint32_t length,
                                            std::FILE* source) {
  const Place place = placeOf(*this, path);
  std::vector<uint8_t> content;
  if (HostResult taken = takeSource(source, content, data, length); !taken) return taken;
  if (place.kind != Place::kFile) return HostResult::failure(EIO);
  // Content and attributes go to the volume in one call, with no separate imageSetFileInfo that
  // could fail after the content was replaced.
  return mountedImage->replace(driveOf(place), place.acornName, data, length, &info);
}

HostResult Server::setImageBootOption(int drive, uint8_t option) {
  HostResult set = mountedImage->setBootOption(drive, option);
  // Copied only on success, so the server's options stay in step with the image's.
  if (set) takeBootOptions(*this);
  return set;
}

// Unlike the operations above, which use mountedImage unchecked, this may be called when no image
// is mounted.
void Server::imageReplied() {
  if (mountedImage) mountedImage->endRequest();
}

}  // namespace oxbel

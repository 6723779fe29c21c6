// Image volumes: finding and mounting them, and the host operations on the paths below a
// mounted image, served from the image in memory and written back whole.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "common/AsciiCase.h"
#include "image/MountedImage.h"
#include "names/Translation.h"
#include "server/Server.h"

namespace oxbel {

namespace {

// The largest image: two sides of 80 tracks.
constexpr uint32_t kMaxImageSize = 2 * dfs::kSingleSidedMax;

// Drives 0, 1, 4 and 5 are served by side 0, drives 2, 3, 6 and 7 by side 1.
int sideOfDrive(int drive) { return (drive >> 1) & 1; }

// Where a path below the image points.
struct Place {
  enum Kind { kNowhere, kDrive, kFile, kBootOptions } kind = kNowhere;
  int side = 0;
  bool sideExists = false;
  std::string acornName;  // of a file
  std::string driveDir;   // of a drive or file: the image path, "/" and the drive's digit
};

// The volume name of an image file name, or empty when it is none.
std::string volumeNameOf(const std::string& fileName, bool& doubleSided) {
  if (fileName.size() < 5 || fileName[fileName.size() - 4] != '.') return {};
  const std::string extension = lowerAsciiString(fileName.substr(fileName.size() - 3));
  if (extension != "ssd" && extension != "dsd") return {};
  doubleSided = extension == "dsd";
  return fileName.substr(0, fileName.size() - 4);
}

// A read stream over bytes, for the callers that read a host file through a stream.
HostResult streamOf(const std::vector<uint8_t>& bytes, std::FILE*& file) {
  file = std::tmpfile();
  if (file == nullptr) return HostResult::failure(errno);
  if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
      std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    const int error = errno;
    std::fclose(file);
    file = nullptr;
    return HostResult::failure(error);
  }
  return {};
}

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

std::string Server::imagePath() const { return mountedImage ? mountedImage->path : std::string(); }

bool Server::isImagePath(const std::string& path) const {
  if (!mountedImage) return false;
  const std::string& root = mountedImage->path;
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
         path.compare(root.size(), hostSeparator.size(), hostSeparator) == 0;
}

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
    const std::string name = volumeNameOf(entry.hostName, doubleSided);
    if (!name.empty() && wildcardMatch(reinterpret_cast<const uint8_t*>(pattern.c_str()),
                                       reinterpret_cast<const uint8_t*>(name.c_str())))
      volumes.emplace_back(name, entry.hostName);
  }
  listing.clear();
  std::sort(volumes.begin(), volumes.end());
  return volumes;
}

void Server::reportVolumeClashes() {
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

Place placeOf(const Server& server, const std::string& path) {
  Place place;
  const std::string& root = server.mountedImage->path;
  const std::string& separator = server.hostSeparator;
  const std::string rest = path.substr(root.size() + separator.size());
  if (rest == "BootOpt") {
    place.kind = Place::kBootOptions;
    return place;
  }
  if (rest.empty() || (rest[0] != '0' && rest[0] != '2')) return place;
  place.side = rest[0] == '2' ? 1 : 0;
  place.sideExists = place.side < server.mountedImage->disc.sides();
  place.driveDir = root + separator + rest[0];
  if (rest.size() == 1) {
    place.kind = Place::kDrive;
    return place;
  }
  if (rest.compare(1, separator.size(), separator) != 0 || rest.size() == 1 + separator.size())
    return place;
  // The host name is the Acorn name without its ".": 'D.NAME' is "DNAME".
  const std::string hostName = rest.substr(1 + separator.size());
  place.kind = Place::kFile;
  place.acornName = hostName.substr(0, 1) + "." + hostName.substr(1);
  return place;
}

// The boot option of every drive: its side's, or 0 for the missing side of an .ssd.
void takeBootOptions(Server& server) {
  const dfs::Disc& volume = server.mountedImage->disc;
  for (int drive = 0; drive < 8; ++drive) {
    const int side = sideOfDrive(drive);
    server.bootOptions[drive] = side < volume.sides() ? volume.catalogue(side).bootOption : 0;
  }
}

// Brings the image in memory up to date, its shared state held: reads it again when its host
// file is no longer the one last read or written, or another link's server has rewritten it
// since. The console hears only of a change that another program made. Fails when the copy
// stays behind a rewrite of another server, as its file cannot be read; otherwise the image is
// kept as it was when its file cannot be read. Fails with kNotRegularFile while the file is
// something other than a regular file: the image is unavailable then, which the operator is
// told once.
HostResult refreshHeld(Server& server) {
  image::MountedImage& mounted = *server.mountedImage;
  SharedImage& shared = *mounted.shared;
  const bool otherServerWrote = mounted.version != shared.version;
  const HostResult behind = otherServerWrote ? HostResult::failure(EIO) : HostResult();
  FileStamp stamp;
  if (!server.getFileStamp(mounted.path, stamp)) return behind;
  if (stamp == mounted.stamp && !otherServerWrote) return {};
  if (shared.unavailable && stamp == shared.unavailableStamp)
    return HostResult::failure(kNotRegularFile);
  std::vector<uint8_t> bytes;
  if (HostResult read = server.readWholeHostFile(mounted.path, bytes, kMaxImageSize); !read) {
    if (read.code() != kNotRegularFile) return behind;
    shared.unavailable = true;
    shared.unavailableStamp = stamp;
    server.reportProblem(1,
                         "Image '" + mounted.path + "' is not a regular file; it is unavailable");
    return read;
  }
  shared.unavailable = false;
  mounted.disc = dfs::Disc(std::move(bytes), mounted.disc.doubleSided());
  mounted.stamp = stamp;
  mounted.version = shared.version;
  takeBootOptions(server);
  // The host file as another server here left it: the change was a machine's, not a program's.
  if (otherServerWrote && stamp == shared.stamp) return {};
  server.showMessage(0, "Image '" + mounted.path + "' was changed by another program; read again");
  if (!mounted.disc.damage().empty())
    server.reportProblem(
        1, "Image '" + mounted.path + "': " + mounted.disc.damage() + "; it is served read-only");
  const std::string below = mounted.path + server.hostSeparator;
  for (const Channel& channel : server.channels)
    if (channel.isOpen && channel.hostPath.rfind(below, 0) == 0)
      server.showMessage(0, "File '" + channel.name +
                                "' is open on the changed image; it will be written back whole");
  return {};
}

// Before a request reads the image. Fails only while the image is unavailable; the catalogue
// is then still answered from the image as last read, but no file's data.
HostResult refreshImage(Server& server) {
  std::lock_guard lock(server.mountedImage->shared->mutex);
  HostResult refreshed = refreshHeld(server);
  return refreshed.code() == kNotRegularFile ? refreshed : HostResult();
}

// Applies change to the image in memory and writes it to the host; the change is taken back
// when it is refused, when it leaves the bytes as they were, and when the host cannot hold it,
// so that the image in memory is always the one the host holds. The servers of other links
// change the image one at a time with this one, each to the image the last change left.
template <class Change>
HostResult changeImage(Server& server, Change change) {
  image::MountedImage& mounted = *server.mountedImage;
  SharedImage& shared = *mounted.shared;
  std::lock_guard lock(shared.mutex);
  if (HostResult refreshed = refreshHeld(server); !refreshed) {
    if (refreshed.code() != kNotRegularFile)
      server.reportProblem(1, "Cannot read image '" + mounted.path +
                                  "' again after another link changed it; nothing is written");
    return refreshed;
  }
  dfs::Disc& volume = mounted.disc;
  if (!volume.damage().empty()) {
    server.reportProblem(
        1, "Image '" + mounted.path + "': " + volume.damage() + "; it is served read-only");
    return HostResult::failure(EIO);
  }
  volume.begin();
  int refusal = 0;
  try {
    refusal = change(volume);
  } catch (...) {
    volume.rollBack();
    throw;
  }
  if (HostResult refused = refusalOf(refusal); !refused) {
    volume.rollBack();
    return refused;
  }
  if (!volume.changed()) {
    volume.rollBack();
    return {};
  }
  const std::vector<uint8_t>& bytes = volume.bytes();
  if (HostResult written =
          server.replaceHostFile(mounted.path, bytes.data(), static_cast<uint32_t>(bytes.size()));
      !written) {
    volume.rollBack();
    server.reportProblem(1, "Cannot write image '" + mounted.path + "': " + written.reason());
    return written;
  }
  volume.keep();
  if (!server.getFileStamp(mounted.path, mounted.stamp)) mounted.stamp = FileStamp{};
  shared.stamp = mounted.stamp;
  mounted.version = ++shared.version;
  return {};
}

}  // namespace

bool Server::mountImage(const std::string& requested, bool checkOnly) {
  const std::vector<std::pair<std::string, std::string>> images = listImageVolumes(requested);
  if (images.empty()) return false;
  const auto& [name, file] = images[0];
  const std::string path = volumesPath + hostSeparator + file;
  bool doubleSided = false;
  (void)volumeNameOf(file, doubleSided);

  SharedImage& state = shared().images.of(path);
  // The stamp, the bytes and the version all of one version of the image.
  std::lock_guard lock(state.mutex);
  FileStamp stamp;
  if (!getFileStamp(path, stamp)) return false;
  std::vector<uint8_t> bytes;
  HostResult read = readWholeHostFile(path, bytes, kMaxImageSize);
  if (read.code() == EFBIG)
    return reportProblem(1, "Image '" + path + "' is longer than a disc of two sides");
  if (!read) return reportProblem(1, "Cannot read image '" + path + "': " + read.reason());
  if (checkOnly) return true;

  mountedImage = std::make_shared<image::MountedImage>(image::MountedImage{
      path, dfs::Disc(std::move(bytes), doubleSided), stamp, &state, state.version});
  currentVolumeName = name;
  driveMask = 0b101;
  takeBootOptions(*this);
  fnTrans = names::kVerbatim;
  if (!mountedImage->disc.damage().empty())
    reportProblem(
        1, "Image '" + path + "': " + mountedImage->disc.damage() + "; it is served read-only");
  return true;
}

bool Server::imageFileInfo(const std::string& path, FileInfo& info) {
  (void)refreshImage(*this);
  const Place place = placeOf(*this, path);
  const dfs::Disc& volume = mountedImage->disc;
  switch (place.kind) {
    case Place::kDrive:
      info = FileInfo{0, 0, 0, 0};
      return true;
    case Place::kBootOptions:
      info = FileInfo{kUnknown, kUnknown, 8, 0};
      return true;
    case Place::kFile: {
      const int index = volume.find(place.side, place.acornName);
      if (index < 0) return false;
      info = volume.catalogue(place.side).files[static_cast<size_t>(index)].info;
      return true;
    }
    case Place::kNowhere:
      break;
  }
  return false;
}

HostResult Server::imageSetFileInfo(const std::string& path, const FileInfo& info) {
  const Place place = placeOf(*this, path);
  if (place.kind != Place::kFile || !place.sideExists) return HostResult::failure(EIO);
  return changeImage(
      *this, [&](dfs::Disc& volume) { return volume.setInfo(place.side, place.acornName, info); });
}

HostResult Server::imageOpenFile(const std::string& path, const char* mode, std::FILE*& file) {
  file = nullptr;
  if (HostResult available = refreshImage(*this); !available) return available;
  const Place place = placeOf(*this, path);
  const dfs::Disc& volume = mountedImage->disc;
  if (mode[0] != 'r') return HostResult::failure(EROFS);
  switch (place.kind) {
    case Place::kDrive:
      return HostResult::failure(EISDIR);
    case Place::kBootOptions: {
      std::vector<uint8_t> options(8);
      for (int drive = 0; drive < 8; ++drive) {
        const int side = sideOfDrive(drive);
        options[static_cast<size_t>(drive)] =
            side < volume.sides() ? volume.catalogue(side).bootOption : 0;
      }
      return streamOf(options, file);
    }
    case Place::kFile: {
      const int index = volume.find(place.side, place.acornName);
      if (index < 0) return HostResult::failure(ENOENT);
      return streamOf(volume.read(place.side, index), file);
    }
    case Place::kNowhere:
      break;
  }
  return HostResult::failure(ENOENT);
}

HostResult Server::imageRemoveFile(const std::string& path) {
  const Place place = placeOf(*this, path);
  if (place.kind != Place::kFile || !place.sideExists) return HostResult::failure(EIO);
  return changeImage(*this,
                     [&](dfs::Disc& volume) { return volume.remove(place.side, place.acornName); });
}

HostResult Server::imageRenameFile(const std::string& oldPath, const std::string& newPath) {
  if (!isImagePath(newPath)) return HostResult::failure(EXDEV);
  const Place from = placeOf(*this, oldPath);
  const Place to = placeOf(*this, newPath);
  if (from.kind != Place::kFile || to.kind != Place::kFile || !from.sideExists || !to.sideExists)
    return HostResult::failure(EIO);
  return changeImage(*this, [&](dfs::Disc& volume) {
    return volume.rename(from.side, from.acornName, to.side, to.acornName);
  });
}

void Server::imageListDirectory(ListKind kind, const std::string& dir) {
  (void)refreshImage(*this);
  const Place place = placeOf(*this, dir);
  if (kind != kListFiles || place.kind != Place::kDrive || !place.sideExists) return;
  for (const dfs::CatalogueFile& file : mountedImage->disc.catalogue(place.side).files) {
    DirEntry entry{file.acornName.substr(0, 1) + file.acornName.substr(2), file.info, ""};
    addListingEntry(entry);
  }
}

bool Server::imageMatchName(const std::string& dir, const std::string& name, std::string& actual) {
  (void)refreshImage(*this);
  const Place place = placeOf(*this, dir);
  if (place.kind != Place::kDrive || !place.sideExists || name.empty()) return false;
  const dfs::Disc& volume = mountedImage->disc;
  const int index = volume.find(place.side, name.substr(0, 1) + "." + name.substr(1));
  if (index < 0) return false;
  const std::string& stored =
      volume.catalogue(place.side).files[static_cast<size_t>(index)].acornName;
  const std::string hostName = stored.substr(0, 1) + stored.substr(2);
  if (hostName == name) return false;
  actual = hostName;
  return true;
}

namespace {

// Reads the stream source, when there is one, into content, and points data and length at it.
HostResult takeSource(std::FILE* source, std::vector<uint8_t>& content, const uint8_t*& data,
                      uint32_t& length) {
  if (source == nullptr) return {};
  uint8_t piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, source)) > 0) {
    content.insert(content.end(), piece, piece + n);
    // A file the disc cannot hold need not be read to its end.
    if (content.size() > kMaxImageSize) break;
  }
  if (std::ferror(source) != 0) return HostResult::failure(EIO);
  data = content.data();
  length = static_cast<uint32_t>(std::min<size_t>(content.size(), 0xFFFFFFFF));
  return {};
}

}  // namespace

HostResult Server::imageReplaceFile(const std::string& path, const uint8_t* data, uint32_t length,
                                    std::FILE* source) {
  const Place place = placeOf(*this, path);
  std::vector<uint8_t> content;
  if (HostResult taken = takeSource(source, content, data, length); !taken) return taken;
  if (place.kind == Place::kBootOptions) {
    if (length < 8 || data == nullptr) return HostResult::failure(EIO);
    HostResult result = changeImage(*this, [&](dfs::Disc& volume) {
      // The drive whose option differs from its side's is the one that was set.
      for (int drive = 0; drive < 8; ++drive) {
        const int side = sideOfDrive(drive);
        const uint8_t option = data[drive] & 3;
        if (side >= volume.sides()) {
          if (option != 0) return EIO;
          continue;
        }
        if (option != volume.catalogue(side).bootOption) return volume.setBootOption(side, option);
      }
      return 0;
    });
    // A side's option is that of every drive it serves.
    if (result) takeBootOptions(*this);
    return result;
  }
  if (place.kind != Place::kFile || !place.sideExists) return HostResult::failure(EIO);
  return changeImage(*this, [&](dfs::Disc& volume) {
    return volume.replace(place.side, place.acornName, data, length);
  });
}

HostResult Server::imageReplaceFileWithInfo(const std::string& path, const FileInfo& info,
                                            const uint8_t* data, uint32_t length,
                                            std::FILE* source) {
  const Place place = placeOf(*this, path);
  std::vector<uint8_t> content;
  if (HostResult taken = takeSource(source, content, data, length); !taken) return taken;
  if (place.kind != Place::kFile || !place.sideExists) return HostResult::failure(EIO);
  return changeImage(*this, [&](dfs::Disc& volume) {
    return volume.replace(place.side, place.acornName, data, length, &info);
  });
}

void Server::imageReplied() {
  if (!mountedImage) return;
  mountedImage->disc.cycleMovedOn[0] = false;
  mountedImage->disc.cycleMovedOn[1] = false;
}

}  // namespace oxbel

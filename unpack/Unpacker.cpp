// The disc image unpacker: an Acorn DFS disc image, a host file holding the sectors of a BBC
// floppy disc, becomes a volume. Side 0 goes to drive 0, side 1 to drive 2; every catalogue
// entry becomes a host file with its addresses and lock bit in the sidecar.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <map>
#include <optional>
#include <vector>

#include "dfs/DfsCatalogue.h"
#include "server/Server.h"
#include "volumes/DirectoryVolume.h"
#include "volumes/ImageVolume.h"
#include "volumes/Translation.h"

namespace oxbel {
namespace {

using dfs::kCatalogueSize;
using dfs::kSectorSize;
using dfs::kSectorsPerTrack;
using dfs::kSingleSidedMax;
using dfs::kTrackSize;
using dfs::sectorOffset;

// A host name that would not stay a plain name inside its drive directory. The default scheme
// never makes one; another unpack scheme may (scheme 0 keeps "/").
bool isUnsafeHostName(const std::string& name, const std::string& separator) {
  return name.empty() || name == "." || name == ".." ||
         name.find_first_of(std::string("/\0", 2)) != std::string::npos ||
         (!separator.empty() && name.find(separator) != std::string::npos);
}

// Reads n bytes at offset into dest and sets got to the number the image held there (fewer at
// its end). False on a read error.
bool readImage(std::FILE* image, long offset, uint8_t* dest, size_t n, size_t& got) {
  got = 0;
  if (std::fseek(image, offset, SEEK_SET) != 0) return false;
  got = std::fread(dest, 1, n, image);
  return got == n || std::ferror(image) == 0;
}

// An image named .ssd or .dsd (letter case ignored) has the sides its extension gives, whatever
// its length, as an image served as a volume has: a 40-track .dsd is as long as one side of 80
// tracks, and an .ssd may be padded past its side. An image of another name goes by its length,
// more than one side of 80 tracks being two sides.
bool isDoubleSidedImage(const std::string& image, uint32_t length) {
  const size_t slash = image.rfind('/');
  bool doubleSided = false;
  if (!volumes::ImageVolume::volumeNameOf(
           slash == std::string::npos ? image : image.substr(slash + 1), doubleSided)
           .empty())
    return doubleSided;
  return length > kSingleSidedMax;
}

}  // namespace

bool Server::unpackDiscImage(const std::string& image, const std::string& volumeName) {
  const std::string target = volumeName.empty() ? kQuickyVolumeName : volumeName;
  const std::string sep = kHostSeparator;

  host::HostFiles& files = hostFiles();
  FileInfo imageInfo;
  if (!files.info(image, imageInfo)) return reportProblem(1, "File '" + image + "' doesn't exist");
  const uint32_t imageSize = imageInfo.length;
  // Nothing longer is a DFS disc, as the volumes and the volume tool take discs.
  if (imageSize > volumes::ImageVolume::kMaxImageSize)
    return reportProblem(1, "Disc image '" + image + "' is longer than the " +
                                std::to_string(volumes::ImageVolume::kMaxImageSize) +
                                " bytes of two sides of 80 tracks; not a DFS image");
  std::FILE* in = nullptr;
  if (!files.open(image, "rb", in))
    return reportProblem(1, "Cannot open file '" + image + "' for reading");
  auto failReading = [&] {
    std::fclose(in);
    return reportProblem(1, "Cannot open file '" + image + "' for reading");
  };

  // The files of a disc reach the host disc together at the end, not one sync per sidecar.
  struct DeferredSync {
    host::HostFiles& files;
    explicit DeferredSync(host::HostFiles& f) : files(f) { files.setDeferredSync(true); }
    ~DeferredSync() { files.setDeferredSync(false); }
  } deferredSync(files);

  const bool doubleSided = isDoubleSidedImage(image, imageSize);
  const int sides = doubleSided ? 2 : 1;

  // Both catalogues are read before anything on the host changes, so that an image too short
  // to hold one leaves the volume as it was. Sectors 2 and 3, which lie beside them on the
  // track, may hold the second catalogue of a 62-file DFS.
  uint8_t catalogues[2][2 * kCatalogueSize] = {};
  for (int side = 0; side < sides; ++side) {
    size_t got;
    if (!readImage(in, sectorOffset(doubleSided, side, 0), catalogues[side], 2 * kCatalogueSize,
                   got))
      return failReading();
    if (got < kCatalogueSize) {
      std::fclose(in);
      return reportProblem(1, "Disc image '" + image +
                                  "' is too short to hold the catalogue of side " +
                                  std::to_string(side));
    }
  }

  const std::string volumeDir = volumePath(target);
  // A volume that is there loses the files of its drives 0 and 2, whatever the image holds:
  // the console says so before it happens. Its other drives stay.
  FileInfo existing;
  if (files.info(volumeDir, existing))
    showMessage(0, "Unpacking onto volume '" + target + "' empties its drives 0 and 2" +
                       (doubleSided ? "" : " (the image has no side for drive 2)"));
  // Directories that exist already are kept, and emptied; what cannot be made or emptied shows
  // when its files are written.
  (void)files.makeDirectory(volumeDir);
  (void)files.makeDirectory(volumeDir + sep + "0");
  (void)files.makeDirectory(volumeDir + sep + "2");
  (void)files.removeTree(volumeDir + sep + "0");
  (void)files.removeTree(volumeDir + sep + "2");

  uint8_t options[8];
  std::fill(std::begin(options), std::end(options), 3);
  // The volume keeps each side's title and cycle number, which the server does not use, so
  // that packing the volume again gives the disc its titles back.
  struct Kept {
    int drive;
    std::string title;
    uint8_t cycle;
  };
  std::vector<Kept> titles;

  showMessage(0, "Unpacking '" + image + "' to volume '" + target + "'");
  showMessage(0, "");

  // On a single-sided image a piece may be as large as the transfer buffer; on a double-sided
  // one a piece never crosses a track, since the next track of the side lies a track further on.
  std::vector<uint8_t> ownBuffer;
  uint8_t* buffer = transferBuffer_.get();
  uint32_t bufferSize = transferBufferSize_;
  if (buffer == nullptr || bufferSize < kTrackSize) {
    ownBuffer.resize(kTransferBufferSize);
    buffer = ownBuffer.data();
    bufferSize = kTransferBufferSize;
  }

  for (int side = 0; side < sides; ++side) {
    const uint8_t* catalogue = catalogues[side];
    const int drive = 2 * side;
    dfs::Catalogue model = dfs::readCatalogue(catalogue);
    if (std::optional<dfs::Catalogue> second =
            dfs::readSecondCatalogue(model, catalogue + kCatalogueSize))
      model.files.insert(model.files.end(), second->files.begin(), second->files.end());
    options[drive] = model.bootOption;
    titles.push_back({drive, model.title, model.cycle});

    for (const dfs::CatalogueFile& entry : model.files) {
      const std::string hostName = volumes::acornToHost(settings_.unpackScheme, entry.acornName);
      const std::string hostPath = volumeDir + sep + std::to_string(drive) + sep + hostName;
      auto failWriting = [&] {
        std::fclose(in);
        return reportProblem(1, "Cannot open file '" + hostPath + "' for writing");
      };
      if (isUnsafeHostName(hostName, sep)) return failWriting();

      std::FILE* out = nullptr;
      if (!files.open(hostPath, "wb", out)) return failWriting();

      uint32_t sector = entry.startSector;
      uint32_t remaining = entry.info.length;
      uint32_t missing = 0;  // bytes that lie beyond the end of the image
      bool written = true;
      while (remaining != 0) {
        uint32_t largest =
            doubleSided ? (kSectorsPerTrack - sector % kSectorsPerTrack) * kSectorSize : bufferSize;
        uint32_t piece = std::min(largest, remaining);
        size_t got;
        if (!readImage(in, sectorOffset(doubleSided, side, sector), buffer, piece, got)) {
          std::fclose(out);
          (void)files.remove(hostPath);
          return failReading();
        }
        if (got < piece) {
          std::memset(buffer + got, 0, piece - got);
          missing += piece - static_cast<uint32_t>(got);
        }
        if (std::fwrite(buffer, 1, piece, out) != piece) {
          written = false;
          break;
        }
        sector += piece / kSectorSize;
        remaining -= piece;
      }
      if (std::fclose(out) != 0) written = false;
      // A file whose data or metadata did not reach the host is not left behind half-made.
      if (!written || !files.setInfo(hostPath, entry.info)) {
        (void)files.remove(hostPath);
        return failWriting();
      }

      Make_String::restart(message_.target);
      message_.target << std::left << std::setw(13)
                      << ":" + std::to_string(drive) + "." + entry.acornName << std::right
                      << std::uppercase << std::hex << std::setfill('0') << " load " << std::setw(8)
                      << entry.info.load << " exec " << std::setw(8) << entry.info.exec << " size "
                      << std::setw(6) << entry.info.length << " attr " << std::setw(2)
                      << entry.info.attributes;
      showMessage(0, Make_String::take(message_.buffer));
      if (missing != 0)
        showMessage(0, "File ':" + std::to_string(drive) + "." + entry.acornName + "': " +
                           std::to_string(missing) + " of " + std::to_string(entry.info.length) +
                           " bytes lie beyond the end of the image and are written as zeros");
    }
  }

  std::fclose(in);
  showMessage(0, "");

  auto writeOption = [&](const char* fileName, const uint8_t* data, uint32_t length) {
    const std::string path = volumeDir + sep + fileName;
    HostResult written = files.replace(path, data, length);
    if (!written) reportProblem(1, "Cannot write '" + path + "': " + written.reason());
    return static_cast<bool>(written);
  };
  bool optionsWritten = writeOption("BootOpt", options, sizeof options);
  optionsWritten = writeOption("FnTrans", &settings_.unpackScheme, 1) && optionsWritten;
  // Each side's title and cycle number go into the volume's Titles file in one replacement,
  // the lines of the drives the image leaves alone kept.
  const std::string titlesPath = volumeDir + sep + volumes::kTitlesFileName;
  volumes::TitleLines lines;
  if (HostResult read = volumes::readTitleLines(files, titlesPath, lines); !read) {
    reportProblem(1, "Cannot read '" + titlesPath + "': " + read.reason());
    optionsWritten = false;
  } else {
    lines[0] = lines[2] = volumes::TitleLine{};
    for (const Kept& side : titles) {
      // A byte of the title that a volume cannot keep (outside 32 to 126) is left out.
      std::string title;
      for (char c : side.title)
        if (c >= 32 && c <= 126) title.push_back(c);
      if (title.empty() && side.cycle == 0) continue;
      lines[side.drive & 7] = volumes::TitleLine{true, side.cycle, title};
    }
    if (HostResult written = volumes::writeTitleLines(files, titlesPath, lines); !written) {
      reportProblem(1, "Cannot write '" + titlesPath + "': " + written.reason());
      optionsWritten = false;
    }
  }

  // Unpacking into the volume being served replaces what its state was read from.
  if (session_.volume && volumeDir == session_.volume->path()) selectVolume(session_.volumeName);
  return optionsWritten;
}

}  // namespace oxbel

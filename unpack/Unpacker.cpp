// The disc image unpacker: an Acorn DFS disc image, a host file holding the sectors of a BBC
// floppy disc, becomes a volume. Side 0 goes to drive 0, side 1 to drive 2; every catalogue
// entry becomes a host file with its addresses and lock bit in the sidecar.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <vector>

#include "dfs/DfsCatalogue.h"
#include "volumes/Translation.h"
#include "server/Server.h"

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

}  // namespace

bool Server::unpackDiscImage(const std::string& image, const std::string& volumeName) {
  const std::string volume = volumeName.empty() ? quickyVolumeName : volumeName;
  const std::string& sep = hostSeparator;

  uint32_t imageSize = hostFileLength(image);
  if (imageSize == kUnknown) return reportProblem(1, "File '" + image + "' doesn't exist");
  std::FILE* in = nullptr;
  if (!openHostFile(image, "rb", in))
    return reportProblem(1, "Cannot open file '" + image + "' for reading");
  auto failReading = [&] {
    std::fclose(in);
    return reportProblem(1, "Cannot open file '" + image + "' for reading");
  };

  // The files of a disc reach the host disc together at the end, not one sync per sidecar.
  struct DeferredSync {
    Server& server;
    explicit DeferredSync(Server& s) : server(s) { server.setDeferredSync(true); }
    ~DeferredSync() { server.setDeferredSync(false); }
  } deferredSync(*this);

  const bool doubleSided = imageSize > kSingleSidedMax;
  const int sides = doubleSided ? 2 : 1;

  // Both catalogues are read before anything on the host changes, so that an image too short
  // to hold one leaves the volume as it was.
  uint8_t catalogues[2][kCatalogueSize];
  for (int side = 0; side < sides; ++side) {
    size_t got;
    if (!readImage(in, sectorOffset(doubleSided, side, 0), catalogues[side], kCatalogueSize, got))
      return failReading();
    if (got < kCatalogueSize) {
      std::fclose(in);
      return reportProblem(1, "Disc image '" + image +
                                  "' is too short to hold the catalogue of side " +
                                  std::to_string(side));
    }
  }

  const std::string volumeDir = volumePath(volume);
  // Directories that exist already are kept, and emptied; what cannot be made or emptied shows
  // when its files are written.
  (void)makeDirectory(volumeDir);
  (void)makeDirectory(volumeDir + sep + "0");
  (void)makeDirectory(volumeDir + sep + "2");
  (void)removeTree(volumeDir + sep + "0");
  (void)removeTree(volumeDir + sep + "2");

  uint8_t options[8];
  std::fill(std::begin(options), std::end(options), 3);

  showMessage(0, "Unpacking '" + image + "' to volume '" + volume + "'");
  showMessage(0, "");

  // On a single-sided image a piece may be as large as the transfer buffer; on a double-sided
  // one a piece never crosses a track, since the next track of the side lies a track further on.
  std::vector<uint8_t> ownBuffer;
  uint8_t* buffer = transferBuffer.get();
  uint32_t bufferSize = transferBufferSize;
  if (buffer == nullptr || bufferSize < kTrackSize) {
    ownBuffer.resize(kTransferBufferSize);
    buffer = ownBuffer.data();
    bufferSize = kTransferBufferSize;
  }

  for (int side = 0; side < sides; ++side) {
    const uint8_t* catalogue = catalogues[side];
    const int drive = 2 * side;
    const dfs::Catalogue model = dfs::readCatalogue(catalogue);
    options[drive] = model.bootOption;

    for (const dfs::CatalogueFile& entry : model.files) {
      const std::string hostName = names::acornToHost(fnTransUnpack, entry.acornName);
      const std::string hostPath = volumeDir + sep + std::to_string(drive) + sep + hostName;
      auto failWriting = [&] {
        std::fclose(in);
        return reportProblem(1, "Cannot open file '" + hostPath + "' for writing");
      };
      if (isUnsafeHostName(hostName, sep)) return failWriting();

      std::FILE* out = nullptr;
      if (!openHostFile(hostPath, "wb", out)) return failWriting();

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
          (void)removeHostFile(hostPath);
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
      if (!written || !setFileInfo(hostPath, entry.info)) {
        (void)removeHostFile(hostPath);
        return failWriting();
      }

      Make_String::restart(message.target);
      message.target << std::left << std::setw(13)
                     << ":" + std::to_string(drive) + "." + entry.acornName << std::right
                     << std::uppercase << std::hex << std::setfill('0') << " load " << std::setw(8)
                     << entry.info.load << " exec " << std::setw(8) << entry.info.exec << " size "
                     << std::setw(6) << entry.info.length << " attr " << std::setw(2)
                     << entry.info.attributes;
      showMessage(0, Make_String::take(message.buffer));
      if (missing != 0)
        showMessage(0, "File ':" + std::to_string(drive) + "." + entry.acornName + "': " +
                           std::to_string(missing) + " of " + std::to_string(entry.info.length) +
                           " bytes lie beyond the end of the image and are written as zeros");
    }
  }

  std::fclose(in);
  showMessage(0, "");

  bool optionsWritten =
      static_cast<bool>(writeHostFile(bootOptPath(volume), options, sizeof options));
  optionsWritten =
      static_cast<bool>(writeHostFile(fnTransPath(volume), &fnTransUnpack, 1)) && optionsWritten;

  // Unpacking into the volume being served replaces what its state was read from.
  if (!currentVolumeName.empty() && volumeDir == volumePath(currentVolumeName))
    selectVolume(currentVolumeName);
  return optionsWritten;
}

}  // namespace oxbel

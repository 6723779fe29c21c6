// The disc image unpacker: an Acorn DFS disc image, a host file holding the sectors of a BBC
// floppy disc, becomes a volume. Side 0 goes to drive 0, side 1 to drive 2; every catalogue
// entry becomes a host file with its addresses and lock bit in the sidecar.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <vector>

#include "server/Server.h"

namespace oxbel {
namespace {

// Disc geometry: 256-byte sectors, 10 to a track.
constexpr uint32_t kSectorSize = 256;
constexpr uint32_t kSectorsPerTrack = 10;
constexpr uint32_t kTrackSize = kSectorSize * kSectorsPerTrack;
// 80 tracks of one side. The size alone decides: any longer image holds two sides.
constexpr uint32_t kSingleSidedMax = 80 * kTrackSize;
// A side's catalogue is its sectors 0 and 1.
constexpr uint32_t kCatalogueSize = 2 * kSectorSize;

// Byte offset of sector s of a side. A single-sided image holds its sectors in order; a
// double-sided one interleaves the sides track by track (side 0 track 0, side 1 track 0, side 0
// track 1, ...).
long sectorOffset(bool doubleSided, int side, uint32_t sector) {
  if (!doubleSided) return static_cast<long>(sector) * kSectorSize;
  uint32_t track = sector / kSectorsPerTrack;
  uint32_t index =
      (track * 2 + static_cast<uint32_t>(side)) * kSectorsPerTrack + sector % kSectorsPerTrack;
  return static_cast<long>(index) * kSectorSize;
}

struct CatalogueEntry {
  std::string acornName;  // 'D.NAME'
  FileInfo info;
  uint32_t startSector = 0;
};

// Addresses are 18 bits on the disc; with bits 16 and 17 both set they lie in the BBC's own I/O
// processor, which the rest of the system writes as FFFFxxxx.
uint32_t widenAddress(uint32_t address) {
  return address >= 0x30000 ? address | 0xFFFF0000 : address;
}

// Entry k of a side's file table: bytes 8 + 8k to 15 + 8k of both catalogue sectors.
//   sector 0: +0..+6 name, space-filled, bit 7 of each byte ignored;
//             +7 directory character in bits 0-6, locked in bit 7
//   sector 1: +0,+1 load bits 0-15; +2,+3 exec bits 0-15; +4,+5 length bits 0-15 (little-endian);
//             +6 high bits: exec 16-17 in bits 6-7, length 16-17 in 4-5, load 16-17 in 2-3,
//                start sector 8-9 in 0-1;
//             +7 start sector bits 0-7
CatalogueEntry decodeEntry(const uint8_t* catalogue, int k) {
  const uint8_t* names = catalogue + 8 + 8 * k;
  const uint8_t* fields = catalogue + kSectorSize + 8 + 8 * k;
  const uint32_t high = fields[6];

  CatalogueEntry entry;
  entry.info.load = widenAddress(fields[0] | fields[1] << 8 | (high >> 2 & 3) << 16);
  entry.info.exec = widenAddress(fields[2] | fields[3] << 8 | (high >> 6 & 3) << 16);
  entry.info.length = fields[4] | fields[5] << 8 | (high >> 4 & 3) << 16;
  entry.info.attributes = (names[7] & 0x80) != 0 ? kLockBit : 0;
  entry.startSector = fields[7] | (high & 3) << 8;

  entry.acornName.push_back(static_cast<char>(names[7] & 0x7F));
  entry.acornName.push_back('.');
  for (int i = 0; i < 7; ++i) {
    uint8_t ch = names[i] & 0x7F;
    if (ch <= 32) break;
    entry.acornName.push_back(static_cast<char>(ch));
  }
  return entry;
}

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
  std::FILE* in = openHostFile(image, "rb");
  if (in == nullptr) return reportProblem(1, "Cannot open file '" + image + "' for reading");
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
  makeDirectory(volumeDir);
  makeDirectory(volumeDir + sep + "0");
  makeDirectory(volumeDir + sep + "2");
  removeTree(volumeDir + sep + "0");
  removeTree(volumeDir + sep + "2");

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
    options[drive] = catalogue[kSectorSize + 6] >> 4 & 3;
    const int entries = catalogue[kSectorSize + 5] >> 3;

    for (int k = 0; k < entries; ++k) {
      const CatalogueEntry entry = decodeEntry(catalogue, k);
      const std::string hostName = acornToHostNameIn(fnTransUnpack, entry.acornName);
      const std::string hostPath = volumeDir + sep + std::to_string(drive) + sep + hostName;
      auto failWriting = [&] {
        std::fclose(in);
        return reportProblem(1, "Cannot open file '" + hostPath + "' for writing");
      };
      if (isUnsafeHostName(hostName, sep)) return failWriting();

      std::FILE* out = openHostFile(hostPath, "wb");
      if (out == nullptr) return failWriting();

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
          removeHostFile(hostPath);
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
        removeHostFile(hostPath);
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

  bool optionsWritten = writeHostFile(bootOptPath(volume), options, sizeof options) == 0;
  optionsWritten = writeHostFile(fnTransPath(volume), &fnTransUnpack, 1) == 0 && optionsWritten;

  // Unpacking into the volume being served replaces what its state was read from.
  if (!currentVolumeName.empty() && volumeDir == volumePath(currentVolumeName))
    selectVolume(currentVolumeName);
  return optionsWritten;
}

}  // namespace oxbel

#include "volumes/Layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/AsciiCase.h"
#include "dfs/DfsCatalogue.h"
#include "dfs/DfsImage.h"
#include "host/HostPaths.h"
#include "volumes/DirectoryVolume.h"
#include "volumes/ImageVolume.h"
#include "volumes/Translation.h"

namespace oxbel::volumes {
namespace {

using dfs::kCatalogueSize;
using dfs::kSectorSize;
using dfs::kSectorsPerTrack;
using dfs::sectorOffset;

// A host name that would not stay a plain name inside its drive directory. The default scheme
// never makes one; another unpack scheme may (scheme 0 keeps "/").
bool isUnsafeHostName(const std::string& name) {
  return name.empty() || name == "." || name == ".." ||
         name.find_first_of(std::string("/\0", 2)) != std::string::npos;
}

// The files of a disc reach the host disc together at the end, not one sync per file.
struct DeferredSync {
  host::HostFiles& files;
  explicit DeferredSync(host::HostFiles& f) : files(f) { files.setDeferredSync(true); }
  ~DeferredSync() { files.setDeferredSync(false); }
  DeferredSync(const DeferredSync&) = delete;
  DeferredSync& operator=(const DeferredSync&) = delete;
};

// Copies length bytes of the side from its sector start into out, sector by sector as the
// image lays them out; bytes beyond the end of the image are zeros. The number of those.
uint32_t copyFile(const std::vector<uint8_t>& image, bool doubleSided, int side, uint32_t start,
                  uint32_t length, std::vector<uint8_t>& out) {
  out.assign(length, 0);
  uint32_t missing = 0;
  uint32_t done = 0;
  uint32_t sector = start;
  // On a double-sided image a piece never crosses a track, since the next track of the side
  // lies a track further on.
  while (done < length) {
    const uint32_t largest =
        doubleSided ? (kSectorsPerTrack - sector % kSectorsPerTrack) * kSectorSize : length - done;
    const uint32_t piece = std::min(largest, length - done);
    const auto at = static_cast<size_t>(sectorOffset(doubleSided, side, sector));
    const size_t held = at < image.size() ? std::min<size_t>(piece, image.size() - at) : 0;
    if (held != 0) std::memcpy(out.data() + done, image.data() + at, held);
    missing += piece - static_cast<uint32_t>(held);
    sector += piece / kSectorSize;
    done += piece;
  }
  return missing;
}

// Whether the volume keeps titles of its own: an image has its catalogues' always; a volume
// directory has them once a Titles file is there (unpacking writes one, its lines or none).
bool keepsTitles(const Volume& volume) {
  std::error_code error;
  if (!std::filesystem::is_directory(volume.path(), error)) return true;
  for (const auto& entry : std::filesystem::directory_iterator(volume.path(), error))
    if (equalIgnoringCase(entry.path().filename().string(), kTitlesFileName)) return true;
  return false;
}

std::string fileLine(int drive, const dfs::CatalogueFile& entry) {
  char line[96];
  std::snprintf(line, sizeof line, "%-13s load %08X exec %08X size %06X attr %02X",
                (":" + std::to_string(drive) + "." + entry.acornName).c_str(), entry.info.load,
                entry.info.exec, entry.info.length, entry.info.attributes);
  return line;
}

}  // namespace

MadeVolume makeVolume(host::HostFiles& files, const std::string& dir, const std::string& drives,
                      uint8_t scheme) {
  MadeVolume made;
  auto failed = [&](const std::string& path, HostResult result, bool directory) {
    made.result = result;
    made.path = path;
    made.directory = directory;
    return made;
  };
  if (HostResult result = files.makeDirectory(dir); !result) return failed(dir, result, true);
  for (char drive : drives) {
    const std::string driveDir = host::joinPath(dir, std::string(1, drive));
    HostResult result = files.makeDirectory(driveDir);
    // A drive given twice is made once.
    if (!result && result.code() != EEXIST) return failed(driveDir, result, true);
  }
  const uint8_t options[8] = {};
  struct Option {
    const char* name;
    const uint8_t* data;
    uint32_t length;
  };
  for (const Option& option : {Option{"FnTrans", &scheme, 1}, Option{"BootOpt", options, 8}}) {
    const std::string path = host::joinPath(dir, option.name);
    if (HostResult result = files.replace(path, option.data, option.length); !result)
      return failed(path, result, false);
  }
  return made;
}

bool isDoubleSidedImage(const std::string& path, uint32_t length) {
  const size_t slash = path.rfind('/');
  bool doubleSided = false;
  if (!ImageVolume::volumeNameOf(slash == std::string::npos ? path : path.substr(slash + 1),
                                 doubleSided)
           .empty())
    return doubleSided;
  return length > dfs::kSingleSidedMax;
}

bool unpackImage(host::HostFiles& files, const std::string& path, const std::string& volumeName,
                 const std::string& volumeDir, uint8_t scheme, VolumeEvents& events) {
  auto problem = [&](const std::string& text) {
    events.problem(text);
    return false;
  };
  FileInfo imageInfo;
  if (!files.info(path, imageInfo)) return problem("File '" + path + "' doesn't exist");
  // Nothing longer is a DFS disc, as the volumes and the volume tool take discs.
  if (imageInfo.length > ImageVolume::kMaxImageSize)
    return problem("Disc image '" + path + "' is longer than the " +
                   std::to_string(ImageVolume::kMaxImageSize) +
                   " bytes of two sides of 80 tracks; not a DFS image");
  // The whole image is read once, so that every file comes from one version of it.
  std::vector<uint8_t> image;
  if (!files.readWhole(path, image, ImageVolume::kMaxImageSize))
    return problem("Cannot open file '" + path + "' for reading");

  const bool doubleSided = isDoubleSidedImage(path, static_cast<uint32_t>(image.size()));
  const int sides = doubleSided ? 2 : 1;
  // Both catalogues are looked at before anything on the host changes, so that an image too
  // short to hold one leaves the volume as it was. Sectors 2 and 3, which lie beside them on
  // the track, may hold the second catalogue of a 62-file DFS.
  uint8_t catalogues[2][2 * kCatalogueSize] = {};
  for (int side = 0; side < sides; ++side) {
    const auto at = static_cast<size_t>(sectorOffset(doubleSided, side, 0));
    const size_t held =
        at < image.size() ? std::min<size_t>(2 * kCatalogueSize, image.size() - at) : 0;
    if (held < kCatalogueSize)
      return problem("Disc image '" + path + "' is too short to hold the catalogue of side " +
                     std::to_string(side));
    std::memcpy(catalogues[side], image.data() + at, held);
  }

  DeferredSync deferredSync(files);
  // A volume that is there loses the files of its drives 0 and 2, whatever the image holds:
  // the console says so before it happens. Its other drives stay.
  FileInfo existing;
  if (files.info(volumeDir, existing))
    events.message("Unpacking onto volume '" + volumeName + "' empties its drives 0 and 2" +
                   (doubleSided ? "" : " (the image has no side for drive 2)"));
  // Directories that exist already are kept, and emptied; what cannot be made or emptied shows
  // when its files are written.
  (void)files.makeDirectory(volumeDir);
  for (const char* drive : {"0", "2"}) {
    (void)files.makeDirectory(host::joinPath(volumeDir, drive));
    (void)files.removeTree(host::joinPath(volumeDir, drive));
  }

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

  events.message("Unpacking '" + path + "' to volume '" + volumeName + "'");
  events.message("");

  std::vector<uint8_t> data;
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
      const std::string hostName = acornToHost(scheme, entry.acornName);
      const std::string hostPath =
          host::joinPath(host::joinPath(volumeDir, std::to_string(drive)), hostName);
      if (isUnsafeHostName(hostName))
        return problem("Cannot open file '" + hostPath + "' for writing");
      const uint32_t missing =
          copyFile(image, doubleSided, side, entry.startSector, entry.info.length, data);
      // The file takes its name only once whole; a file whose metadata did not reach the host
      // is not left behind without it.
      if (!files.replace(hostPath, data.data(), static_cast<uint32_t>(data.size())))
        return problem("Cannot open file '" + hostPath + "' for writing");
      if (!files.setInfo(hostPath, entry.info)) {
        (void)files.remove(hostPath);
        return problem("Cannot open file '" + hostPath + "' for writing");
      }
      events.message(fileLine(drive, entry));
      if (missing != 0)
        events.message("File ':" + std::to_string(drive) + "." + entry.acornName + "': " +
                       std::to_string(missing) + " of " + std::to_string(entry.info.length) +
                       " bytes lie beyond the end of the image and are written as zeros");
    }
  }
  events.message("");

  auto writeOption = [&](const char* fileName, const uint8_t* bytes, uint32_t length) {
    const std::string optionPath = host::joinPath(volumeDir, fileName);
    HostResult written = files.replace(optionPath, bytes, length);
    if (!written) events.problem("Cannot write '" + optionPath + "': " + written.reason());
    return static_cast<bool>(written);
  };
  bool optionsWritten = writeOption("BootOpt", options, sizeof options);
  optionsWritten = writeOption("FnTrans", &scheme, 1) && optionsWritten;
  // Each side's title and cycle number go into the volume's Titles file in one replacement,
  // the lines of the drives the image leaves alone kept.
  const std::string titlesPath = host::joinPath(volumeDir, kTitlesFileName);
  TitleLines lines;
  if (HostResult read = readTitleLines(files, titlesPath, lines); !read) {
    events.problem("Cannot read '" + titlesPath + "': " + read.reason());
    return false;
  }
  lines[0] = lines[2] = TitleLine{};
  for (const Kept& side : titles) {
    // A byte of the title that a volume cannot keep (outside 32 to 126) is left out.
    std::string title;
    for (char c : side.title)
      if (c >= 32 && c <= 126) title.push_back(c);
    if (title.empty() && side.cycle == 0) continue;
    lines[side.drive & 7] = TitleLine{true, side.cycle, title};
  }
  if (HostResult written = writeTitleLines(files, titlesPath, lines); !written) {
    events.problem("Cannot write '" + titlesPath + "': " + written.reason());
    return false;
  }
  return optionsWritten;
}

std::string packImage(Volume& volume, const PackSource& source, std::vector<uint8_t>& image,
                      std::vector<std::string>& notes) {
  std::vector<dfs::ImageSide> sides(source.drives.size());
  const bool kept = source.title == nullptr && keepsTitles(volume);
  for (size_t side = 0; side < sides.size(); ++side) {
    const int drive = source.drives[side];
    dfs::ImageSide& packed = sides[side];
    packed.bootOption = volume.bootOption(drive);
    packed.title = source.title != nullptr ? *source.title
                   : kept                  ? volume.title(drive)
                                           : source.fallbackTitle;
    packed.cycle = volume.cycle(drive);
    std::vector<std::vector<uint8_t>> data;
    HostResult read;
    std::vector<DirEntry> entries = volume.readDrive(drive, data, read);
    if (!read)
      return "cannot read drive " + std::to_string(drive) + " of " + volume.name() + ": " +
             read.reason();
    packed.files.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
      packed.files.push_back({entries[i].acornName, entries[i].info, std::move(data[i])});
  }
  return dfs::writeImage(sides, image, notes);
}

}  // namespace oxbel::volumes

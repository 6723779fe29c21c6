// Volumes and their drives, and the volume option files.
#include <algorithm>

#include "server/Server.h"

namespace oxbel {

namespace {

// The directory that serves a drive whose own directory is absent: drives 1, 4 and 5 are
// served from "0", drives 3, 6 and 7 from "2".
const char kDriveFallback[] = "00220022";
const char kDriveNames[] = "01234567";

}  // namespace

// A mounted image volume lives at its image's path.
std::string Server::volumePath(const std::string& name) {
  if (mountedImage && name == currentVolumeName) return imagePath();
  return (name == quickyVolumeName ? quickyPath : volumesPath) + hostSeparator + name;
}

std::string Server::fnTransPath(const std::string& name) {
  return volumePath(name) + hostSeparator + "FnTrans";
}

std::string Server::bootOptPath(const std::string& name) {
  return volumePath(name) + hostSeparator + "BootOpt";
}

std::string Server::drivePath(int drive) {
  unsigned d = static_cast<unsigned>(drive);
  char directory = '0';
  if (d <= 7) directory = (driveMask >> d) & 1 ? kDriveNames[d] : kDriveFallback[d];
  return volumePath(currentVolumeName) + hostSeparator + directory;
}

bool Server::mountVolume(const std::string& requested, bool checkOnly) {
  std::string name = requested;
  if (name != quickyVolumeName) {
    // The request may differ from the host's spelling in letter case or hold wildcards; the
    // volume is the first match in the host's names, a directory before an image.
    if (listMatching(kListDirectories, volumesPath, name) == 0)
      return mountImage(requested, checkOnly);
    name = listing[0].hostName;
  }
  if (!checkOnly && mountedImage) {
    mountedImage.reset();
    currentVolumeName.clear();
  }
  const std::string dir = volumePath(name);
  uint32_t drives = 0;
  listMatching(kListDirectories, dir, "*");
  for (const DirEntry& entry : listing)
    if (entry.hostName.size() == 1 && entry.hostName[0] >= '0' && entry.hostName[0] <= '7')
      drives |= 1u << (entry.hostName[0] - '0');
  // Drives 0 and 2 serve every drive whose directory is absent.
  if ((drives & 0b101) != 0b101) return false;
  if (checkOnly) return true;

  currentVolumeName = name;
  driveMask = drives;
  // Temporaries are left only by a write that was interrupted; the old file is still whole.
  // The option files are replaced the same way, in the volume directory itself.
  removeStaleTemporaries(dir);
  for (int d = 0; d <= 7; ++d)
    if ((drives >> d) & 1) removeStaleTemporaries(dir + hostSeparator + kDriveNames[d]);

  // The option files may be spelt in another letter case, as on a host that ignores case.
  auto optionFile = [&](const std::string& fileName, const std::string& composed) {
    std::string actual;
    return matchHostName(dir, fileName, actual) ? dir + hostSeparator + actual : composed;
  };

  // BootOpt holds one raw byte per drive 0 to 7; anything shorter counts as missing.
  uint8_t options[8];
  if (readHostFile(optionFile("BootOpt", bootOptPath(name)), options, 8) == 8) {
    std::copy(options, options + 8, bootOptions);
  } else {
    std::fill(bootOptions, bootOptions + 8, 3);
  }

  fnTrans = fnTransDefault;
  if (fnTransMax > fnTransMin) {
    uint8_t scheme;
    if (readHostFile(optionFile("FnTrans", fnTransPath(name)), &scheme, 1) == 1) {
      if (scheme >= fnTransMin && scheme <= fnTransMax) {
        fnTrans = scheme;
      } else {
        reportProblem(1, "Volume '" + name + "' has the unsupported FnTrans scheme " +
                             std::to_string(scheme) + "; it is served with scheme " +
                             std::to_string(fnTransDefault));
      }
    }
  }
  return true;
}

bool Server::selectVolume(const std::string& name) { return mountVolume(name, false); }

}  // namespace oxbel

// The tool's reads and changes of one file or drive, on any volume alike: each failure worded
// as one phrase, in DFS's words where the volume is a disc's catalogue.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "tool/Tool.h"
#include "volumes/Translation.h"

namespace oxbel::volume {

namespace {

// What a failed change or read means.
std::string reasonOf(const HostResult& result) {
  if (result.error() != nullptr) {
    // The refusals a disc answers with an error of its own, as DFS words them.
    switch (result.code()) {
      case EINVAL:
        return "Bad filename: DFS holds a directory character, a dot and 1 to 7 characters "
               "other than '.', '#', '*' and spaces";
      case EMLINK:
        return "Cat full: a side holds 31 files";
      case ENOSPC:
        return "Disc full";
      default:
        break;
    }
  }
  if (result.code() == kNotRegularFile) return "not a plain file";
  if (result.code() == EFBIG)
    return "larger than the " + std::to_string(kMaxFileSize) + " bytes a file can hold";
  // A catalogue refuses a new name it holds already.
  if (result.code() == EEXIST) return "the new name exists";
  return result.reason();
}

// Why the volume takes no change, or empty.
std::string readOnlyProblem(const volumes::Volume& volume) {
  if (volume.writable()) return {};
  if (const std::string damage = volume.damage(); !damage.empty())
    return "the " + volume.kind() + " is damaged (" + damage + ") and is only read";
  return "the " + volume.kind() + " is only read: " + volume.whyReadOnly();
}

std::string titleProblem(const std::string& title) {
  if (title.size() > dfs::kTitleLength) return "a title holds 12 characters at most";
  if (!volumes::isDiscTitle(title)) return "a title holds printable characters only";
  return {};
}

// The file of the drive that name names and that exists; false when there is none.
bool existingFile(volumes::Volume& volume, int drive, const std::string& acornName,
                  volumes::VolumeFile& file, FileInfo& info) {
  return volume.locate(drive, acornName, file) && volume.info(file, info);
}

}  // namespace

bool Tool::find(volumes::Volume& volume, int drive, const std::string& acornName, DirEntry& file) {
  volumes::VolumeFile located;
  FileInfo info;
  if (!existingFile(volume, drive, acornName, located, info)) return false;
  if (located.hostPath.empty()) {
    file = DirEntry{{}, info, located.acornName, {}};
    return true;
  }
  struct stat st;
  if (stat(located.hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  // The name as the host file gives it, in the letter case the volume holds.
  const std::string hostName = std::filesystem::path(located.hostPath).filename().string();
  file = DirEntry{hostName, info, volumes::hostToAcorn(volume.nameScheme(), hostName), {}};
  return true;
}

std::string Tool::read(volumes::Volume& volume, int drive, const std::string& acornName,
                       std::vector<uint8_t>& data) {
  volumes::VolumeFile located;
  if (!volume.locate(drive, acornName, located)) return "the volume has no host name for it";
  FileInfo info;
  HostResult read;
  if (!volume.read(located, info, data, read)) return "not found";
  return read ? std::string() : reasonOf(read);
}

std::string Tool::readListed(volumes::Volume& volume, int drive, const DirEntry& file,
                             std::vector<uint8_t>& data) {
  FileInfo info;
  HostResult read;
  if (!volume.read(volume.listedFile(drive, file), info, data, read)) return "not found";
  return read ? std::string() : reasonOf(read);
}

std::string Tool::nameProblem(volumes::Volume& volume, int drive, const std::string& acornName) {
  volumes::VolumeFile located;
  if (!volume.locate(drive, acornName, located)) return "the volume has no host name for it";
  if (volume.capabilities().catalogueNames && !dfs::Disc::isDiscName(acornName))
    return reasonOf(HostResult::refusal(EINVAL, kBadFilename));
  if (!volume.canHold(located)) return "the host cannot hold a file of that name";
  return {};
}

std::string Tool::write(volumes::Volume& volume, int drive, const std::string& acornName,
                        const std::vector<uint8_t>& data, const FileInfo& info) {
  if (std::string problem = nameProblem(volume, drive, acornName); !problem.empty()) return problem;
  if (std::string problem = readOnlyProblem(volume); !problem.empty()) return problem;
  volumes::VolumeFile located;
  volume.locate(drive, acornName, located);
  bool infoFailed = false;
  const auto length = static_cast<uint32_t>(data.size());
  HostResult written = volume.replace(located, info, data.data(), length, nullptr, infoFailed);
  if (written) return {};
  if (written.code() == ENOSPC && volume.capabilities().sectorLimited) {
    const uint32_t needed = (length + dfs::kSectorSize - 1) / dfs::kSectorSize;
    const uint32_t free = volume.sectorCount(drive) - volumes::sectorsUsed(volume.list(drive));
    return "Disc full: it needs " + std::to_string(needed) + " sectors, and " +
           (free >= needed ? "the " + std::to_string(free) +
                                 " sectors free lie in gaps too small (compact closes them)"
                           : "the side has " + std::to_string(free) + " free");
  }
  return (infoFailed ? "its metadata: " : "") + reasonOf(written);
}

std::string Tool::remove(volumes::Volume& volume, int drive, const std::string& acornName) {
  volumes::VolumeFile located;
  FileInfo info;
  if (!existingFile(volume, drive, acornName, located, info)) return "not found";
  if (std::string problem = readOnlyProblem(volume); !problem.empty()) return problem;
  HostResult removed = volume.remove(located);
  return removed ? std::string() : reasonOf(removed);
}

std::string Tool::rename(volumes::Volume& volume, int drive, const std::string& oldName,
                         const std::string& newName) {
  volumes::VolumeFile from;
  FileInfo info;
  if (!existingFile(volume, drive, oldName, from, info)) return "not found";
  if (std::string problem = readOnlyProblem(volume); !problem.empty()) return problem;
  volumes::VolumeFile to;
  if (!volume.locate(drive, newName, to))
    return "the volume has no host name for '" + newName + "'";
  // A host rename replaces its target, so a name taken is refused first; a catalogue refuses it
  // itself. Another letter case of the same name is the same file, renamed in place.
  FileInfo taken;
  if (!volume.capabilities().catalogueNames && volume.info(to, taken) &&
      to.identity != from.identity)
    return "'" + to.acornName + "' exists";
  if (!volume.canHold(to)) return "the host cannot hold a file named '" + newName + "'";
  // A catalogue takes the new name as it is given, in a new letter case too.
  if (volume.capabilities().catalogueNames) to.acornName = newName;
  HostResult renamed = volume.rename(from, to);
  return renamed ? std::string() : reasonOf(renamed);
}

std::string Tool::setInfo(volumes::Volume& volume, int drive, const std::string& acornName,
                          const FileInfo& info) {
  volumes::VolumeFile located;
  FileInfo old;
  if (!existingFile(volume, drive, acornName, located, old)) return "not found";
  if (std::string problem = readOnlyProblem(volume); !problem.empty()) return problem;
  HostResult set = volume.setAttributes(located, info);
  return set ? std::string() : reasonOf(set);
}

std::string Tool::setBootOption(volumes::Volume& volume, int drive, uint8_t option) {
  if (std::string problem = readOnlyProblem(volume); !problem.empty()) return problem;
  HostResult set = volume.setBootOption(drive, option & 3);
  return set ? std::string() : reasonOf(set);
}

std::string Tool::setTitle(volumes::Volume& volume, int drive, const std::string& title) {
  if (std::string problem = titleProblem(title); !problem.empty()) return problem;
  if (std::string problem = readOnlyProblem(volume); !problem.empty()) return problem;
  HostResult set = volume.setTitle(drive, title);
  return set ? std::string() : reasonOf(set);
}

std::string Tool::compact(volumes::Volume& volume, int drive) {
  if (!volume.capabilities().compacts)
    return "a " + volume.kind() + " volume keeps each file apart and has no gaps to close";
  if (std::string problem = readOnlyProblem(volume); !problem.empty()) return problem;
  HostResult compacted = volume.compact(drive);
  return compacted ? std::string() : reasonOf(compacted);
}

}  // namespace oxbel::volume

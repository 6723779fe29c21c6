#include "volumes/StagedFiles.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace oxbel::volumes {

namespace {

// The two names a staging folder has: before its commit and after it, each "PREFIX-PID-N".
const char kStaging[] = ".oxbel-staging-";
const char kCommitted[] = ".oxbel-committed-";
// In a staging folder: the target of every staged file, one "NAME PATH" a line, PATH relative
// to the volume.
const char kManifest[] = "manifest";

std::atomic<uint64_t> folderCount{0};

bool startsWith(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// Whether the process that made a folder "PREFIX-PID-N" may still be writing it.
bool ownerRunning(const std::string& name, size_t prefixLength) {
  const size_t dash = name.find('-', prefixLength);
  if (dash == std::string::npos || dash == prefixLength) return false;
  const std::string id = name.substr(prefixLength, dash - prefixLength);
  if (id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto pid = static_cast<pid_t>(std::stol(id));
  return pid == getpid() || kill(pid, 0) == 0 || errno == EPERM;
}

// Removes a staging folder and what it holds, its manifest first.
void removeFolder(host::HostFiles& files, const std::string& folder) {
  unlink((folder + "/" + kManifest).c_str());
  (void)files.removeTree(folder);
  rmdir(folder.c_str());
}

// Moves the staged files of a committed folder in, as its manifest names them, and removes the
// folder; the result is the first file's failure to go in.
HostResult moveIn(DirectoryVolume& volume, const std::string& folder) {
  host::HostFiles& files = volume.files();
  std::vector<uint8_t> manifest;
  if (HostResult read = files.readWhole(folder + "/" + kManifest, manifest, 1u << 24); !read) {
    // The manifest goes first when the folder is removed, after every file went in.
    if (read.code() == ENOENT) removeFolder(files, folder);
    return read.code() == ENOENT ? HostResult() : read;
  }
  HostResult result;
  const std::string text(manifest.begin(), manifest.end());
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string staged = folder + "/" + line.substr(0, space);
    const std::string target = volume.path() + "/" + line.substr(space + 1);
    FileInfo info;
    if (files.info(staged, info)) {
      if (HostResult moved = files.rename(staged, target); !moved && result) result = moved;
      continue;
    }
    // The data went in before the process stopped; its sidecar follows it.
    const std::string stagedSidecar = staged + ".lea";
    struct stat st;
    if (lstat(stagedSidecar.c_str(), &st) != 0) continue;
    HostFileHold changing = files.hold(target, FileHold::kChanging);
    if (std::rename(stagedSidecar.c_str(), (target + ".lea").c_str()) != 0 && result)
      result = HostResult::failure(errno);
  }
  // A file that cannot go in (a directory in its way, say) stays out for good; the rest are in.
  removeFolder(files, folder);
  return result;
}

}  // namespace

StagedFiles::~StagedFiles() {
  if (!folder_.empty()) removeFolder(volume_.files(), folder_);
}

HostResult StagedFiles::begin() {
  const std::string folder = volume_.path() + "/" + kStaging + std::to_string(getpid()) + "-" +
                             std::to_string(++folderCount);
  if (HostResult made = volume_.files().makeDirectory(folder); !made) return made;
  folder_ = folder;
  return {};
}

HostResult StagedFiles::refusal(DirectoryVolume& volume, const VolumeFile& file) {
  const std::string prefix = volume.path() + "/";
  if (file.hostPath.compare(0, prefix.size(), prefix) != 0) return HostResult::failure(EXDEV);
  // What no file can replace is refused now, while nothing has gone in.
  struct stat st;
  if (lstat(file.hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return HostResult::failure(EISDIR);
  return {};
}

HostResult StagedFiles::stage(const VolumeFile& file, const FileInfo& info,
                              const std::vector<uint8_t>& data) {
  if (folder_.empty())
    if (HostResult begun = begin(); !begun) return begun;
  if (HostResult refused = refusal(volume_, file); !refused) return refused;
  const std::string prefix = volume_.path() + "/";
  host::HostFiles& files = volume_.files();
  const std::string staged = std::to_string(staged_.size());
  const std::string path = folder_ + "/" + staged;
  if (HostResult written = files.replace(path, data.data(), static_cast<uint32_t>(data.size()));
      !written)
    return written;
  if (HostResult stored = files.setInfo(path, info); !stored) return stored;
  staged_.emplace_back(staged, file.hostPath.substr(prefix.size()));
  return {};
}

HostResult StagedFiles::commit() {
  if (folder_.empty()) return {};
  host::HostFiles& files = volume_.files();
  std::string manifest;
  for (const auto& [staged, target] : staged_) manifest += staged + " " + target + "\n";
  if (HostResult written = files.replace(folder_ + "/" + kManifest,
                                         reinterpret_cast<const uint8_t*>(manifest.data()),
                                         static_cast<uint32_t>(manifest.size()));
      !written)
    return written;
  // Everything staged reaches the disc before the commit does.
  volume_.setDeferredSync(false);
  std::string committed = folder_;
  committed.replace(volume_.path().size() + 1, sizeof kStaging - 1, kCommitted);
  if (std::rename(folder_.c_str(), committed.c_str()) != 0) return HostResult::failure(errno);
  folder_.clear();
  return moveIn(volume_, committed);
}

void recoverStagedFiles(DirectoryVolume& volume) {
  DIR* dir = opendir(volume.path().c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  for (const std::string& name : names) {
    const std::string folder = volume.path() + "/" + name;
    if (startsWith(name, kStaging) && !ownerRunning(name, sizeof kStaging - 1))
      removeFolder(volume.files(), folder);
    else if (startsWith(name, kCommitted) && !ownerRunning(name, sizeof kCommitted - 1))
      (void)moveIn(volume, folder);
  }
}

}  // namespace oxbel::volumes

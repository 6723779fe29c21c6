// Files written into a directory volume all together or not at all. Each file's data and
// sidecar go to a staging folder in the volume first; once every one is there and on the disc,
// the folder is renamed to say so (the one step that commits them all), and the files are moved
// into their drives. A process stopped part way leaves the folder behind, hidden from every
// listing: the next mount of the volume or run of the tool removes one that was not committed
// and moves in what is left of one that was.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/HostTypes.h"
#include "volumes/DirectoryVolume.h"

namespace oxbel::volumes {

class StagedFiles {
 public:
  // volume must outlive this.
  explicit StagedFiles(DirectoryVolume& volume) : volume_(volume) {}
  // Removes what was staged and not committed.
  ~StagedFiles();
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  // Stages file (as the volume located it) with data, and the load, exec and attributes of
  // info; nothing reaches the drive yet. Fails when the staging folder cannot take it.
  HostResult stage(const VolumeFile& file, const FileInfo& info, const std::vector<uint8_t>& data);
  // Why file can be no staged file of volume (it lies outside the volume, or no file can replace
  // what is there), or success; stage refuses what this refuses. Never changes anything.
  static HostResult refusal(DirectoryVolume& volume, const VolumeFile& file);
  // Moves every staged file into its drive, replacing a file of its name: all of them, or (when
  // the commit fails) none. A file that the host refuses to move in after the commit (which
  // stage refuses where it can tell beforehand) stays out, and the result says why.
  HostResult commit();

 private:
  HostResult begin();

  DirectoryVolume& volume_;
  std::string folder_;                                       // the staging folder, once made
  std::vector<std::pair<std::string, std::string>> staged_;  // staged name, target's path
};

// Finishes or removes the staging folders that stopped processes left in the volume; those of
// processes still running are left alone.
void recoverStagedFiles(DirectoryVolume& volume);

}  // namespace oxbel::volumes

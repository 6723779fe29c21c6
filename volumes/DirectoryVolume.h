// A volume that is a host directory: drive directories 0 to 7 (0 and 2 at least) of host files,
// each with its .lea sidecar of load, exec and attributes, named by the translation scheme that
// the volume's FnTrans file selects, with the boot options in BootOpt and the disc titles in
// Titles beside them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/HostFiles.h"
#include "volumes/Volume.h"

namespace oxbel::volumes {

// The option files of a volume directory, and what each holds:
//   FnTrans  one byte, the translation scheme of the host names
//   BootOpt  eight bytes, the boot option of drives 0 to 7 (missing or short: 3 for each)
//   Titles   one line per drive that has a title or cycle number, "D CC TITLE": the drive's
//            digit, the cycle number as two hexadecimal digits, one space and the title (the
//            rest of the line); a missing file or line is no title and cycle 0
// Each is replaced atomically; one spelt in another letter case is the one read and written.
class DirectoryVolume : public Volume {
 public:
  // What opening a directory volume needs to know of the host and the server's settings.
  struct Setup {
    std::string volumesPath;  // the trees whose symbolic links are served (see HostFiles)
    std::string quickyPath;
    host::SharedFiles* files = nullptr;  // shared with the other links' volumes
    SystemCalls* calls = nullptr;        // the system calls made, or the real ones when null
    VolumeEvents* events = nullptr;
    // The schemes FnTrans may select, and the one of a volume without a FnTrans.
    uint8_t lowestScheme = 1;
    uint8_t highestScheme = 1;
    uint8_t defaultScheme = 1;
  };

  // Opens the directory at path as the volume name; null when it lacks drive directory 0 or 2.
  // A FnTrans outside the schemes allowed is told to the operator and the default one is used.
  // Temporaries left by interrupted replacements are removed. setup.files and setup.events must
  // outlive the volume.
  static std::shared_ptr<DirectoryVolume> open(const std::string& path, const std::string& name,
                                               const Setup& setup);
  DirectoryVolume(const std::string& path, const std::string& name, const Setup& setup);

  const std::string& name() const override { return name_; }
  const std::string& path() const override { return path_; }
  bool writable() const override { return true; }
  uint32_t largestFile() const override { return kMaxFileSize; }
  bool canHold(const VolumeFile& file) override;

  bool locate(int drive, const std::string& acornName, VolumeFile& file) override;
  bool info(const VolumeFile& file, FileInfo& info) override;
  bool read(const VolumeFile& file, FileInfo& info, std::vector<uint8_t>& data, HostResult& read,
            uint32_t max = kMaxFileSize) override;
  HostResult replace(const VolumeFile& file, const FileInfo& info, const uint8_t* data,
                     uint32_t length, std::FILE* source, bool& infoFailed) override;
  HostResult write(const VolumeFile& file, const uint8_t* data, uint32_t length) override;
  HostResult setAttributes(const VolumeFile& file, const FileInfo& info) override;
  HostResult remove(const VolumeFile& file) override;
  HostResult rename(const VolumeFile& from, const VolumeFile& to) override;
  HostFileHold hold(const VolumeFile& file, FileHold kind) override;
  std::string describe(const VolumeFile& file) const override { return file.hostPath; }

  std::vector<DirEntry> list(int drive) override;
  uint8_t bootOption(int drive) override;
  HostResult setBootOption(int drive, uint8_t option) override;
  std::string title(int drive) override;
  uint8_t cycle(int drive) override;
  HostResult setTitle(int drive, const std::string& title) override;
  HostResult setCycle(int drive, uint8_t cycle) override;

  HostResult refresh() override { return {}; }
  void endRequest() override {}

  // ---- what only a directory volume has ---------------------------------------------------------
  // The translation scheme of the host names, and the host directory of a drive.
  uint8_t scheme() const { return scheme_; }
  std::string drivePath(int drive) const;
  // Whether drive has a directory of its own (else it is served from drive 0's or 2's).
  bool hasDriveDirectory(int drive) const;
  // The host files of the volume.
  host::HostFiles& files() { return files_; }
  // Renames every file of every drive directory to its name under scheme and stores scheme in
  // FnTrans (written first, so that a volume whose FnTrans cannot be written is left as it
  // was). A file that cannot take its new name keeps its old one and is told to the operator.
  HostResult changeScheme(uint8_t scheme);

 private:
  // The option file fileName of the volume directory, as the host spells it.
  std::string optionPath(const std::string& fileName);
  // The title and cycle of each drive 0 to 9 that Titles holds.
  struct TitleLine {
    bool present = false;
    uint8_t cycle = 0;
    std::string title;
  };
  void readTitles(TitleLine (&lines)[10]);
  HostResult writeTitles(const TitleLine (&lines)[10]);
  HostResult changeTitle(int drive, const std::string* title, const uint8_t* cycle);

  std::string name_;
  std::string path_;
  // HostFiles keeps references to these two.
  std::string volumesPath_;
  std::string quickyPath_;
  host::HostFiles files_;
  VolumeEvents* events_;
  uint32_t driveMask_ = 0;
  uint8_t scheme_ = 1;
  uint8_t bootOptions_[8] = {3, 3, 3, 3, 3, 3, 3, 3};
};

}  // namespace oxbel::volumes

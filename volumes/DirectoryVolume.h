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

class StagedFiles;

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
  // setup.files and setup.events must outlive the volume.
  static std::shared_ptr<DirectoryVolume> open(const std::string& path, const std::string& name,
                                               const Setup& setup);
  DirectoryVolume(const std::string& path, const std::string& name, const Setup& setup);
  ~DirectoryVolume() override;

  const std::string& name() const override { return name_; }
  const std::string& path() const override { return path_; }
  VolumeCapabilities capabilities() const override;
  std::string kind() const override { return "directory"; }
  bool writable() const override { return true; }
  std::string whyReadOnly() const override { return {}; }
  std::string damage() const override { return {}; }
  uint32_t largestFile() const override { return kMaxFileSize; }
  bool canHold(const VolumeFile& file) override;

  bool locate(int drive, const std::string& acornName, VolumeFile& file) override;
  VolumeFile listedFile(int drive, const DirEntry& entry) override;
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
  std::vector<DirEntry> readDrive(int drive, std::vector<std::vector<uint8_t>>& data,
                                  HostResult& read, uint32_t max = kMaxFileSize) override;
  uint8_t bootOption(int drive) override;
  HostResult setBootOption(int drive, uint8_t option) override;
  std::string title(int drive) override;
  uint8_t cycle(int drive) override;
  HostResult setTitle(int drive, const std::string& title) override;
  HostResult setCycle(int drive, uint8_t cycle) override;
  bool keepsTitles() override;
  // Each file is kept apart, with no gaps to close: ENOTSUP.
  HostResult compact(int drive) override;
  std::vector<int> drives() const override;
  std::string drivePath(int drive) const override;
  uint32_t sectorCount(int drive) const override;
  bool holdsCatalogue(int drive) const override {
    (void)drive;
    return true;
  }

  uint8_t nameScheme() const override { return scheme_; }
  HostResult setNameScheme(uint8_t scheme) override;
  HostResult refresh() override { return {}; }
  void endRequest() override {}
  void tidy() override;
  void setDeferredSync(bool deferred) override { files_.setDeferredSync(deferred); }
  HostResult beginBatch() override;
  HostResult commitBatch() override;
  void abandonBatch() override;

  // ---- what only a directory volume has ---------------------------------------------------------
  // Whether drive has a directory of its own (else it is served from drive 0's or 2's).
  bool hasDriveDirectory(int drive) const;
  // The host files of the volume.
  host::HostFiles& files() { return files_; }

 private:
  // The option file fileName of the volume directory, as the host spells it.
  std::string optionPath(const std::string& fileName);
  // Replaces the option file; on failure the operator is told the file and the reason.
  HostResult writeOption(const std::string& fileName, const uint8_t* data, uint32_t length);
  HostResult changeTitle(int drive, const std::string* title, const uint8_t* cycle);
  // Holds back a file that replace makes while a batch lasts.
  HostResult holdBack(const VolumeFile& file, const FileInfo& info, std::vector<uint8_t> data);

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
  // While a batch lasts: the first file it replaces, held in memory, which the commit writes
  // on its own when no other follows; from the second on, every one staged.
  struct HeldFile {
    VolumeFile file;
    FileInfo info;
    std::vector<uint8_t> data;
  };
  bool batch_ = false;
  std::vector<HeldFile> held_;
  std::unique_ptr<StagedFiles> staged_;
};

// The Titles file of a volume directory keeps the disc title and cycle number of each drive 0
// to 9 that has either, a line each: "D CC TITLE", the drive digit, the cycle number as the
// catalogue's byte in two hexadecimal digits, one space and the title (the rest of the line). The
// server does not need it; unpacking and packing carry the titles through it.
struct TitleLine {
  bool present = false;
  uint8_t cycle = 0;
  std::string title;
};
using TitleLines = TitleLine[10];
// The name of the file in a volume directory.
extern const char kTitlesFileName[];
// Reads the Titles file at path into lines (which a missing file leaves as they are: no titles).
// A file that exists but cannot be read fails, so that no write replaces what it could not read.
HostResult readTitleLines(host::HostFiles& files, const std::string& path, TitleLines& lines);
// Replaces the Titles file at path atomically with the lines present.
HostResult writeTitleLines(host::HostFiles& files, const std::string& path,
                           const TitleLines& lines);

}  // namespace oxbel::volumes

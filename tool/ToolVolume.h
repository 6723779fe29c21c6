// The volumes the tool works on, a directory volume and a DFS disc image alike, in the BBC's
// terms: drives, Acorn names 'D.NAME', bytes and metadata. Every command of the tool goes
// through this one interface, so that each works the same on both kinds. A directory volume is
// the server's own volumes::DirectoryVolume. An image is the disc model of dfs/ held for the
// whole command and written back once at its end: a command's changes (every file of an
// import, a compaction) reach the image in one atomic rewrite, or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/HostTypes.h"
#include "dfs/Disc.h"
#include "volumes/DirectoryVolume.h"

namespace oxbel::volume {

struct DriveTitle {
  std::string title;
  uint8_t cycle = 0;
};

struct ToolFile {
  std::string acornName;                // 'D.NAME' as the volume spells it
  FileInfo info;                        // load, exec, length, attributes (kLockBit)
  std::optional<uint32_t> startSector;  // for a file of an image
  std::string hostName;                 // for a file of a directory volume
};

// Every operation that can fail returns the reason, one phrase without the file's name, or
// empty on success; a failed change changes nothing. Nothing throws.
class ToolVolume {
 public:
  virtual ~ToolVolume() = default;

  virtual bool isImage() const = 0;
  // The drives the volume holds, ascending.
  virtual std::vector<int> drives() const = 0;
  bool hasDrive(int drive) const;
  // The sectors of the drive's side: an image's catalogue gives them; a directory volume is
  // measured against a side of 80 tracks, which packing it would fill.
  virtual uint32_t sectorCount(int drive) const = 0;
  // What makes an image unfit to be changed, in the words the server uses when it mounts it (a
  // catalogue the image is too short to hold, a bad sector count, files overlapping or outside
  // the disc or the image, a name held twice), or empty. A directory volume has none.
  virtual std::string damage() const { return {}; }
  // Whether the drive has a catalogue to list: false for a side of an image too short to hold
  // one, which cannot be read as DFS at all.
  virtual bool holdsCatalogue(int drive) const {
    (void)drive;
    return true;
  }

  // The files of the drive in order of their Acorn names, as the server lists them.
  virtual std::vector<ToolFile> list(int drive) = 0;
  // The file, found ignoring letter case; false when the drive holds none of that name.
  virtual bool find(int drive, const std::string& acornName, ToolFile& file) = 0;
  virtual std::string read(int drive, const std::string& acornName, std::vector<uint8_t>& data) = 0;
  // The data of the very file that list gave, where another has its name (a damaged disc may
  // hold a name twice, a directory volume two host files of one name but for letter case).
  virtual std::string readListed(int drive, const ToolFile& file, std::vector<uint8_t>& data) = 0;
  // Why the name cannot be stored on the drive, or empty (checked before any write).
  virtual std::string nameProblem(int drive, const std::string& acornName) = 0;
  // Replaces or makes the file with data and the load, exec and lock bit of info.
  virtual std::string write(int drive, const std::string& acornName,
                            const std::vector<uint8_t>& data, const FileInfo& info) = 0;
  virtual std::string remove(int drive, const std::string& acornName) = 0;
  virtual std::string rename(int drive, const std::string& oldName, const std::string& newName) = 0;
  // Load, exec and the lock bit.
  virtual std::string setInfo(int drive, const std::string& acornName, const FileInfo& info) = 0;

  virtual uint8_t bootOption(int drive) = 0;
  virtual std::string setBootOption(int drive, uint8_t option) = 0;
  // The title and cycle number: an image's catalogue gives them; a directory volume has them
  // when it keeps them (as unpacking keeps an image's), and otherwise none.
  virtual std::optional<DriveTitle> title(int drive) = 0;
  // The title, up to 12 printable characters. A directory volume keeps the cycle number given;
  // an image's moves on as DFS moves it, once for every rewrite.
  virtual std::string setTitle(int drive, const DriveTitle& title) = 0;
  // Closes the gaps between the files of the drive's side.
  virtual std::string compact(int drive) = 0;

  // While deferred, the files a directory volume replaces are not forced to the disc one by
  // one; ending it forces them all at once. For bulk work; an image is written once anyway.
  virtual void setDeferredSync(bool deferred) { (void)deferred; }
  // From now on the files written reach the volume together at save(), or none of them does,
  // whenever the tool is stopped: a directory volume stages them (see volumes/StagedFiles.h);
  // an image's changes reach it together anyway.
  virtual void writeTogether() {}

  // Writes what the changes made; an image is rewritten once, atomically, and only when its
  // bytes changed. A directory volume's changes are written as they are made.
  virtual std::string save() = 0;
};

// A directory volume, opened; files written together that a stopped run left staged go in
// first, or go.
std::unique_ptr<ToolVolume> directoryVolume(std::shared_ptr<volumes::DirectoryVolume> volume);

// The image at path, .dsd two sides and .ssd one, whatever its length; its bytes are read
// here. A damaged image is read but takes no change. Null, with the reason in problem, when the
// image cannot be read.
std::unique_ptr<ToolVolume> imageVolume(const std::string& path, bool doubleSided,
                                        std::string& problem);
// A new blank image of tracks tracks, written at path by save().
std::unique_ptr<ToolVolume> newImageVolume(const std::string& path, bool doubleSided,
                                           uint32_t tracks);

}  // namespace oxbel::volume

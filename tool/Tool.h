// The volume tool's commands, on the volumes a command names: each command a method, its files
// grouped by what they do (the volumes, one file, a drive, .inf folders, images).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "dfs/DfsImage.h"
#include "host/HostFiles.h"
#include "tool/ToolSupport.h"
#include "tool/ToolVolume.h"
#include "tool/ViewCommands.h"
#include "volumes/ImageVolume.h"
#include "volumes/Layout.h"
#include "volumes/Volumes.h"

namespace oxbel::volume {

class Tool {
 public:
  Tool(const Arguments& arguments, SystemCalls& calls);

  int run();

 private:
  static bool isLocked(const FileInfo& info) { return (info.attributes & kLockBit) != 0; }

  // Where the volumes are, from --volumes and --quicky or else the server's ./oxbel.cnf, read
  // when a command first names a volume: an image named by its path needs neither.
  void configure(const std::string& volumeName);

  // The directory of the volume name: the quicky volume in its own directory, every other in
  // the volumes directory.
  std::string volumePath(const std::string& name);

  // The name of the directory of the volumes directory that is the volume name, as the host
  // spells it (the server finds volumes ignoring letter case), or empty.
  std::string volumeDirectoryOf(const std::string& name);

  bool forced() const { return args_.has("--force"); }

  // ---- volumes ---------------------------------------------------------------------------------

  // The volume of place; with create, a missing image is made (80 tracks) and a missing
  // directory volume too (drives 0 and 2), each said on standard output.
  std::unique_ptr<ToolVolume> open(const Place& place, bool create = false);

  std::unique_ptr<ToolVolume> openImage(const std::string& path, bool doubleSided, bool create);

  void save(ToolVolume& volume, const Place& place);

  // The file of the drive; fails when there is none.
  ToolFile existing(ToolVolume& volume, const Place& place, const std::string& acornName);

  void failIfLocked(const ToolFile& file, const Place& place, const std::string& doing);

  // The folder that holds the volume name.
  std::string parentOf(const std::string& name);

  // The folder that holds the volume, made when missing.
  void makeParentOf(const std::string& name);

  // A directory beside an image of the same name would be served in its place.
  void failIfImageVolume(const std::string& name);

  void makeNew(const std::string& name, const std::string& drives);

  void makeVolume(const std::string& name, const std::string& drives);

  // ---- listing -------------------------------------------------------------------------------

  void cat(const Place& place);

  // ---- one file ------------------------------------------------------------------------------

  static std::string withDirectory(const std::string& name);

  // A file of PLACE, as get reads it, for the views; a file specification :D.NAME names the
  // drive itself.
  ViewedFile readFile(const std::string& placeText, const std::string& given);

  // The Acorn name given, with "$." when it has no directory; fails when it cannot be stored.
  static std::string acornNameGiven(const std::string& given, const std::string& hint = {});

  uint32_t address(const char* option, uint32_t fallback);

  void put(const Place& place, const std::string& hostFile, const std::string& given);

  void get(const Place& place, const std::string& given, const std::string& hostFile);

  void deleteFile(const Place& place, const std::string& given);

  void renameFile(const Place& place, const std::string& from, const std::string& to);

  void access(const Place& place, const std::string& given, const std::string& attributes);

  void setTitle(const Place& place, const std::string& title);

  void setBoot(const Place& place, const std::string& option);

  void compact(const Place& place);

  // ---- .inf folders ----------------------------------------------------------------------------

  // A name is written as it is, as every reader takes it up to the first blank. One that
  // holds a blank, a quote or a byte a line of text cannot carry (a control or top-bit byte) is
  // quoted, those bytes and '%' written as %XX escapes.
  static std::string sidecarName(const std::string& acornName);

  static std::vector<uint8_t> sidecarLine(inf::Style style, const std::string& acornName,
                                          const FileInfo& info, const std::vector<uint8_t>& data);

  void writeOut(const std::string& path, const std::vector<uint8_t>& data);

  // The host name of each file of an export, in the order given: its own (inf::hostNameOf),
  // unless a file before it took that name, letter case ignored (a folder of Windows, macOS or
  // FAT holds such names once; a damaged disc may hold a name twice). It then gets "~2", "~3"
  // and so on added, the first that is no file's own name nor one given before it. The
  // sidecar names the file as the volume does.
  static std::vector<std::string> exportNames(const std::vector<ToolFile>& files);

  void exportDrive(const Place& place, const std::string& dir);

  // The boot option the sidecar at path gives, or -1; a link out of the folder root is not read.
  static int bootOptionOfSidecar(const std::string& path, const std::string& root);

  // Reads the files of one folder that have sidecars, their data too, and the boot option it
  // names; what it passes over is noted. Sub-folders are listed in subfolders (by name), each
  // one a directory the folder holds and no symbolic link.
  Folder readFolder(const std::string& dir, const std::string& root,
                    std::vector<std::string>* subfolders);

  // Every folder below dir, at any depth, in name order; symbolic links are not followed.
  void addSubfolders(const std::string& dir, const std::string& root, std::vector<Folder>& folders);

  // The folders an import takes: the folder itself; with --recursive every folder below it too;
  // and a folder that holds no files of its own but drive folders 0 to 9, as other host filing
  // systems keep a volume, each of them for its own drive.
  std::vector<Folder> foldersOf(const std::string& dir);

  // Reads the data of every candidate, before the volume changes; one that cannot be read is
  // said and left out.
  bool readData(std::vector<Folder>& folders);

  // Room on the host for data and sidecars, counted in the blocks of the file system at dir.
  static std::string hostSpaceProblem(const std::string& dir, uint64_t bytes, uint64_t files);

  void importDirectory(const std::string& dir, const Place& place);

  // The drive directories that a volume folder's drive folders need, made in the volume.
  void makeDriveDirectories(const std::vector<Folder>& folders, const Place& place);

  // ---- images --------------------------------------------------------------------------------

  // Unpacks the image into a volume of the volumes directory through the volumes' layout, which
  // oxbel -x and the web console use too (drives 0 and 2 emptied and filled, the other
  // drives' boot options 3, the sides' titles kept), the sides going by the image's extension.
  void unpack(const std::string& image, const std::string& name);

  void pack(const Place& place, const std::string& image);

  // The volume of place as the server serves it, for the layout's pack.
  std::shared_ptr<volumes::Volume> openForPacking(const Place& place);

  Arguments args_;
  ProgramSettings settings_;
  ToolEvents events_;
  host::SharedFiles shared_;
  volumes::SharedImages images_;
  volumes::VolumeSettings volumes_;
  std::unique_ptr<host::HostFiles> files_;
  SystemCalls* calls_;  // every file written, through the host's files
  bool configured_ = false;
  bool failed_ = false;
};

}  // namespace oxbel::volume

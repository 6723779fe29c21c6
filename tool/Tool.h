// The volume tool's commands, on the volumes a command names: each command a method, its files
// grouped by what they do (the volumes, one file, a drive, .inf folders, images).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adfs/AdfsDisc.h"
#include "app/Settings.h"
#include "dfs/DfsImage.h"
#include "host/HostFiles.h"
#include "tool/ToolSupport.h"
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
  // directory volume too (drives 0 and 2), each said on standard output. With changing, the
  // command's changes are one batch of the volume from here (see Volume::beginBatch), which
  // save writes.
  std::shared_ptr<volumes::Volume> open(const Place& place, bool create = false,
                                        bool changing = false);

  // The disc of an MMB that place names, or a Stop saying why there is none to open.
  std::shared_ptr<volumes::Volume> openMmbDisc(const Place& place);
  // An image the tool words every failure of itself: the volume tells the operator nothing.
  std::shared_ptr<volumes::Volume> openImage(const std::string& path, bool doubleSided,
                                             bool create);

  // Writes the command's changes: an image once, atomically, and only when its bytes changed;
  // the files a directory volume staged.
  void save(volumes::Volume& volume, const Place& place);

  // The file of the drive; fails when there is none.
  DirEntry existing(volumes::Volume& volume, const Place& place, const std::string& acornName);

  void failIfLocked(const DirEntry& file, const Place& place, const std::string& doing);

  // ---- reading and changing files, each failure one phrase without the file's name ----------

  // The file, found ignoring letter case, in the spelling the volume holds; false when the
  // drive holds none of that name.
  static bool find(volumes::Volume& volume, int drive, const std::string& acornName,
                   DirEntry& file);
  static std::string read(volumes::Volume& volume, int drive, const std::string& acornName,
                          std::vector<uint8_t>& data);
  // The data of the very file that list gave, where another has its name (a damaged disc may
  // hold a name twice, a directory volume two host files of one name but for letter case).
  static std::string readListed(volumes::Volume& volume, int drive, const DirEntry& file,
                                std::vector<uint8_t>& data);
  // Why the name cannot be stored on the drive, or empty (checked before any write).
  static std::string nameProblem(volumes::Volume& volume, int drive, const std::string& acornName);
  // Replaces or makes the file with data and the load, exec and lock bit of info.
  static std::string write(volumes::Volume& volume, int drive, const std::string& acornName,
                           const std::vector<uint8_t>& data, const FileInfo& info);
  static std::string remove(volumes::Volume& volume, int drive, const std::string& acornName);
  static std::string rename(volumes::Volume& volume, int drive, const std::string& oldName,
                            const std::string& newName);
  // Load, exec and the lock bit.
  static std::string setInfo(volumes::Volume& volume, int drive, const std::string& acornName,
                             const FileInfo& info);
  static std::string setBootOption(volumes::Volume& volume, int drive, uint8_t option);
  // The title, up to 12 printable characters; the cycle number is kept, or moved on as DFS moves
  // it where the volume's catalogue keeps it.
  static std::string setTitle(volumes::Volume& volume, int drive, const std::string& title);
  static std::string compact(volumes::Volume& volume, int drive);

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

  // A file as INFO shows it: its name, L when locked, load and exec addresses and length.
  static std::string infoLine(const DirEntry& file);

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

  // ---- wildcards (ToolWildcards.cpp) -----------------------------------------------------------

  // Whether the name holds a wildcard, "*" or "#" (which no DFS name holds).
  static bool isWildcard(const std::string& name);

  // The files of the place's drive that the wildcard name reaches (in "$" when it names no
  // directory), in the order list gives them; fails when there is none.
  static std::vector<DirEntry> matching(volumes::Volume& volume, const Place& place,
                                        const std::string& pattern);

  static std::vector<std::string> namesOf(const std::vector<DirEntry>& files);

  // Writes a file got into target, with --text its line ends the host's, with --inf its
  // sidecar beside it.
  void writeGot(const std::string& target, const DirEntry& file, std::vector<uint8_t> data);

  // Every file matched into the folder dir (made when missing; the current one when empty),
  // each under its export name, all read before the first is written.
  void getMatching(const Place& place, const std::string& pattern, const std::string& dir);

  // Deletes every file matched, none when one is locked (unless --force).
  void deleteMatching(const Place& place, const std::string& pattern);

  void accessMatching(const Place& place, const std::string& pattern, bool lock);

  void renameFile(const Place& place, const std::string& from, const std::string& to);

  void access(const Place& place, const std::string& given, const std::string& attributes);

  void setTitle(const Place& place, const std::string& title);

  void setBoot(const Place& place, const std::string& option);

  void compact(const Place& place);

  // ---- copy (ToolCopy.cpp) ---------------------------------------------------------------------

  // The file given (or every file a wildcard name matches) of from into the drive of to, under
  // newName or its own name, with its addresses and lock; all read and checked first, then
  // written as one batch of the target, so that a failure copies nothing.
  void copy(const Place& from, const std::string& given, const Place& to,
            const std::string& newName);

  // Refuses an ADFS image among the places of a command that takes DFS discs and volumes.
  static void failIfAdfs(const std::string& command, const std::vector<Place>& places);

  // Whether two places lie on one volume, which a command then opens once.
  static bool sameVolume(const Place& a, const Place& b);

  // ---- diff (ToolDiff.cpp) ---------------------------------------------------------------------

  // What diff compares of a drive, every file's data read.
  struct DriveContents {
    std::string label;  // PLACE:DRIVE
    bool present = false;
    std::string title;
    int bootOption = 0;
    std::vector<DirEntry> files;
    std::vector<std::vector<uint8_t>> data;
  };

  static DriveContents contentsOf(volumes::Volume& volume, const Place& place, int drive);

  // The lines, left | right, where the drives differ: title, boot option, and each file whose
  // name, addresses, length, lock or bytes differ, or that one of them lacks.
  static std::vector<std::string> differences(const DriveContents& a, const DriveContents& b);

  // The drives given, or every drive of either place, side by side where they differ; the
  // command's status is 1 when they do.
  void diff(const Place& a, const Place& b);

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
  static std::vector<std::string> exportNames(const std::vector<DirEntry>& files);

  // The sidecars' style that --style gives: standard unless tubehost.
  inf::Style exportStyle();

  // Writes a file of an export and its sidecar, which names it acornName. A file that cannot
  // be written whole is said on standard error and not left behind, and the result is false.
  bool exportFile(const std::string& path, inf::Style style, const std::string& acornName,
                  const FileInfo& info, const std::vector<uint8_t>& data);

  // The folder's .opt4: the boot option, a digit and a line end.
  void writeBootOption(const std::string& dir, uint8_t option);

  // The files of the place's drive into dir, or with a pattern those it matches; both sides of
  // a two-sided image named without its side, into drive folders 0 and 2 of dir.
  void exportDrive(const Place& place, const std::string& dir, const std::string& pattern = {});

  // One drive into dir: its files, .opt4 with its boot option and, when it has one, .title with
  // its title, said in one line; the files not written are added to notExported.
  void exportSide(volumes::Volume& volume, const Place& place, const std::string& dir,
                  const std::string& pattern, std::vector<std::string>& notExported);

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

  // ---- ADFS images (ToolAdfs.cpp) ------------------------------------------------------------

  // Whether path names an ADFS image by its extension, .adf or .adl, letter case ignored.
  static bool namesAdfsImage(const std::string& path);

  // Checks the words after the command and the options, as run does for every command.
  using Expect = std::function<void(size_t least, size_t most, std::vector<std::string> options)>;

  // Carries out the command when the place it names (pack: either) is an ADFS image, .adf or
  // .adl by its extension: cat, get, export and the views read it, and every command that
  // would change it, or take it for a DFS image, is refused. False when it names none.
  bool adfsCommand(const Expect& expect);

  // The disc's format, sectors and free space, title and boot option, then the directory tree,
  // one line an entry.
  void adfsCat(const std::string& image, const adfs::Disc& disc);

  // The file PATH ($.GAMES.ELITE) of the image into the host file, as get writes one.
  void adfsGet(const std::string& image, const std::string& path, const std::string& hostFile);

  // The tree into dir: a folder for each directory, each file with its .inf sidecar, and .opt4.
  void adfsExport(const std::string& image, const std::string& dir);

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

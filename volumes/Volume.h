// A volume as the BBC sees it: drives 0 to 7 of Acorn files, each file with its data and its
// load, exec and attributes, a boot option per drive, and a disc title and cycle number per
// drive. Two kinds serve it: a directory of drive directories on the host (DirectoryVolume) and
// a DFS disc image held in memory (ImageVolume); which one is decided once, when the volume is
// opened, and nothing above this interface asks which kind it has.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/HostTypes.h"
#include "host/FileHolds.h"

namespace oxbel::volumes {

// One file of a volume, as a volume resolved it from a drive and an Acorn name.
struct VolumeFile {
  int drive = 0;          // as the client named it, 0 to 7 (higher drives are served as 0)
  std::string acornName;  // 'D.NAME', spelt as the volume holds it when it holds the file
  std::string hostPath;   // the host file that holds it; empty for a file of an image
  // What tells this file from every other of every volume served: two spellings that reach one
  // file (a linked volume, a drive served from another drive's directory, another letter case)
  // have one identity. It keys the register of the files open on channels.
  std::string identity;
  // For a file of an image that list gave: where its entry starts, which tells it from another
  // entry of its name on a damaged disc. Empty otherwise: the name decides.
  std::optional<uint32_t> startSector;
};

// What a volume can do, as it declares it, so that its callers go by what it can do and never by
// which kind it is.
struct VolumeCapabilities {
  // Its drives are the ones it was made with (drives() gives them, one for each side of a disc)
  // and a drive it lacks holds nothing and takes no change. Otherwise drives can be added, and a
  // drive without a place of its own is served from drive 0's or drive 2's.
  bool fixedDrives = false;
  // Its room is the sectors of each drive (sectorCount), and a file fits only where a gap
  // between the files holds it: whether a set of files fits shows only by storing them. Its
  // files have start sectors. Otherwise files take the host's room, which can be counted first.
  bool sectorLimited = false;
  // compact closes the gaps between its files.
  bool compacts = false;
  // Its names are a DFS catalogue's own: a name DFS cannot hold (dfs::Disc::isDiscName) is
  // refused. Otherwise each name is translated to a host name (see canHold).
  bool catalogueNames = false;
  // Every drive has a title and a cycle number that the volume stores (keepsTitles is always
  // true). Otherwise it stores them once one is set or an image's are unpacked into it.
  bool titlesAlways = false;
  // Each drive has a boot option of its own. Otherwise the drives of one side share one.
  bool bootOptionPerDrive = false;
};

// How a volume tells the operator and whoever serves it about what happens beneath it.
class VolumeEvents {
 public:
  virtual ~VolumeEvents() = default;
  // A problem, and a message, each one console line.
  virtual void problem(const std::string& text) = 0;
  virtual void message(const std::string& text) = 0;
  // The volume's image was changed by another program and read again: what channels hold of it
  // may be of the old image.
  virtual void changedElsewhere(const std::string& imagePath) { (void)imagePath; }
};

// Every operation on a file takes a VolumeFile from locate. No operation throws, none sends
// anything to the client, and none reports through errno: a failure's reason travels in the
// HostResult it returns (a refusal carries the error reply a DFS disc gives). Every change is
// atomic: whenever the process or the machine stops, the volume holds the old file or the new
// one, whole, never a half-written one. Drives above 7 are served as drive 0.
class Volume {
 public:
  virtual ~Volume() = default;

  // The volume's name, as *VOL shows it.
  virtual const std::string& name() const = 0;
  // The host file or directory the volume was opened from.
  virtual const std::string& path() const = 0;

  // ---- what the volume is and can do ----------------------------------------------------------
  virtual VolumeCapabilities capabilities() const = 0;
  // What kind of volume it is, for a person or a listing: "directory" or "image". Nothing is
  // decided by it; capabilities says what the volume can do.
  virtual std::string kind() const = 0;
  // False when no change can be made (a damaged image); every change then fails.
  virtual bool writable() const = 0;
  // Why no change can be made, one phrase (the damage, or a catalogue that is only read), or
  // empty when writable.
  virtual std::string whyReadOnly() const = 0;
  // What is wrong with the volume, in the words the server uses when it mounts it (a catalogue
  // the image is too short to hold, a bad sector count, files overlapping or outside the disc or
  // the image, a name held twice), or empty. A volume that is damaged is not writable.
  virtual std::string damage() const = 0;
  // The largest file the volume holds.
  virtual uint32_t largestFile() const = 0;
  // Whether a file of that name can be made with its metadata: on a directory, the host names
  // of the file and of its sidecar both fit the host's limit; on an image always (the catalogue
  // keeps the metadata; a name DFS cannot hold is refused by the change, as DFS refuses it).
  // Never changes anything.
  virtual bool canHold(const VolumeFile& file) = 0;

  // ---- files -----------------------------------------------------------------------------------
  // Resolves the Acorn name 'D.NAME' of drive to the file it names: the file the volume holds
  // under that name ignoring letter case, or the file a new one of that name would be. False
  // when the name can name no file of the volume (it would reach outside its drive on the host);
  // file is then unspecified. Never changes anything.
  virtual bool locate(int drive, const std::string& acornName, VolumeFile& file) = 0;
  // The file of an entry that list(drive) gave, without looking it up again.
  virtual VolumeFile listedFile(int drive, const DirEntry& entry) = 0;
  // True exactly when the file exists; info then gets its length (0xFFFFFFFF for a host file too
  // long for 32 bits), load, exec and attributes (load and exec kUnknown and
  // attributes 0 for a host file without a whole sidecar). Never changes anything.
  virtual bool info(const VolumeFile& file, FileInfo& info) = 0;
  // Reads the file's metadata and its whole data of one version of it; info.length is then the
  // length of the bytes read. False when the file does not exist. read is the outcome of
  // reading the data: a file longer than max fails with EFBIG without being read, info.length
  // giving its length. Never changes anything.
  virtual bool read(const VolumeFile& file, FileInfo& info, std::vector<uint8_t>& data,
                    HostResult& read, uint32_t max = kMaxFileSize) = 0;
  // Replaces the file, or makes it, with length bytes (from data, or zeros when data is null,
  // or the stream source to its end when that is not null) and info's load, exec and
  // attributes, in one change. On failure nothing has changed, or (infoFailed) the data was
  // written and the metadata was not, after which the old data has been put back, or a file
  // this call made has been removed again: no file is left with new data under old metadata.
  virtual HostResult replace(const VolumeFile& file, const FileInfo& info, const uint8_t* data,
                             uint32_t length, std::FILE* source, bool& infoFailed) = 0;
  // Replaces the file's data and keeps its metadata; a file this makes has none yet (the host's
  // unknown addresses on a directory, 0 on an image). On failure nothing has changed.
  virtual HostResult write(const VolumeFile& file, const uint8_t* data, uint32_t length) = 0;
  // Stores the file's load, exec and attributes (its length is ignored). On failure nothing has
  // changed. Never touches the data, and does not check that the file exists on a directory.
  virtual HostResult setAttributes(const VolumeFile& file, const FileInfo& info) = 0;
  // Removes the file with its metadata. On failure nothing has changed, or (on a directory) the
  // file is gone and its sidecar remains.
  virtual HostResult remove(const VolumeFile& file) = 0;
  // Renames the file with its metadata, to another drive too; a target that exists is replaced
  // (callers that must not overwrite check first). On failure nothing has changed.
  virtual HostResult rename(const VolumeFile& from, const VolumeFile& to) = 0;
  // Holds the file, its data and its metadata, against the servers of the other links until
  // the hold goes: for reading, shared with other readers; for changing, alone. The operations
  // above hold the file themselves; a caller holds it across several of them. Empty where no
  // hold is needed (a file of an image changes in one rewrite). Nothing is to be sent on the
  // link while a hold lasts.
  virtual HostFileHold hold(const VolumeFile& file, FileHold kind) = 0;
  // How a console line names the file: its host path, or the image and its Acorn name
  // ("volumes/IRQ.ssd, :0.$.NOTES"). Only names that exist on the host.
  virtual std::string describe(const VolumeFile& file) const = 0;

  // ---- drives ---------------------------------------------------------------------------------
  // The drives the volume holds as its own, ascending: a directory's drive directories (0 and 2
  // at least), an image's first drive of each side (0, and 2 on a second side). Never changes
  // anything.
  virtual std::vector<int> drives() const = 0;
  // The host directory that holds drive's files as host files, or empty for a volume whose files
  // are no host files (an image, listed from memory).
  virtual std::string drivePath(int drive) const = 0;
  // The sectors of drive's side: an image's catalogue gives them; a directory volume is measured
  // against a side of 80 tracks, which packing it would fill.
  virtual uint32_t sectorCount(int drive) const = 0;
  // Whether drive has a catalogue to list: false for a side of an image too short to hold one,
  // which cannot be read as DFS at all (list gives nothing for it).
  virtual bool holdsCatalogue(int drive) const = 0;
  // The files of drive, sorted by Acorn name in byte order, each with its information and its
  // host name (empty on an image); none for a drive that cannot be read. Never changes anything.
  virtual std::vector<DirEntry> list(int drive) = 0;
  // The files of drive as list gives them, each with its whole data (data[i] of entries[i]) of
  // the version its information is of, for work on a whole drive. read is the outcome: a file
  // that cannot be read, or is longer than max (EFBIG), fails it, and the files are then
  // unspecified. By default each file listed is read; a volume may read them in one pass.
  virtual std::vector<DirEntry> readDrive(int drive, std::vector<std::vector<uint8_t>>& data,
                                          HostResult& read, uint32_t max = kMaxFileSize);
  // The boot option (0 to 3) of drive.
  virtual uint8_t bootOption(int drive) = 0;
  // Sets the boot option of drive (option & 3); on failure it stays as it was, and the operator
  // has been told why.
  virtual HostResult setBootOption(int drive, uint8_t option) = 0;
  // The disc title of drive (up to 12 printable characters; empty when there is none) and its
  // cycle number (the catalogue's byte, BCD on a disc; 0 when there is none).
  virtual std::string title(int drive) = 0;
  virtual uint8_t cycle(int drive) = 0;
  // Sets the title of drive: at most 12 printable ASCII characters, else EINVAL and nothing
  // changes. On an image, as a disc's every change, this moves the cycle number on.
  virtual HostResult setTitle(int drive, const std::string& title) = 0;
  // Sets the cycle number of drive as it is, without moving it on.
  virtual HostResult setCycle(int drive, uint8_t cycle) = 0;
  // Whether the volume stores titles and cycle numbers: always when capabilities says
  // titlesAlways; a directory volume once it holds its Titles file (a title set, or an image's
  // unpacked into it). One that does not has none at all, rather than empty ones. Never changes
  // anything.
  virtual bool keepsTitles() = 0;
  // Moves the files of drive's side down, lowest start sector first, so that they follow one
  // another from the first sector after the catalogue; the free sectors are then one run at the
  // end. Fails with ENOTSUP, changing nothing, on a volume that does not compact (see
  // capabilities), and as any change fails otherwise.
  virtual HostResult compact(int drive) = 0;

  // The translation scheme of the volume's host names (see Translation.h); kVerbatim for
  // a volume whose names are no host names.
  virtual uint8_t nameScheme() const = 0;
  // Renames every file to its host name under scheme and keeps scheme for the volume. A file
  // that cannot take its new name keeps its old one and is told to the operator. Fails, changing
  // nothing, when the scheme cannot be stored (EIO on a volume without host names); the
  // operator has been told why.
  virtual HostResult setNameScheme(uint8_t scheme) = 0;

  // ---- requests -------------------------------------------------------------------------------
  // Brings the volume up to date before a request uses it: an image changed by another program
  // or link is read again. Fails with kNotRegularFile while the image is unavailable.
  virtual HostResult refresh() = 0;
  // Ends a request's changes: on an image, the next change moves the cycle numbers on again.
  virtual void endRequest() = 0;
  // Removes what changes that were interrupted left behind (a directory volume's temporaries;
  // the old files are whole). For the one who mounts the volume to serve it; opening a volume
  // only to look at it leaves them.
  virtual void tidy() = 0;
  // While deferred, changes are not forced to the disc one by one (each is still atomic);
  // ending the deferral forces everything written meanwhile to the disc at once. For bulk work.
  virtual void setDeferredSync(bool deferred) = 0;

  // ---- batches --------------------------------------------------------------------------------
  // Begins a batch, for making a whole command one change: what it holds back reaches the host
  // together at commitBatch, or none of it does, whenever the process stops. On an image that
  // is every change: the image is held against every other link and process that changes it
  // until the batch ends, read again first when one changed it, and changed in memory only;
  // while the batch lasts it is not read again, and a change's failure or refusal is only
  // returned, never told to the operator (whoever made the batch words it). On a directory
  // volume it is the files that replace makes, out of sight of every listing: one alone is
  // held in memory, several are staged (StagedFiles.h); its other changes are made as they
  // come. A batch begun while one is open goes on with it. Fails, beginning nothing, when the
  // image cannot be read again (kNotRegularFile when it is no regular file).
  virtual HostResult beginBatch() = 0;
  // Ends the batch and writes what it held back: an image is rewritten once, atomically, when
  // its bytes changed (a new one always), and on failure is on the host as before the batch,
  // and in memory too; a directory volume's files go in together (one alone as replace makes
  // it), or (see StagedFiles::commit) none of them. Without a batch it does nothing and succeeds.
  virtual HostResult commitBatch() = 0;
  // Ends the batch without writing: what it held back is dropped, and an image in memory is as
  // it was before the batch. Without a batch it does nothing.
  virtual void abandonBatch() = 0;
};

// The sectors that the files of a drive, as list gave them, take with the two of the catalogue.
uint32_t sectorsUsed(const std::vector<DirEntry>& files);

// The files of the drive, as list gives them, whose listing names ("$.ELITE") match the
// wildcard name pattern ("$.E*", "*.#"), as the BBC's wildcards reach them.
std::vector<DirEntry> listMatching(Volume& volume, int drive, const std::string& pattern);

// The side of a disc image that serves a drive: 0, 1, 4 and 5 side 0; 2, 3, 6 and 7 side 1.
inline int sideOfDrive(int drive) {
  return (static_cast<unsigned>(drive) <= 7 ? drive >> 1 : 0) & 1;
}

// Whether title can be a disc title: at most 12 bytes, each printable ASCII (32 to 126).
bool isDiscTitle(const std::string& title);

}  // namespace oxbel::volumes

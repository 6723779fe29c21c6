// A DFS disc image served as a volume: the disc held in memory, read from its host file and
// written back whole, atomically, on every change, in step with the other links and the other
// processes (another server, the volume tool) that change it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/HostTypes.h"
#include "dfs/Disc.h"
#include "volumes/Volume.h"

namespace oxbel::volumes {

// What the links share of one disc image served as a volume. Each link's volume holds a copy of
// the image and rewrites the whole image for every change, so a change is made holding mutex
// from bringing the copy up to date to recording the image written; a copy is read again
// whenever version has moved on since its volume last read or wrote the image. The host's stamp
// cannot always tell two versions apart (a rewrite within one tick of the file times, of the
// same size, may reuse the inode of the version before last); version always can.
struct SharedImage {
  std::mutex mutex;
  uint64_t version = 0;  // moved on by every rewrite a volume here makes
  FileStamp stamp;       // of the host file as the last such rewrite left it
  // Set while the image's file is something other than a regular file, which nothing reads or
  // writes: the stamp it had when a volume found it so and told the operator.
  bool unavailable = false;
  FileStamp unavailableStamp;
};

// The shared state of every image volume mounted so far, by the image's host path.
class SharedImages {
 public:
  // The state of the image at path, made when first asked for; it lasts as long as this.
  SharedImage& of(const std::string& path);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<SharedImage>> images_;
};

// How an image volume reaches its host file and the operator. The image file is read and
// written only through it.
class ImageHost {
 public:
  virtual ~ImageHost() = default;
  // As the host files' stamp, readWhole (at most max bytes, EFBIG past them) and replace.
  virtual bool imageStamp(const std::string& path, FileStamp& stamp) = 0;
  virtual HostResult readImage(const std::string& path, std::vector<uint8_t>& bytes,
                               uint32_t max) = 0;
  virtual HostResult writeImage(const std::string& path, const std::vector<uint8_t>& bytes) = 0;
  // Holds the image against every other process and link that changes it, from reading it to
  // writing it back; the hold survives the rewrite, which replaces the image's file.
  virtual HostFileHold holdImage(const std::string& path) {
    (void)path;
    return {};
  }
  // A problem for the operator, and a message, each one line.
  virtual void imageProblem(const std::string& text) = 0;
  virtual void imageMessage(const std::string& text) = 0;
  // The image was read again after another program changed it.
  virtual void imageChangedElsewhere(const std::string& path) = 0;
  // As the host files' deferred sync, for the rewrites of the image.
  virtual void imageDeferSync(bool deferred) { (void)deferred; }
  // Why the image takes no change, as it was last read, whatever its bytes (a disc locked in
  // the file that holds it), or empty.
  virtual std::string imageReadOnly() const { return {}; }
};

// Drives 0, 1, 4 and 5 are served by side 0, drives 2, 3, 6 and 7 by side 1. A drive of a side
// that the image does not have holds nothing and takes no change (EIO). Acorn names are 'D.NAME',
// matched ignoring ASCII letter case, and are the disc's own names (no translation). Every
// operation of Volume first brings the image up to date (refresh). No operation throws.
class ImageVolume : public Volume {
 public:
  // The largest image: two sides of 80 tracks.
  static constexpr uint32_t kMaxImageSize = 2 * dfs::kSingleSidedMax;

  // The volume name of an image file name (NAME.ssd or NAME.dsd, letter case ignored), or empty
  // when it is none.
  static std::string volumeNameOf(const std::string& fileName, bool& doubleSided);

  // Reads the image at path; null when it cannot be read (the operator is told why, unless
  // path is gone). A damaged image is served read-only (see reportDamage). host and shared
  // must outlive the volume.
  static std::shared_ptr<ImageVolume> mount(const std::string& path, bool doubleSided,
                                            SharedImage& shared, ImageHost& host);
  // The same, for a volume that owns its host (which then lasts as long as the volume) and has
  // the name name.
  static std::shared_ptr<ImageVolume> mount(const std::string& path, const std::string& name,
                                            bool doubleSided, SharedImage& shared,
                                            std::shared_ptr<ImageHost> host);
  // Reads the image at path as mount does, telling the operator nothing: null when it cannot be
  // read, failed then saying why (kNotRegularFile for no regular file, EFBIG for one longer than
  // two sides, the system's reason otherwise).
  static std::shared_ptr<ImageVolume> read(const std::string& path, const std::string& name,
                                           bool doubleSided, SharedImage& shared,
                                           std::shared_ptr<ImageHost> host, HostResult& failed);
  // A new blank image of tracks tracks a side, to be made at path: it is held in memory only
  // until the first change or batch writes it.
  static std::shared_ptr<ImageVolume> blank(const std::string& path, const std::string& name,
                                            bool doubleSided, uint32_t tracks, SharedImage& shared,
                                            std::shared_ptr<ImageHost> host);

  // ---- Volume ------------------------------------------------------------------------------
  const std::string& name() const override { return name_; }
  const std::string& path() const override { return path_; }
  VolumeCapabilities capabilities() const override;
  std::string kind() const override { return "image"; }
  bool writable() const override {
    return disc_.readOnly().empty() && host_->imageReadOnly().empty();
  }
  std::string whyReadOnly() const override;
  std::string damage() const override { return disc_.damage(); }
  // The disc's length field has 18 bits.
  uint32_t largestFile() const override { return 0x3FFFF; }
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
  std::string describe(const VolumeFile& file) const override;
  std::vector<DirEntry> list(int drive) override;
  std::string title(int drive) override;
  uint8_t cycle(int drive) override;
  HostResult setTitle(int drive, const std::string& title) override;
  HostResult setCycle(int drive, uint8_t cycle) override;
  bool keepsTitles() override { return true; }
  HostResult compact(int drive) override;
  std::vector<int> drives() const override;
  std::string drivePath(int drive) const override {
    (void)drive;
    return {};
  }
  uint32_t sectorCount(int drive) const override;
  bool holdsCatalogue(int drive) const override;
  uint8_t nameScheme() const override;
  HostResult setNameScheme(uint8_t scheme) override;

  const dfs::Disc& disc() const { return disc_; }
  static int sideOfDrive(int drive) { return volumes::sideOfDrive(drive); }
  bool hasDrive(int drive) const { return sideOfDrive(drive) < disc_.sides(); }

  // Brings the image up to date before a request reads it: reads it again when another program
  // or another link changed it. Fails with kNotRegularFile only while the image is unavailable;
  // the catalogue is then still answered from the image as last read, but no file's data.
  HostResult refresh() override;

  // The file's load, exec, length and lock bit; false when the drive holds no such file.
  bool info(int drive, const std::string& acornName, FileInfo& info) const;
  // The file's data, one version, handed out from the image in memory.
  HostResult read(int drive, const std::string& acornName, std::vector<uint8_t>& data) const;
  // The files of the drive in catalogue order; empty for a drive the image does not have.
  std::vector<DirEntry> catalogueOf(int drive) const;
  // The name as the catalogue spells it, when it holds the file.
  bool storedName(int drive, const std::string& acornName, std::string& stored) const;
  // The boot option of the drive's side, or 0 for a side the image does not have.
  uint8_t bootOption(int drive) override;

  // The changes. Each is made to the image in memory and written to the host in one rewrite,
  // or not at all: refused (Disc full, Cat full, Bad filename as the disc refuses), on a damaged
  // image (EIO, told to the operator), or when the image cannot be written (told to the
  // operator); the image in memory is then as it was. A change that leaves the bytes as they
  // were writes nothing.
  // Replaces the file's data, or makes a new file; with info also its load, exec and lock bit.
  HostResult replace(int drive, const std::string& acornName, const uint8_t* data, uint32_t length,
                     const FileInfo* info = nullptr);
  HostResult remove(int drive, const std::string& acornName);
  HostResult rename(int oldDrive, const std::string& oldName, int newDrive,
                    const std::string& newName);
  HostResult setInfo(int drive, const std::string& acornName, const FileInfo& info);
  HostResult setBootOption(int drive, uint8_t option) override;

  // Tells the operator what keeps the image from being written (damage, or a catalogue that is
  // only read), when something does.
  void reportDamage();

  // Ends a request's changes: the next change moves the cycle numbers on again.
  void endRequest() override;
  void tidy() override {}
  void setDeferredSync(bool deferred) override { host_->imageDeferSync(deferred); }
  HostResult beginBatch() override;
  HostResult commitBatch() override;
  void abandonBatch() override;

  ImageVolume(std::string path, dfs::Disc disc, FileStamp stamp, SharedImage& shared,
              ImageHost& host);

 private:
  // The catalogue entry of acornName on the side that serves drive, or -1 (also for a drive
  // the image has no side for).
  int indexOf(int drive, const std::string& acornName) const;
  // refresh with the shared state held; with verify the image is read and compared whatever its
  // stamp says, as a change does holding the image.
  // With quiet the operator is told nothing, as a batch tells nothing.
  HostResult refreshHeld(bool verify = false, bool quiet = false);
  // Applies change (returning 0 or an errno value as the disc's changes do) as the changes
  // above describe.
  template <class Change>
  HostResult change(Change change);
  // The entry of the file: the very one list gave, or else the one of its name; -1 when none.
  int indexOf(const VolumeFile& file) const;
  // Ends the batch: keeps or rolls back its changes and lets the image go.
  void endBatch(bool keep);

  std::string path_;
  std::string name_;
  std::shared_ptr<ImageHost> ownedHost_;
  dfs::Disc disc_;
  FileStamp stamp_;
  SharedImage* shared_;
  uint64_t version_;
  ImageHost* host_;
  bool fresh_ = false;  // made here, and not yet written
  // While a batch lasts: the image held against the other links and processes.
  bool batch_ = false;
  std::unique_lock<std::mutex> batchLock_;
  HostFileHold batchHold_;
};

}  // namespace oxbel::volumes

/*
 * Gives the tool's commands one interface over two stores: a directory volume, whose calls go on
 * to a shared volumes::DirectoryVolume, and a disc image kept in memory as a dfs::Disc. Failures
 * travel as text: reasonOf words host results, discProblem words the errno values of the disc
 * model, and an empty string is success. Directory changes reach the host at once, unless
 * writeTogether was called, when written files wait in staged_ for save(). Image changes alter
 * disc_ alone until save() rewrites the file, and each changing method first calls takeForChange
 * and then damagedRefusal. The factory functions at the end choose the class and prepare what it
 * works on.
 */
#include "tool/ToolVolume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/AsciiCase.h"
#include "dfs/DfsImage.h"
#include "host/FileHolds.h"
#include "host/FileLocks.h"
#include "tool/Output.h"
#include "volumes/StagedFiles.h"
#include "volumes/Translation.h"

namespace oxbel::volume {

bool ToolVolume::hasDrive(int drive) const {
  const std::vector<int> all = drives();
  return std::find(all.begin(), all.end(), drive) != all.end();
}

namespace {

// The casts matter where char is signed: without them a byte such as 0x80 would compare as
// negative and sort before the letters. A name that is a prefix of another comes first.
bool lessAsBytes(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}

// Accepts codes 32 to 126, so control characters, 127 and every byte from 128 up are refused,
// whether char is signed or not. An empty title passes.
bool isPrintableTitle(const std::string& title) {
  return std::all_of(title.begin(), title.end(), [](char c) { return c >= 32 && c <= 126; });
}

// Shared by both kinds of volume, so that a title refused on one is refused on the other. The
// length is counted in bytes, and an empty title is allowed.
std::string titleProblem(const std::string& title) {
  if (title.size() > dfs::kTitleLength) return "a title holds 12 characters at most";
  if (!isPrintableTitle(title)) return "a title holds printable characters only";
  return {};
}

// ---- a directory volume ----------------------------------------------------------------------

std::string reasonOf(const HostResult& result) {
  // These two codes get wording that names the cause for the user; other codes keep the host's own
  // reason. Callers here pass only results that have failed, since success is reported as an empty
  // string.
  if (result.code() == kNotRegularFile) return "not a plain file";
  if (result.code() == EFBIG)
    return "larger than the " + std::to_string(kMaxFileSize) + " bytes a file can hold";
  return result.reason();
}

// Adapts the server's volume of the same name, which is why that one is always written with its
// namespace. While staged_ is null, writes go straight to v_; once it is set, write() hands files
// to it instead.
class DirectoryVolume : public ToolVolume {
 public:
  explicit DirectoryVolume(std::shared_ptr<volumes::DirectoryVolume> volume)
      : v_(std::move(volume)) {}

  bool isImage() const override { return false; }

  std::vector<int> drives() const override {
    // Counting upwards gives the ascending order the interface promises: directories for drives 5,
    // 0 and 2 give {0, 2, 5}. The directories are looked up afresh on each call.
    std::vector<int> all;
    for (int drive = 0; drive < 8; ++drive)
      if (v_->hasDriveDirectory(drive)) all.push_back(drive);
    return all;
  }

  uint32_t sectorCount(int) const override { return dfs::kSectorsPerSide; }

  std::vector<ToolFile> list(int drive) override {
    std::vector<ToolFile> files;
    for (const DirEntry& entry : v_->list(drive))
      files.push_back({entry.acornName, entry.info, std::nullopt, entry.hostName});
    return files;
  }

  bool find(int drive, const std::string& acornName, ToolFile& file) override {
    volumes::VolumeFile located;
    FileInfo info;
    // locate only works out which host file the name stands for; it is info that tells whether the
    // file is there.
    if (!v_->locate(drive, acornName, located) || !v_->info(located, info)) return false;
    struct stat st;
    // A directory on the host may bear a name that fits an Acorn file, and must not be reported as
    // one. A stat that fails rejects nothing here, as info has already found the entry.
    if (stat(located.hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    // The name as the host file gives it, in the letter case the volume holds.
    const std::string hostName = std::filesystem::path(located.hostPath).filename().string();
    file = ToolFile{volumes::hostToAcorn(v_->nameScheme(), hostName), info, std::nullopt, hostName};
    return true;
  }

  std::string read(int drive, const std::string& acornName, std::vector<uint8_t>& data) override {
    volumes::VolumeFile located;
    if (!v_->locate(drive, acornName, located)) return "the volume has no host name for it";
    FileInfo info;
    // Two outcomes are kept apart: the bool says whether the file was found, and this result says
    // whether reading it worked.
    HostResult read;
    if (!v_->read(located, info, data, read)) return "not found";
    return read ? std::string() : reasonOf(read);
  }

  // Starts from the host name that list() recorded instead of looking the Acorn name up again.
  // With host files 'Foo' and 'FOO' side by side, a lookup by name could give the other one's
  // data.
  std::string readListed(int drive, const ToolFile& file, std::vector<uint8_t>& data) override {
    FileInfo info;
    HostResult read;
    if (!v_->read(v_->listedFile(drive, DirEntry{file.hostName, file.info, file.acornName}), info,
                  data, read))
      return "not found";
    return read ? std::string() : reasonOf(read);
  }

  // Two separate tests: the name must translate to a host name, and the host must then be able to
  // hold a file so named. write() runs this itself, so callers may ask early without having to.
  std::string nameProblem(int drive, const std::string& acornName) override {
    volumes::VolumeFile located;
    if (!v_->locate(drive, acornName, located)) return "the volume has no host name for it";
    if (!v_->canHold(located)) return "the host cannot hold a file of that name";
    return {};
  }

  std::string write(int drive, const std::string& acornName, const std::vector<uint8_t>& data,
                    const FileInfo& info) override {
    if (std::string problem = nameProblem(drive, acornName); !problem.empty()) return problem;
    volumes::VolumeFile located;
    // The result can be ignored because nameProblem has just located the same name with success.
    v_->locate(drive, acornName, located);
    // The staged path leaves the volume's own files as they are until save() commits, so a file
    // staged here is not yet a change that v_ has made.
    if (staged_) {
      HostResult stagedFile = staged_->stage(located, info, data);
      return stagedFile ? std::string() : reasonOf(stagedFile);
    }
    bool infoFailed = false;
    HostResult written = v_->replace(located, info, data.data(), static_cast<uint32_t>(data.size()),
                                     nullptr, infoFailed);
    // The data and the metadata can fail separately; infoFailed tells which, so that the message
    // does not blame the data for a metadata error.
    if (!written) return (infoFailed ? "its metadata: " : "") + reasonOf(written);
    return {};
  }

  std::string remove(int drive, const std::string& acornName) override {
    volumes::VolumeFile located;
    FileInfo info;
    // info serves here as the test that the file exists; its contents are not used.
    if (!v_->locate(drive, acornName, located) || !v_->info(located, info)) return "not found";
    HostResult removed = v_->remove(located);
    return removed ? std::string() : reasonOf(removed);
  }

  std::string rename(int drive, const std::string& oldName, const std::string& newName) override {
    volumes::VolumeFile from;
    FileInfo info;
    if (!v_->locate(drive, oldName, from) || !v_->info(from, info)) return "not found";
    volumes::VolumeFile to;
    if (!v_->locate(drive, newName, to)) return "the volume has no host name for '" + newName + "'";
    FileInfo taken;
    // Another letter case of the same name is the same file, renamed in place.
    if (v_->info(to, taken) && to.identity != from.identity) return "'" + to.acornName + "' exists";
    if (!v_->canHold(to)) return "the host cannot hold a file named '" + newName + "'";
    HostResult renamed = v_->rename(from, to);
    return renamed ? std::string() : reasonOf(renamed);
  }

  std::string setInfo(int drive, const std::string& acornName, const FileInfo& info) override {
    volumes::VolumeFile located;
    FileInfo old;
    // The old metadata is read just to prove that the file exists, so a missing file is answered
    // with 'not found' before any attribute is set.
    if (!v_->locate(drive, acornName, located) || !v_->info(located, old)) return "not found";
    HostResult set = v_->setAttributes(located, info);
    return set ? std::string() : reasonOf(set);
  }

  // The mask keeps the option within 0 to 3, the four that DFS has, whatever number the volume
  // gives: 6 would come back as 2. setBootOption masks in the same way.
  uint8_t bootOption(int drive) override { return v_->bootOption(drive) & 3; }

  std::string setBootOption(int drive, uint8_t option) override {
    HostResult set = v_->setBootOption(drive, option & 3);
    return set ? std::string() : reasonOf(set);
  }

  // A volume never unpacked from an image nor given a title has no Titles file: it keeps no
  // titles at all. One that has the file keeps each drive's, an empty one too.
  std::optional<DriveTitle> title(int drive) override {
    std::string actual;
    if (!v_->files().matchName(v_->path(), "Titles", actual) &&
        !std::filesystem::exists(v_->path() + "/Titles"))
      return std::nullopt;
    return DriveTitle{v_->title(drive), v_->cycle(drive)};
  }

  std::string setTitle(int drive, const DriveTitle& title) override {
    if (std::string problem = titleProblem(title.title); !problem.empty()) return problem;
    HostResult set = v_->setTitle(drive, title.title);
    // The cycle number is written after the title has gone in, and set then carries whichever
    // result came last, so either failure is reported.
    if (set) set = v_->setCycle(drive, title.cycle);
    return set ? std::string() : reasonOf(set);
  }

  std::string compact(int) override {
    return "a directory volume keeps each file apart and has no gaps to close";
  }

  std::string save() override {
    // Without staging there is nothing left to do, since each change was written when it was made.
    if (!staged_) return {};
    HostResult committed = staged_->commit();
    // Staging ends here whether or not the commit worked. Later writes go directly to the volume
    // until writeTogether is called again.
    staged_.reset();
    return committed ? std::string() : reasonOf(committed);
  }
  void setDeferredSync(bool deferred) override { v_->setDeferredSync(deferred); }
  void writeTogether() override {
    // A second call keeps the existing stage; replacing it would drop the files already waiting in
    // it.
    if (!staged_) staged_ = std::make_unique<volumes::StagedFiles>(*v_);
  }

 private:
  std::shared_ptr<volumes::DirectoryVolume> v_;
  std::unique_ptr<volumes::StagedFiles> staged_;
};

// ---- a disc image, held whole in memory and written back once ---------------------------------

// What the disc's refusals mean, in the words DFS answers them with.
std::string discProblem(int error) {
  switch (error) {
    case 0:
      return {};
    case EINVAL:
      return "Bad filename: DFS holds a directory character, a dot and 1 to 7 characters "
             "other than '.', '#', '*' and spaces";
    case EMLINK:
      return "Cat full: a side holds 31 files";
    case ENOSPC:
      return "Disc full";
    case ENOENT:
      return "not found";
    case EEXIST:
      return "the new name exists";
    default:
      return std::strerror(error);
  }
}

// Reads the image file at path whole: through a link to it, never from a FIFO or a device.
// False, with the reason in problem, when it cannot be read.
bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& problem) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The type is then
  // checked with fstat on the descriptor, so the thing checked is the thing that was opened, even
  // if the path is replaced in between.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    problem = "not a plain file";
    return false;
  }
  const off_t largest = off_t{2} * dfs::kSingleSidedMax;
  // Checked before the buffer is allocated, so a huge file named by mistake costs no memory.
  if (st.st_size > largest) {
    close(fd);
    problem = "longer than the " + std::to_string(largest) +
              " bytes of two sides of 80 tracks; not a DFS image";
    return false;
  }
  bytes.assign(static_cast<size_t>(st.st_size), 0);
  size_t got = 0;
  // read may return fewer bytes than asked for, so the loop goes on from got. A call interrupted
  // by a signal is tried again.
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before close, which may itself change errno.
      problem = std::strerror(errno);
      close(fd);
      return false;
    }
    // The file became shorter after fstat measured it. The resize below then drops the zero bytes
    // that were never filled.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return true;
}

// Works on disc_ in memory and touches the file in two places after loading: takeForChange, which
// may read it again, and save(), which writes it. disc_.begin() is called whenever disc_ is new or
// has just been saved, and save() asks disc_.changed() what has happened since.
class ImageVolume : public ToolVolume {
 public:
  ImageVolume(std::string path, dfs::Disc disc, bool fresh)
      : path_(std::move(path)), disc_(std::move(disc)), fresh_(fresh) {
    disc_.begin();
  }

  bool isImage() const override { return true; }

  std::vector<int> drives() const override {
    // DFS numbers the two sides of one disc as drives 0 and 2. Other methods turn the drive back
    // into a side with sideOfDrive before they ask the disc.
    return disc_.doubleSided() ? std::vector<int>{0, 2} : std::vector<int>{0};
  }

  uint32_t sectorCount(int drive) const override {
    return disc_.catalogue(volumes::sideOfDrive(drive)).sectorCount;
  }
  std::string damage() const override { return disc_.damage(); }
  bool holdsCatalogue(int drive) const override {
    return disc_.holdsCatalogue(volumes::sideOfDrive(drive));
  }

  std::vector<ToolFile> list(int drive) override {
    std::vector<ToolFile> files;
    for (const dfs::CatalogueFile& file : disc_.catalogue(volumes::sideOfDrive(drive)).files)
      files.push_back({file.acornName, file.info, file.startSector, {}});
    // The catalogue's order is not that of the names, so it is sorted here. A stable sort leaves
    // two entries of the same name in their catalogue order, which keeps the listing of a damaged
    // disc the same each time.
    std::stable_sort(files.begin(), files.end(), [](const ToolFile& a, const ToolFile& b) {
      return lessAsBytes(a.acornName, b.acornName);
    });
    return files;
  }

  bool find(int drive, const std::string& acornName, ToolFile& file) override {
    const int index = disc_.find(volumes::sideOfDrive(drive), acornName);
    if (index < 0) return false;
    const dfs::CatalogueFile& entry =
        disc_.catalogue(volumes::sideOfDrive(drive)).files[static_cast<size_t>(index)];
    file = ToolFile{entry.acornName, entry.info, entry.startSector, {}};
    return true;
  }

  std::string read(int drive, const std::string& acornName, std::vector<uint8_t>& data) override {
    const int index = disc_.find(volumes::sideOfDrive(drive), acornName);
    if (index < 0) return "not found";
    data = disc_.read(volumes::sideOfDrive(drive), index);
    return {};
  }

  std::string readListed(int drive, const ToolFile& file, std::vector<uint8_t>& data) override {
    const std::vector<dfs::CatalogueFile>& files =
        disc_.catalogue(volumes::sideOfDrive(drive)).files;
    for (size_t k = 0; k < files.size(); ++k)
      if (files[k].acornName == file.acornName && files[k].startSector == file.startSector &&
          files[k].info.length == file.info.length) {
        data = disc_.read(volumes::sideOfDrive(drive), static_cast<int>(k));
        return {};
      }
    return "not found";
  }

  std::string nameProblem(int, const std::string& acornName) override {
    return dfs::Disc::isDiscName(acornName) ? std::string() : discProblem(EINVAL);
  }

  std::string write(int drive, const std::string& acornName, const std::vector<uint8_t>& data,
                    const FileInfo& info) override {
    // Taking the image comes before the damage check because it may load newer bytes into disc_,
    // and the check must judge those. The other changing methods keep the same order.
    if (std::string problem = takeForChange(); !problem.empty()) return problem;
    if (std::string damaged = damagedRefusal(); !damaged.empty()) return damaged;
    const int side = volumes::sideOfDrive(drive);
    const int error =
        disc_.replace(side, acornName, data.data(), static_cast<uint32_t>(data.size()), &info);
    if (error == ENOSPC) {
      // Rounds up to whole sectors: with DFS's 256 bytes to a sector, 600 bytes need (600 + 255) /
      // 256 = 3, and an empty file needs none.
      const uint32_t needed =
          (static_cast<uint32_t>(data.size()) + dfs::kSectorSize - 1) / dfs::kSectorSize;
      const uint32_t free = disc_.catalogue(side).sectorCount - disc_.sectorsUsed(side);
      return "Disc full: it needs " + std::to_string(needed) + " sectors, and " +
             (free >= needed ? "the " + std::to_string(free) +
                                   " sectors free lie in gaps too small (compact closes them)"
                             : "the side has " + std::to_string(free) + " free");
    }
    return discProblem(error);
  }

  std::string remove(int drive, const std::string& acornName) override {
    if (std::string problem = takeForChange(); !problem.empty()) return problem;
    if (std::string damaged = damagedRefusal(); !damaged.empty()) return damaged;
    return discProblem(disc_.remove(volumes::sideOfDrive(drive), acornName));
  }

  std::string rename(int drive, const std::string& oldName, const std::string& newName) override {
    if (std::string problem = takeForChange(); !problem.empty()) return problem;
    if (std::string damaged = damagedRefusal(); !damaged.empty()) return damaged;
    return discProblem(
        disc_.rename(volumes::sideOfDrive(drive), oldName, volumes::sideOfDrive(drive), newName));
  }

  std::string setInfo(int drive, const std::string& acornName, const FileInfo& info) override {
    if (std::string problem = takeForChange(); !problem.empty()) return problem;
    if (std::string damaged = damagedRefusal(); !damaged.empty()) return damaged;
    return discProblem(disc_.setInfo(volumes::sideOfDrive(drive), acornName, info));
  }

  uint8_t bootOption(int drive) override {
    return disc_.catalogue(volumes::sideOfDrive(drive)).bootOption;
  }

  std::string setBootOption(int drive, uint8_t option) override {
    if (std::string problem = takeForChange(); !problem.empty()) return problem;
    if (std::string damaged = damagedRefusal(); !damaged.empty()) return damaged;
    return discProblem(disc_.setBootOption(volumes::sideOfDrive(drive), option));
  }

  std::optional<DriveTitle> title(int drive) override {
    const dfs::Catalogue& catalogue = disc_.catalogue(volumes::sideOfDrive(drive));
    return DriveTitle{catalogue.title, catalogue.cycle};
  }

  std::string setTitle(int drive, const DriveTitle& title) override {
    // The title is checked first, so a bad one is refused without locking or reading the image.
    if (std::string problem = titleProblem(title.title); !problem.empty()) return problem;
    if (std::string problem = takeForChange(); !problem.empty()) return problem;
    if (std::string damaged = damagedRefusal(); !damaged.empty()) return damaged;
    // title.cycle is not passed on, as the image's own numbering applies.
    return discProblem(disc_.setTitle(volumes::sideOfDrive(drive), title.title));
  }

  std::string compact(int drive) override {
    if (std::string problem = takeForChange(); !problem.empty()) return problem;
    if (std::string damaged = damagedRefusal(); !damaged.empty()) return damaged;
    return discProblem(disc_.compact(volumes::sideOfDrive(drive)));
  }

  std::string save() override {
    // A new image may reach this point without any change having taken the lock, so it is taken
    // before the file is written. The result can be dropped: for a fresh image takeForChange
    // returns no problem on any path.
    if (fresh_) (void)takeForChange();
    // A fresh image is written even if nothing was put on it, since otherwise the blank disc would
    // never exist as a file.
    if (!fresh_ && !disc_.changed()) return {};
    if (int error = output::write(path_, disc_.bytes()); error != 0) return std::strerror(error);
    // Reached only after the write succeeded. On failure disc_ and fresh_ stay as they were, so
    // another save() would try to write the same bytes.
    disc_.keep();
    disc_.begin();
    fresh_ = false;
    return {};
  }

 private:
  // Damage is reported ahead of a read-only state, so an image with both gives the damage as its
  // reason.
  std::string damagedRefusal() const {
    if (!disc_.damage().empty())
      return "the image is damaged (" + disc_.damage() + ") and is only read";
    return disc_.readOnly().empty() ? std::string() : "the image is only read: " + disc_.readOnly();
  }

  // Before the first change: holds the image against every other program that changes it (a
  // server serving it, another run of the tool) until the command ends, and reads it again when
  // another changed it since it was read, so that no change of either is lost. The file held is
  // the one written, at the end of any symbolic links.
  std::string takeForChange() {
    if (held_) return {};
    held_ = true;
    std::error_code error;
    // canonical follows links but needs the file to exist, as a new image may not; absolute then
    // gives a path without that need. With a link a.ssd to /discs/b.ssd, the lock is on b.ssd in
    // /discs.
    std::filesystem::path target = std::filesystem::canonical(path_, error);
    if (error) target = std::filesystem::absolute(path_, error);
    lock_ =
        locks_.lock(target.parent_path().string(), target.filename().string(), FileHold::kChanging);
    // There are no earlier bytes on the host to compare with, and reading would fail where the
    // file does not exist yet.
    if (fresh_) return {};
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!readImageFile(path_, bytes, problem)) return "cannot read the image again: " + problem;
    // Replacing disc_ loses nothing of this command's work, because every changing method comes
    // here before its first change. The number of sides is kept, as it was given by the caller and
    // not by the bytes.
    if (bytes != disc_.bytes()) {
      disc_ = dfs::Disc(std::move(bytes), disc_.doubleSided());
      disc_.begin();
    }
    return {};
  }

  std::string path_;
  dfs::Disc disc_;
  bool fresh_;  // made here, not yet written
  host::FileLocks locks_;
  // Declared after locks_, so it is destroyed first, while the object that issued it still exists.
  // Keeping it as a member holds the image between one change and the next.
  host::FileLock lock_;
  bool held_ = false;
};

}  // namespace

std::unique_ptr<ToolVolume> directoryVolume(std::shared_ptr<volumes::DirectoryVolume> volume) {
  // Must come before the volume is handed over, so that the first listing or read already sees the
  // recovered files. The pointer must not be null.
  volumes::recoverStagedFiles(*volume);
  return std::make_unique<DirectoryVolume>(std::move(volume));
}

std::unique_ptr<ToolVolume> imageVolume(const std::string& path, bool doubleSided,
                                        std::string& problem) {
  std::vector<uint8_t> bytes;
  if (!readImageFile(path, bytes, problem)) return nullptr;
  return std::make_unique<ImageVolume>(path, dfs::Disc(std::move(bytes), doubleSided), false);
}

// Touches no file: the blank disc lives in memory, and passing true for fresh makes save() write
// it.
std::unique_ptr<ToolVolume> newImageVolume(const std::string& path, bool doubleSided,
                                           uint32_t tracks) {
  return std::make_unique<ImageVolume>(
      path, dfs::Disc(dfs::blankImage(doubleSided, tracks), doubleSided), true);
}

}  // namespace oxbel::volume

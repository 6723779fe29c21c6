/*
 * Gives the tools one interface to two kinds of volume: a directory on the host, worked through a
 * Server, and a DFS disc image held in memory. Changes report failure as text, with an empty
 * string for success. The directory volume passes each change to the host as it is made, so its
 * save has nothing to do. The image volume changes only its copy in memory and reaches the file in
 * save, so changes not saved are lost with the object. It also asks about damage before each
 * change, while reading stays open.
 */
#include "volume/ToolVolume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/AsciiCase.h"
#include "dfs/DfsImage.h"
#include "server/Server.h"
#include "volume/Output.h"

namespace oxbel::volume {

bool ToolVolume::hasDrive(int drive) const {
  const std::vector<int> all = drives();
  return std::find(all.begin(), all.end(), drive) != all.end();
}

namespace {

// Compares as unsigned bytes because plain char may be signed, which would sort characters from
// 0x80 up before the letters.
bool lessAsBytes(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}

bool isPrintableTitle(const std::string& title) {
  // Holds whether char is signed or not: a byte from 0x80 up is either negative and fails the
  // first test, or above 126 and fails the second.
  return std::all_of(title.begin(), title.end(), [](char c) { return c >= 32 && c <= 126; });
}

// Shared by both kinds of volume, so that they refuse the same titles in the same words. An empty
// title passes.
std::string titleProblem(const std::string& title) {
  if (title.size() > dfs::kTitleLength) return "a title holds 12 characters at most";
  if (!isPrintableTitle(title)) return "a title holds printable characters only";
  return {};
}

// ---- a directory volume, through the server's own host operations ----------------------------

class DirectoryVolume : public ToolVolume {
 public:
  // Keeps only a reference, so the server must outlive the volume.
  explicit DirectoryVolume(Server& server) : s_(server) {}

  bool isImage() const override { return false; }

  std::vector<int> drives() const override {
    std::vector<int> all;
    // Bit n of the mask stands for drive n; a mask of 5 gives drives 0 and 2.
    for (int drive = 0; drive < 8; ++drive)
      if ((s_.driveMask >> drive & 1) != 0) all.push_back(drive);
    return all;
  }

  uint32_t sectorCount(int) const override { return dfs::kSectorsPerSide; }

  // The server leaves its matches in its own listing member, so they are copied out here before
  // another listing can replace them. A host file has no start sector, hence the nullopt.
  std::vector<ToolFile> list(int drive) override {
    s_.listMatching(kListFiles, s_.drivePath(drive), "*");
    std::vector<ToolFile> files;
    for (const DirEntry& entry : s_.listing)
      files.push_back({entry.acornName, entry.info, std::nullopt, entry.hostName});
    return files;
  }

  // The name given back is made from the host file's name and not copied from acornName. A
  // directory on the host counts as not found, and file is left untouched when the result is
  // false.
  bool find(int drive, const std::string& acornName, ToolFile& file) override {
    const std::string path = pathOf(drive, acornName);
    FileInfo info;
    struct stat st;
    if (path.empty() || !s_.getFileInfo(path, info) ||
        (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      return false;
    const std::string hostName = std::filesystem::path(path).filename().string();
    file = ToolFile{s_.hostToAcornName(hostName), info, std::nullopt, hostName};
    return true;
  }

  std::string read(int drive, const std::string& acornName, std::vector<uint8_t>& data) override {
    const std::string path = pathOf(drive, acornName);
    if (path.empty()) return "the volume has no host name for it";
    // The two codes tested below get wording of their own; other failures keep the server's
    // reason.
    HostResult read = s_.readWholeHostFile(path, data);
    if (read.code() == EFBIG)
      return "larger than the " + std::to_string(kMaxFileSize) + " bytes a file can hold";
    if (read.code() == kNotRegularFile) return "not a plain file";
    return read ? std::string() : read.reason();
  }

  // Checks the name without writing anything. The empty path is tested first because the metadata
  // question needs a real path.
  std::string nameProblem(int drive, const std::string& acornName) override {
    const std::string path = pathOf(drive, acornName);
    if (path.empty()) return "the volume has no host name for it";
    if (!s_.canHoldMetadata(path)) return "the host cannot hold a file of that name";
    return {};
  }

  std::string write(int drive, const std::string& acornName, const std::vector<uint8_t>& data,
                    const FileInfo& info) override {
    // Once this passes, pathOf has given a usable path, so the call below does not test it again.
    if (std::string problem = nameProblem(drive, acornName); !problem.empty()) return problem;
    bool infoFailed = false;
    HostResult written =
        s_.replaceHostFileWithInfo(pathOf(drive, acornName), info, data.data(),
                                   static_cast<uint32_t>(data.size()), nullptr, infoFailed);
    // infoFailed tells a failure of the metadata from one of the contents, and the prefix passes
    // that on to the user.
    if (!written) return (infoFailed ? "its metadata: " : "") + written.reason();
    return {};
  }

  std::string remove(int drive, const std::string& acornName) override {
    ToolFile file;
    if (!find(drive, acornName, file)) return "not found";
    // The path is built from the host name that find reported, so the file removed is the one that
    // was found.
    HostResult removed = s_.removeHostFile(s_.drivePath(drive) + s_.hostSeparator + file.hostName);
    return removed ? std::string() : removed.reason();
  }

  // The checks run before the host is touched: the old file must exist, the new name must have a
  // host path, and no other file may hold it.
  std::string rename(int drive, const std::string& oldName, const std::string& newName) override {
    ToolFile file;
    if (!find(drive, oldName, file)) return "not found";
    const std::string newPath = pathOf(drive, newName);
    if (newPath.empty()) return "the volume has no host name for '" + newName + "'";
    ToolFile taken;
    // The new name may lead back to the file being renamed, which is no clash, so only a different
    // host name stops the rename.
    if (find(drive, newName, taken) && taken.hostName != file.hostName)
      return "'" + taken.acornName + "' exists";
    const std::string oldPath = s_.drivePath(drive) + s_.hostSeparator + file.hostName;
    // Both names lead to the same host file, so there is nothing to do and the rename succeeds.
    if (oldPath == newPath) return {};
    if (!s_.canHoldMetadata(newPath)) return "the host cannot hold a file named '" + newName + "'";
    HostResult renamed = s_.renameHostFile(oldPath, newPath);
    return renamed ? std::string() : renamed.reason();
  }

  std::string setInfo(int drive, const std::string& acornName, const FileInfo& info) override {
    ToolFile file;
    if (!find(drive, acornName, file)) return "not found";
    HostResult set = s_.setFileInfo(s_.drivePath(drive) + s_.hostSeparator + file.hostName, info);
    return set ? std::string() : set.reason();
  }

  uint8_t bootOption(int drive) override { return s_.bootOptions[drive] & 3; }

  // The options of all eight drives go to one file, so the whole array is written even though one
  // entry changes. Only the low two bits are kept, giving 0 to 3.
  std::string setBootOption(int drive, uint8_t option) override {
    s_.bootOptions[drive] = option & 3;
    HostResult written = s_.writeHostFile(s_.bootOptPath(s_.currentVolumeName), s_.bootOptions, 8);
    return written ? std::string() : written.reason();
  }

  std::optional<dfs::DriveTitle> title(int drive) override {
    const dfs::Titles titles = readTitles();
    auto found = titles.find(drive);
    if (found == titles.end()) return std::nullopt;
    return found->second;
  }

  // One file holds the titles of all drives, so they are read, one entry is replaced and the whole
  // text is written again.
  std::string setTitle(int drive, const dfs::DriveTitle& title) override {
    if (std::string problem = titleProblem(title.title); !problem.empty()) return problem;
    dfs::Titles titles = readTitles();
    titles[drive] = title;
    const std::string text = dfs::formatTitles(titles);
    const std::string path = titlesPath();
    // No text means there is nothing to keep, so the file is removed instead of being left empty;
    // if it is not there, that is already the wanted state.
    if (text.empty()) {
      if (!s_.hostFileExists(path)) return {};
      HostResult removed = s_.removeHostFile(path);
      return removed ? std::string() : removed.reason();
    }
    HostResult written = s_.writeHostFile(path, reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<uint32_t>(text.size()));
    return written ? std::string() : written.reason();
  }

  std::string compact(int) override {
    return "a directory volume keeps each file apart and has no gaps to close";
  }

  std::string save() override { return {}; }

 private:
  // Builds the full name with its drive, so drive 2 and $.PROG give :2.$.PROG, and lets the server
  // find the host path. Callers take an empty result to mean that there is none.
  std::string pathOf(int drive, const std::string& acornName) {
    return s_.hostPathOf(":" + std::to_string(drive) + "." + acornName);
  }
  std::string titlesPath() {
    return s_.volumePath(s_.currentVolumeName) + s_.hostSeparator + dfs::kTitlesFileName;
  }
  // A titles file that cannot be read, as when none has been made, counts as having no titles.
  dfs::Titles readTitles() {
    std::vector<uint8_t> bytes;
    if (!s_.readWholeHostFile(titlesPath(), bytes)) return {};
    return dfs::parseTitles(std::string(bytes.begin(), bytes.end()));
  }

  Server& s_;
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

class ImageVolume : public ToolVolume {
 public:
  ImageVolume(std::string path, dfs::Disc disc, bool fresh)
      : path_(std::move(path)), disc_(std::move(disc)), fresh_(fresh) {
    // Called before any change can be made; save calls it again after keep, so that each round of
    // changes starts from a begin.
    disc_.begin();
  }

  bool isImage() const override { return true; }

  std::vector<int> drives() const override {
    // The second side is drive 2, not 1, as DFS numbers the sides of one disc.
    return disc_.doubleSided() ? std::vector<int>{0, 2} : std::vector<int>{0};
  }

  uint32_t sectorCount(int drive) const override {
    return disc_.catalogue(sideOf(drive)).sectorCount;
  }

  std::vector<ToolFile> list(int drive) override {
    std::vector<ToolFile> files;
    for (const dfs::CatalogueFile& file : disc_.catalogue(sideOf(drive)).files)
      files.push_back({file.acornName, file.info, file.startSector, {}});
    // The catalogue's files come in its own order, so they are sorted by name for a listing; the
    // host name stays empty because the file exists only inside the image.
    std::stable_sort(files.begin(), files.end(), [](const ToolFile& a, const ToolFile& b) {
      return lessAsBytes(a.acornName, b.acornName);
    });
    return files;
  }

  bool find(int drive, const std::string& acornName, ToolFile& file) override {
    const int index = disc_.find(sideOf(drive), acornName);
    if (index < 0) return false;
    const dfs::CatalogueFile& entry =
        disc_.catalogue(sideOf(drive)).files[static_cast<size_t>(index)];
    file = ToolFile{entry.acornName, entry.info, entry.startSector, {}};
    return true;
  }

  std::string read(int drive, const std::string& acornName, std::vector<uint8_t>& data) override {
    const int index = disc_.find(sideOf(drive), acornName);
    if (index < 0) return "not found";
    // The index is only good for the catalogue as it stands, so it is looked up afresh on each
    // call and not kept.
    data = disc_.read(sideOf(drive), index);
    return {};
  }

  std::string nameProblem(int, const std::string& acornName) override {
    return dfs::Disc::isDiscName(acornName) ? std::string() : discProblem(EINVAL);
  }

  std::string write(int drive, const std::string& acornName, const std::vector<uint8_t>& data,
                    const FileInfo& info) override {
    // Tested before the disc is asked to do anything, so a damaged image stays as it was loaded.
    if (std::string damaged = damage(); !damaged.empty()) return damaged;
    const int side = sideOf(drive);
    const int error =
        disc_.replace(side, acornName, data.data(), static_cast<uint32_t>(data.size()), &info);
    if (error == ENOSPC) {
      // Rounds up to whole sectors: with DFS's 256-byte sectors, 257 bytes need 2.
      const uint32_t needed =
          (static_cast<uint32_t>(data.size()) + dfs::kSectorSize - 1) / dfs::kSectorSize;
      const uint32_t free = disc_.catalogue(side).sectorCount - disc_.sectorsUsed(side);
      // A DFS file lies in one unbroken run of sectors, so the total free can be enough while no
      // single gap is. With 10 needed and 12 free the message points to compact; with 8 free it
      // gives the shortage.
      return "Disc full: it needs " + std::to_string(needed) + " sectors, and " +
             (free >= needed ? "the " + std::to_string(free) +
                                   " sectors free lie in gaps too small (compact closes them)"
                             : "the side has " + std::to_string(free) + " free");
    }
    return discProblem(error);
  }

  std::string remove(int drive, const std::string& acornName) override {
    if (std::string damaged = damage(); !damaged.empty()) return damaged;
    return discProblem(disc_.remove(sideOf(drive), acornName));
  }

  std::string rename(int drive, const std::string& oldName, const std::string& newName) override {
    if (std::string damaged = damage(); !damaged.empty()) return damaged;
    return discProblem(disc_.rename(sideOf(drive), oldName, sideOf(drive), newName));
  }

  std::string setInfo(int drive, const std::string& acornName, const FileInfo& info) override {
    if (std::string damaged = damage(); !damaged.empty()) return damaged;
    return discProblem(disc_.setInfo(sideOf(drive), acornName, info));
  }

  uint8_t bootOption(int drive) override { return disc_.catalogue(sideOf(drive)).bootOption; }

  std::string setBootOption(int drive, uint8_t option) override {
    if (std::string damaged = damage(); !damaged.empty()) return damaged;
    return discProblem(disc_.setBootOption(sideOf(drive), option));
  }

  std::optional<dfs::DriveTitle> title(int drive) override {
    const dfs::Catalogue& catalogue = disc_.catalogue(sideOf(drive));
    return dfs::DriveTitle{catalogue.title, catalogue.cycle};
  }

  // Only the text goes to the disc; the cycle number in title is not passed on.
  std::string setTitle(int drive, const dfs::DriveTitle& title) override {
    if (std::string problem = titleProblem(title.title); !problem.empty()) return problem;
    if (std::string damaged = damage(); !damaged.empty()) return damaged;
    return discProblem(disc_.setTitle(sideOf(drive), title.title));
  }

  std::string compact(int drive) override {
    if (std::string damaged = damage(); !damaged.empty()) return damaged;
    return discProblem(disc_.compact(sideOf(drive)));
  }

  // Does nothing for an image that was loaded and not changed, but a new one is written even
  // without changes, since its file has yet to be made. When the write fails, keep is not called
  // and fresh_ stays as it was, so a later save tries again.
  std::string save() override {
    if (!fresh_ && !disc_.changed()) return {};
    if (int error = output::write(path_, disc_.bytes()); error != 0) return std::strerror(error);
    disc_.keep();
    disc_.begin();
    fresh_ = false;
    return {};
  }

 private:
  // Bit 1 of the drive number is the side: drive 0 gives side 0 and drive 2 gives side 1.
  static int sideOf(int drive) { return drive >> 1 & 1; }
  // Empty when the image may be changed; otherwise the refusal that each changing method returns
  // as it stands.
  std::string damage() const {
    return disc_.damage().empty()
               ? std::string()
               : "the image is damaged (" + disc_.damage() + ") and is only read";
  }

  std::string path_;
  dfs::Disc disc_;
  bool fresh_;  // made here, not yet written
};

}  // namespace

std::unique_ptr<ToolVolume> directoryVolume(Server& server) {
  return std::make_unique<DirectoryVolume>(server);
}

// Loads the whole file and closes it, so the volume holds no descriptor. A null result comes with
// the reason in problem.
std::unique_ptr<ToolVolume> imageVolume(const std::string& path, bool doubleSided,
                                        std::string& problem) {
  // An image is read through a link to it, never from a FIFO or a device.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    problem = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    problem = "not a plain file";
    return nullptr;
  }
  const auto largest = static_cast<off_t>(2 * dfs::kSingleSidedMax);
  // Checked before the buffer is made, so that a huge file is refused without allocating its size.
  // The limit is two sides even when doubleSided is false.
  if (st.st_size > largest) {
    close(fd);
    problem = "longer than the " + std::to_string(largest) +
              " bytes of two sides of 80 tracks; not a DFS image";
    return nullptr;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // read may return fewer bytes than asked, so it is repeated until the buffer is full; a call
  // interrupted by a signal is simply made again.
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The reason is taken before close, which may change errno.
      problem = std::strerror(errno);
      close(fd);
      return nullptr;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // If the file shrank after fstat, the loop ended early, and the unread tail of the buffer is cut
  // off here.
  bytes.resize(got);
  return std::make_unique<ImageVolume>(path, dfs::Disc(std::move(bytes), doubleSided), false);
}

std::unique_ptr<ToolVolume> newImageVolume(const std::string& path, bool doubleSided,
                                           uint32_t tracks) {
  // Marked fresh, so the first save writes the image even if nothing is added. The host file is
  // not touched before then.
  return std::make_unique<ImageVolume>(
      path, dfs::Disc(dfs::blankImage(doubleSided, tracks), doubleSided), true);
}

}  // namespace oxbel::volume

#include "volumes/DirectoryVolume.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/AsciiCase.h"
#include "dfs/DfsCatalogue.h"
#include "volumes/StagedFiles.h"
#include "volumes/Translation.h"

namespace oxbel::volumes {

namespace {

// The directory that serves a drive whose own directory is absent: drives 1, 4 and 5 are
// served from "0", drives 3, 6 and 7 from "2".
const char kDriveFallback[] = "00220022";
const char kDriveNames[] = "01234567";
const char kHexDigits[] = "0123456789ABCDEF";
// The most of an option file that is read; what is longer is taken as no option file.
constexpr uint32_t kOptionFileMax = 65536;

bool lessAsUnsigned(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char upper = upperAscii(c);
  if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
  return -1;
}

// Drives above 7 are served as drive 0.
int servedDrive(int drive) { return static_cast<unsigned>(drive) <= 7 ? drive : 0; }

}  // namespace

const char kTitlesFileName[] = "Titles";

std::vector<DirEntry> Volume::readDrive(int drive, std::vector<std::vector<uint8_t>>& data,
                                        HostResult& read, uint32_t max) {
  std::vector<DirEntry> entries = list(drive);
  data.assign(entries.size(), {});
  read = {};
  for (size_t i = 0; i < entries.size() && read; ++i)
    if (!this->read(listedFile(drive, entries[i]), entries[i].info, data[i], read, max))
      read = HostResult::failure(ENOENT);
  return entries;
}

bool isDiscTitle(const std::string& title) {
  return title.size() <= 12 &&
         std::all_of(title.begin(), title.end(), [](char c) { return c >= 32 && c <= 126; });
}

DirectoryVolume::DirectoryVolume(const std::string& path, const std::string& name,
                                 const Setup& setup)
    : name_(name),
      path_(path),
      volumesPath_(setup.volumesPath),
      quickyPath_(setup.quickyPath),
      files_(*setup.files, volumesPath_, quickyPath_),
      events_(setup.events) {
  if (setup.calls != nullptr) files_.useSystemCalls(*setup.calls);
}

std::shared_ptr<DirectoryVolume> DirectoryVolume::open(const std::string& path,
                                                       const std::string& name,
                                                       const Setup& setup) {
  auto volume = std::make_shared<DirectoryVolume>(path, name, setup);
  uint32_t drives = 0;
  for (const DirEntry& entry : volume->files_.listDirectories(path))
    if (entry.hostName.size() == 1 && entry.hostName[0] >= '0' && entry.hostName[0] <= '7')
      drives |= 1u << (entry.hostName[0] - '0');
  // Drives 0 and 2 serve every drive whose directory is absent.
  if ((drives & 0b101) != 0b101) return nullptr;
  volume->driveMask_ = drives;
  host::HostFiles& files = volume->files_;

  // BootOpt holds one raw byte per drive 0 to 7; anything shorter counts as missing.
  std::vector<uint8_t> bytes;
  if (files.readWhole(volume->optionPath("BootOpt"), bytes, kOptionFileMax) && bytes.size() >= 8)
    std::copy(bytes.begin(), bytes.begin() + 8, volume->bootOptions_);
  volume->scheme_ = setup.defaultScheme;
  if (setup.highestScheme > setup.lowestScheme) {
    std::vector<uint8_t> scheme;
    if (HostResult read = files.readWhole(volume->optionPath("FnTrans"), scheme, kOptionFileMax);
        read && !scheme.empty()) {
      if (scheme[0] >= setup.lowestScheme && scheme[0] <= setup.highestScheme) {
        volume->scheme_ = scheme[0];
      } else if (setup.events != nullptr) {
        setup.events->problem("Volume '" + name + "' has the unsupported FnTrans scheme " +
                              std::to_string(scheme[0]) + "; it is served with scheme " +
                              std::to_string(setup.defaultScheme));
      }
    }
  }
  return volume;
}

// Temporaries are left only by a write that was interrupted; the old file is still whole. The
// option files are replaced the same way, in the volume directory itself. Files written
// together that a stopped process left staged go in first, or go.
void DirectoryVolume::tidy() {
  recoverStagedFiles(*this);
  files_.removeStaleTemporaries(path_);
  for (int d = 0; d <= 7; ++d)
    if ((driveMask_ >> d) & 1) files_.removeStaleTemporaries(path_ + "/" + kDriveNames[d]);
}

std::string DirectoryVolume::optionPath(const std::string& fileName) {
  std::string actual;
  return path_ + "/" + (files_.matchName(path_, fileName, actual) ? actual : fileName);
}

HostResult DirectoryVolume::writeOption(const std::string& fileName, const uint8_t* data,
                                        uint32_t length) {
  const std::string path = optionPath(fileName);
  HostResult written = files_.replace(path, data, length);
  if (!written && events_ != nullptr)
    events_->problem("Cannot write '" + path + "': " + written.reason());
  return written;
}

DirectoryVolume::~DirectoryVolume() = default;

VolumeCapabilities DirectoryVolume::capabilities() const {
  VolumeCapabilities can;
  can.bootOptionPerDrive = true;
  return can;
}

std::vector<int> DirectoryVolume::drives() const {
  std::vector<int> all;
  for (int drive = 0; drive < 8; ++drive)
    if (hasDriveDirectory(drive)) all.push_back(drive);
  return all;
}

uint32_t DirectoryVolume::sectorCount(int drive) const {
  (void)drive;
  return dfs::kSectorsPerSide;
}

// A volume never unpacked from an image nor given a title has no Titles file.
bool DirectoryVolume::keepsTitles() {
  std::string actual;
  FileStamp stamp;
  return files_.matchName(path_, kTitlesFileName, actual) ||
         files_.stamp(path_ + "/" + kTitlesFileName, stamp);
}

HostResult DirectoryVolume::compact(int drive) {
  (void)drive;
  return HostResult::failure(ENOTSUP);
}

HostResult DirectoryVolume::beginBatch() {
  batch_ = true;
  return {};
}

// One file alone is replaced atomically as it is; only several need the staging folder.
HostResult DirectoryVolume::holdBack(const VolumeFile& file, const FileInfo& info,
                                     std::vector<uint8_t> data) {
  if (!staged_ && held_.empty()) {
    if (HostResult refused = StagedFiles::refusal(*this, file); !refused) return refused;
    held_.push_back(HeldFile{file, info, std::move(data)});
    return {};
  }
  if (!staged_) {
    auto staged = std::make_unique<StagedFiles>(*this);
    if (HostResult first = staged->stage(held_[0].file, held_[0].info, held_[0].data); !first)
      return first;
    staged_ = std::move(staged);
    held_.clear();
  }
  return staged_->stage(file, info, data);
}

HostResult DirectoryVolume::commitBatch() {
  batch_ = false;
  std::vector<HeldFile> held = std::move(held_);
  held_.clear();
  if (!held.empty()) {
    bool infoFailed = false;
    return replace(held[0].file, held[0].info, held[0].data.data(),
                   static_cast<uint32_t>(held[0].data.size()), nullptr, infoFailed);
  }
  if (!staged_) return {};
  const std::unique_ptr<StagedFiles> staged = std::move(staged_);
  return staged->commit();
}

void DirectoryVolume::abandonBatch() {
  batch_ = false;
  held_.clear();
  staged_.reset();
}

std::string DirectoryVolume::drivePath(int drive) const {
  const auto d = static_cast<unsigned>(drive);
  char directory = '0';
  if (d <= 7) directory = (driveMask_ >> d) & 1 ? kDriveNames[d] : kDriveFallback[d];
  return path_ + "/" + directory;
}

bool DirectoryVolume::hasDriveDirectory(int drive) const {
  return static_cast<unsigned>(drive) <= 7 && ((driveMask_ >> drive) & 1) != 0;
}

bool DirectoryVolume::canHold(const VolumeFile& file) {
  return !file.hostPath.empty() && files_.canHoldMetadata(file.hostPath);
}

// The client sends names as its user typed them; an existing host file whose name differs only
// in letter case is the one meant, as on a host that ignores case. So is a host file that
// another program named and that lists under this name, when none has the name as composed. A
// new file keeps the name as composed.
bool DirectoryVolume::locate(int drive, const std::string& acornName, VolumeFile& file) {
  file = VolumeFile{drive, acornName, {}, {}, {}};
  std::string hostName = acornToHost(scheme_, acornName);
  // Scheme 0 keeps "/" as itself; such a name, or one the host would read as a directory of its
  // own, would reach outside the drive directory.
  if (hostName.empty() || hostName == "." || hostName == ".." ||
      hostName.find('/') != std::string::npos || hostName.find('\0') != std::string::npos)
    return false;
  const std::string driveDir = drivePath(drive);
  const std::string composed = hostName;
  std::string actual;
  if (files_.matchName(driveDir, hostName, actual)) {
    hostName = actual;
  } else if (acornName.size() >= 2 &&
             mayNameForeignFile(acornName.substr(0, 1) + acornName.substr(2))) {
    FileInfo info;
    if (!files_.info(driveDir + "/" + hostName, info)) {
      // The host file that lists exactly so, or else the first in byte order of those listed
      // so but for letter case.
      const DirEntry* best = nullptr;
      const std::vector<DirEntry> entries = list(drive);
      for (const DirEntry& entry : entries) {
        if (!equalIgnoringCase(entry.acornName, acornName)) continue;
        const bool exact = entry.acornName == acornName;
        const bool bestExact = best != nullptr && best->acornName == acornName;
        if (best == nullptr || (exact && !bestExact) ||
            (exact == bestExact && entry.hostName < best->hostName))
          best = &entry;
      }
      if (best != nullptr) hostName = best->hostName;
    }
  }
  // The name as the volume holds it, when that is another spelling.
  if (hostName != composed) file.acornName = hostToAcorn(scheme_, hostName);
  file.hostPath = driveDir + "/" + hostName;
  file.identity = files_.identityOf(file.hostPath);
  return true;
}

VolumeFile DirectoryVolume::listedFile(int drive, const DirEntry& entry) {
  VolumeFile file{drive, entry.acornName, drivePath(drive) + "/" + entry.hostName, {}, {}};
  file.identity = files_.identityOf(file.hostPath);
  return file;
}

bool DirectoryVolume::info(const VolumeFile& file, FileInfo& info) {
  return files_.info(file.hostPath, info);
}

bool DirectoryVolume::read(const VolumeFile& file, FileInfo& info, std::vector<uint8_t>& data,
                           HostResult& read, uint32_t max) {
  HostFileHold reading = files_.hold(file.hostPath, FileHold::kReading);
  if (!files_.info(file.hostPath, info)) return false;
  if (info.length > max) {
    read = HostResult::failure(EFBIG);
    return true;
  }
  read = files_.readWhole(file.hostPath, data, max);
  if (read) info.length = static_cast<uint32_t>(data.size());
  return true;
}

HostResult DirectoryVolume::replace(const VolumeFile& file, const FileInfo& info,
                                    const uint8_t* data, uint32_t length, std::FILE* source,
                                    bool& infoFailed) {
  infoFailed = false;
  if (batch_) {
    std::vector<uint8_t> content;
    if (source != nullptr) {
      uint8_t piece[4096];
      size_t n;
      while ((n = std::fread(piece, 1, sizeof piece, source)) > 0)
        content.insert(content.end(), piece, piece + n);
      if (std::ferror(source) != 0) return HostResult::failure(EIO);
    } else if (data != nullptr) {
      content.assign(data, data + length);
    } else {
      content.assign(length, 0);
    }
    return holdBack(file, info, std::move(content));
  }
  const std::string& path = file.hostPath;
  // No other server reads the file or changes it before both are written.
  HostFileHold changing = files_.hold(path, FileHold::kChanging);
  FileInfo old;
  const bool existed = files_.info(path, old);
  // A sidecar that already holds the record is not written again. Otherwise the old content is
  // kept, so that a sidecar that cannot be written leaves the old file and its metadata.
  const bool sameInfo = existed && old.load == info.load && old.exec == info.exec &&
                        old.attributes == info.attributes;
  std::vector<uint8_t> kept;
  const bool keep = existed && !sameInfo && old.length <= kMaxFileSize;
  if (keep)
    if (HostResult read = files_.readWhole(path, kept, kMaxFileSize); !read) return read;
  if (HostResult replaced = files_.replace(path, data, length, source); !replaced) return replaced;
  if (sameInfo) return {};
  HostResult stored = files_.setInfo(path, info);
  if (stored) return {};
  infoFailed = true;
  if (!existed)
    (void)files_.remove(path);
  else if (keep)
    (void)files_.replace(path, kept.data(), static_cast<uint32_t>(kept.size()));
  return stored;
}

HostResult DirectoryVolume::write(const VolumeFile& file, const uint8_t* data, uint32_t length) {
  return files_.replace(file.hostPath, data, length);
}

HostResult DirectoryVolume::setAttributes(const VolumeFile& file, const FileInfo& info) {
  return files_.setInfo(file.hostPath, info);
}

HostResult DirectoryVolume::remove(const VolumeFile& file) { return files_.remove(file.hostPath); }

HostResult DirectoryVolume::rename(const VolumeFile& from, const VolumeFile& to) {
  return files_.rename(from.hostPath, to.hostPath);
}

HostFileHold DirectoryVolume::hold(const VolumeFile& file, FileHold kind) {
  return files_.hold(file.hostPath, kind);
}

std::vector<DirEntry> DirectoryVolume::list(int drive) {
  std::vector<DirEntry> entries = files_.listFiles(drivePath(drive));
  for (DirEntry& entry : entries) entry.acornName = hostToAcorn(scheme_, entry.hostName);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    return lessAsUnsigned(a.acornName, b.acornName);
  });
  return entries;
}

// One pass over the drive directory, held for reading throughout, as a listing is: each file's
// data read right after its information.
std::vector<DirEntry> DirectoryVolume::readDrive(int drive, std::vector<std::vector<uint8_t>>& data,
                                                 HostResult& read, uint32_t max) {
  std::vector<std::vector<uint8_t>> unsorted;
  std::vector<DirEntry> entries = files_.listFiles(drivePath(drive), &unsorted, &read, max);
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    entries[i].acornName = hostToAcorn(scheme_, entries[i].hostName);
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return lessAsUnsigned(entries[a].acornName, entries[b].acornName);
  });
  std::vector<DirEntry> sorted;
  sorted.reserve(order.size());
  data.clear();
  data.reserve(order.size());
  for (size_t i : order) {
    sorted.push_back(std::move(entries[i]));
    data.push_back(std::move(unsorted[i]));
  }
  return sorted;
}

uint8_t DirectoryVolume::bootOption(int drive) { return bootOptions_[servedDrive(drive)]; }

HostResult DirectoryVolume::setBootOption(int drive, uint8_t option) {
  uint8_t stored[8];
  for (int d = 0; d < 8; ++d) stored[d] = bootOptions_[d] & 3;
  stored[servedDrive(drive)] = option & 3;
  if (HostResult written = writeOption("BootOpt", stored, 8); !written) return written;
  std::copy(stored, stored + 8, bootOptions_);
  return {};
}

HostResult readTitleLines(host::HostFiles& files, const std::string& path, TitleLines& lines) {
  std::vector<uint8_t> bytes;
  if (HostResult read = files.readWhole(path, bytes, kOptionFileMax); !read)
    return read.code() == ENOENT ? HostResult() : read;
  const std::string text(bytes.begin(), bytes.end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // "D CC TITLE": the title is the rest of the line, which may be empty.
    if (line.size() < 4 || line[0] < '0' || line[0] > '9' || line[1] != ' ' ||
        hexValue(line[2]) < 0 || hexValue(line[3]) < 0 || (line.size() > 4 && line[4] != ' '))
      continue;
    TitleLine& entry = lines[line[0] - '0'];
    entry.present = true;
    entry.cycle = static_cast<uint8_t>(hexValue(line[2]) * 16 + hexValue(line[3]));
    entry.title = line.size() > 5 ? line.substr(5) : std::string();
    if (!isDiscTitle(entry.title)) entry.title.clear();
  }
  return {};
}

HostResult writeTitleLines(host::HostFiles& files, const std::string& path,
                           const TitleLines& lines) {
  std::string text;
  for (int d = 0; d < 10; ++d) {
    if (!lines[d].present) continue;
    text += static_cast<char>('0' + d);
    text += ' ';
    text += kHexDigits[lines[d].cycle >> 4];
    text += kHexDigits[lines[d].cycle & 15];
    text += ' ' + lines[d].title + '\n';
  }
  return files.replace(path, reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<uint32_t>(text.size()));
}

std::string DirectoryVolume::title(int drive) {
  if (static_cast<unsigned>(drive) > 9) return {};
  TitleLines lines;
  (void)readTitleLines(files_, optionPath(kTitlesFileName), lines);
  return lines[drive].title;
}

uint8_t DirectoryVolume::cycle(int drive) {
  if (static_cast<unsigned>(drive) > 9) return 0;
  TitleLines lines;
  (void)readTitleLines(files_, optionPath(kTitlesFileName), lines);
  return lines[drive].cycle;
}

HostResult DirectoryVolume::changeTitle(int drive, const std::string* title, const uint8_t* cycle) {
  if (static_cast<unsigned>(drive) > 9 || (title != nullptr && !isDiscTitle(*title)))
    return HostResult::failure(EINVAL);
  TitleLines lines;
  const std::string path = optionPath(kTitlesFileName);
  if (HostResult read = readTitleLines(files_, path, lines); !read) return read;
  TitleLine& line = lines[drive];
  if (title != nullptr) line.title = *title;
  if (cycle != nullptr) line.cycle = *cycle;
  // A drive with neither is left out, as a missing line means just that.
  line.present = !line.title.empty() || line.cycle != 0;
  return writeTitleLines(files_, path, lines);
}

HostResult DirectoryVolume::setTitle(int drive, const std::string& title) {
  return changeTitle(drive, &title, nullptr);
}

HostResult DirectoryVolume::setCycle(int drive, uint8_t cycle) {
  return changeTitle(drive, nullptr, &cycle);
}

// FnTrans is written first, so that a volume whose option file cannot be written is left as it
// was.
HostResult DirectoryVolume::setNameScheme(uint8_t scheme) {
  if (scheme == scheme_) return {};
  if (HostResult written = writeOption("FnTrans", &scheme, 1); !written) return written;
  for (int drive = 0; drive < 8; ++drive) {
    if ((driveMask_ & (1u << drive)) == 0) continue;
    const std::string dir = drivePath(drive);
    for (const DirEntry& entry : list(drive)) {
      const std::string& acornName = entry.acornName;
      const std::string newName = acornToHost(scheme, acornName);
      const std::string oldPath = dir + "/" + entry.hostName;
      const std::string newPath = dir + "/" + newName;
      // The old scheme keeps "/" as itself, and a host file that another program named (a "."
      // lists as "/") may have one in its Acorn name: renamed so, it would go into a
      // subdirectory, out of sight of the catalogue.
      if (newName.find('/') != std::string::npos) {
        if (events_ != nullptr)
          events_->problem("Cannot rename '" + oldPath + "': its Acorn name '" + acornName +
                           "' has no host name in scheme " + std::to_string(scheme));
        continue;
      }
      // Two host names of the old scheme can stand for the same Acorn name; renaming the
      // second onto the first would destroy it.
      FileInfo existing;
      if (newName != entry.hostName && files_.info(newPath, existing)) {
        if (events_ != nullptr)
          events_->problem("Cannot rename '" + oldPath + "' to '" + newPath +
                           "': a file of that name exists");
        continue;
      }
      // The file is unlocked for the rename and its attributes restored afterwards.
      FileInfo info = entry.info;
      info.attributes = 0;
      // Each step is tried whatever became of the one before; what fails keeps its old name.
      (void)files_.setInfo(oldPath, info);
      (void)files_.rename(oldPath, newPath);
      (void)files_.setInfo(newPath, entry.info);
    }
  }
  scheme_ = scheme;
  return {};
}

}  // namespace oxbel::volumes

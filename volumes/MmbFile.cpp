/*
 * Reads and changes single discs and header entries of an MMB file in place. The operations on an
 * existing file start with hold, which resolves the path into target_, takes the lock, finishes an
 * interrupted change and reads the header; readAt and write then work on target_, so neither may
 * run before it. An operation checks its disc number and status against that fresh header before
 * it writes, so a refusal leaves the discs as they were. create alone works on path_ without a
 * hold.
 */
#include "volumes/MmbFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/FileHolds.h"

namespace oxbel::volumes {

namespace mmb = dfs::mmb;

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

}  // namespace

MmbFile::MmbFile(std::string path, SystemCalls& calls) : path_(std::move(path)), sys_(&calls) {}

// Disc numbers start at 0: for 511 discs, 510 passes and 511 gives "it holds discs 0 to 510, and
// no disc 511".
std::string MmbFile::numberProblem(int disc, int discs) {
  if (disc >= 0 && disc < discs) return {};
  return "it holds discs 0 to " + std::to_string(discs - 1) + ", and no disc " +
         std::to_string(disc);
}

std::string MmbFile::hold(FileHold kind, std::vector<uint8_t>& header, int& discs) {
  // Held at the end of any symbolic links, where every program that changes the file holds it.
  std::error_code error;
  std::filesystem::path target = std::filesystem::canonical(path_, error);
  if (error) return reasonOf(error.value());
  target_ = target.string();
  const std::string dir = target.parent_path().string();
  const std::string name = target.filename().string();
  // Whatever an earlier call still holds goes first, so that the test of lock_.held() below speaks
  // only of a lock taken in this call.
  lock_.release();
  // Finishing the interrupted change writes to the file, so it needs the file alone even when the
  // caller only reads. A reader then gives that lock up and takes its own kind below; a caller
  // that changes the file keeps it.
  if (host::journalWaiting(target_, *sys_)) {
    lock_ = locks_.lock(dir, name, FileHold::kChanging);
    if (HostResult finished = host::finishInterruptedWrite(target_, *sys_); !finished)
      return "an interrupted change of it cannot be finished: " + finished.reason();
    if (kind != FileHold::kChanging) lock_.release();
  }
  if (!lock_.held()) lock_ = locks_.lock(dir, name, kind);
  // The size is taken under the lock, and the number of discs comes from it, not from anything in
  // the header.
  struct stat st {};
  if (sys_->stat(target_.c_str(), &st) != 0) return reasonOf(errno);
  if (!S_ISREG(st.st_mode)) return "it is no regular file";
  discs = mmb::discsIn(static_cast<uint64_t>(st.st_size));
  if (discs < 0)
    return "it is " + std::to_string(st.st_size) + " bytes, too short for the header of an MMB (" +
           std::to_string(mmb::kHeaderSize) + ")";
  header.resize(mmb::kHeaderSize);
  return readAt(0, header.data(), header.size());
}

// The lock is handed to the caller instead of being kept in lock_, which each operation releases
// when it ends. It names the same directory and file as hold does, the links resolved, so both
// speak of one file.
host::FileLock MmbFile::holdAlone() {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path_, error);
  if (error) return {};
  return locks_.lock(target.parent_path().string(), target.filename().string(),
                     FileHold::kChanging);
}

std::string MmbFile::readAt(uint64_t offset, uint8_t* into, size_t length) {
  const int fd = sys_->open(target_.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return reasonOf(errno);
  std::string problem;
  size_t done = 0;
  // pread may return less than asked: if 4096 of 8192 bytes come, the next turn asks for the other
  // 4096 from offset + 4096. An interrupted call is tried again, and 0 bytes means the file ends
  // too soon, which must end the loop as a failure.
  while (done < length && problem.empty()) {
    const ssize_t n =
        sys_->pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = reasonOf(errno);
    if (n == 0) problem = "it ends before the disc does";
    if (n > 0) done += static_cast<size_t>(n);
  }
  sys_->close(fd);
  return problem;
}

// The pieces go in as one change, so a caller whose pieces belong together must pass them in a
// single call.
std::string MmbFile::write(const std::vector<host::Piece>& pieces) {
  if (HostResult written = host::writeInPlace(target_, pieces, *sys_); !written)
    return written.reason();
  return {};
}

std::string MmbFile::create(int discs) {
  if (discs < 1 || discs > mmb::kMaxDiscs)
    return "an MMB holds 1 to " + std::to_string(mmb::kMaxDiscs) + " discs, not " +
           std::to_string(discs);
  // path_ is used as given, since canonical fails on a file that does not exist yet. The offset of
  // disc number discs, one past the last, is where the file ends.
  const HostResult made =
      host::createFile(path_, mmb::newHeader(discs), mmb::discOffset(discs), *sys_);
  if (made.code() == EEXIST) return "it exists";
  return made ? std::string() : made.reason();
}

std::string MmbFile::list(mmb::Header& header) {
  std::vector<uint8_t> bytes;
  int discs = 0;
  if (std::string problem = hold(FileHold::kReading, bytes, discs); !problem.empty())
    return problem;
  header = mmb::readHeader(bytes.data(), discs);
  lock_.release();
  return {};
}

std::string MmbFile::readDisc(int disc, std::vector<uint8_t>& bytes, uint8_t* status) {
  std::vector<uint8_t> header;
  int discs = 0;
  if (std::string problem = hold(FileHold::kReading, header, discs); !problem.empty())
    return problem;
  if (std::string problem = numberProblem(disc, discs); !problem.empty()) return problem;
  // The status is the last byte of the disc's header entry. It is passed out before the refusal
  // below, so a caller can tell why there is nothing to read.
  const uint8_t held = header[mmb::entryOffset(disc) + mmb::kEntrySize - 1];
  if (status != nullptr) *status = held;
  if (!mmb::holdsDisc(held))
    return "disc " + std::to_string(disc) + " is " + mmb::statusName(held) + ", and holds no disc";
  bytes.resize(mmb::kDiscSize);
  std::string problem = readAt(mmb::discOffset(disc), bytes.data(), bytes.size());
  lock_.release();
  return problem;
}

std::string MmbFile::putDisc(int disc, const std::vector<uint8_t>& image, bool replaceReadOnly) {
  std::vector<uint8_t> bytes;
  // The image is checked and converted before the file is held, so an unfit one never touches the
  // MMB.
  if (std::string problem = mmb::discOfImage(image, bytes); !problem.empty()) return problem;
  std::vector<uint8_t> header;
  int discs = 0;
  if (std::string problem = hold(FileHold::kChanging, header, discs); !problem.empty())
    return problem;
  if (std::string problem = numberProblem(disc, discs); !problem.empty()) return problem;
  uint8_t status = header[mmb::entryOffset(disc) + mmb::kEntrySize - 1];
  if (status == mmb::kReadOnly && !replaceReadOnly)
    return "disc " + std::to_string(disc) + " is read-only";
  // An unformatted disc becomes read-write by being filled; a read-only one that got this far is
  // being replaced on purpose and keeps its lock.
  if (status != mmb::kReadOnly) status = mmb::kReadWrite;
  // The entry must be made before the write below moves bytes away. Disc and entry go in one
  // write, so the title and status cannot part from the contents.
  const auto entry = mmb::entryOf(bytes.data(), status);
  std::string problem =
      write({{mmb::discOffset(disc), std::move(bytes)},
             {mmb::entryOffset(disc), std::vector<uint8_t>(entry.begin(), entry.end())}});
  lock_.release();
  return problem;
}

std::string MmbFile::setLocked(int disc, bool locked) {
  std::vector<uint8_t> header;
  int discs = 0;
  if (std::string problem = hold(FileHold::kChanging, header, discs); !problem.empty())
    return problem;
  if (std::string problem = numberProblem(disc, discs); !problem.empty()) return problem;
  const uint32_t at = mmb::entryOffset(disc) + mmb::kEntrySize - 1;
  if (!mmb::holdsDisc(header[at]))
    return "disc " + std::to_string(disc) + " is " + mmb::statusName(header[at]) +
           ", and only a formatted disc is locked or unlocked";
  const uint8_t status = locked ? mmb::kReadOnly : mmb::kReadWrite;
  // A disc that already has the status asked for succeeds without a write; otherwise the one
  // status byte changes and the title stays.
  std::string problem = status == header[at] ? std::string() : write({{at, {status}}});
  lock_.release();
  return problem;
}

std::string MmbFile::setBootDiscs(const std::vector<int>& given) {
  if (given.size() > static_cast<size_t>(mmb::kBootDrives))
    return "the BBC mounts " + std::to_string(mmb::kBootDrives) + " drives at boot";
  std::vector<uint8_t> header;
  int discs = 0;
  if (std::string problem = hold(FileHold::kChanging, header, discs); !problem.empty())
    return problem;
  // Only the boot drives are wanted here, so the header is read as one of 0 discs. Given 5 and 9
  // over boot discs 0, 1, 2, 3, the result is 5, 9, 2, 3. One bad number returns before anything
  // is written.
  std::array<int, mmb::kBootDrives> boot = mmb::readHeader(header.data(), 0).boot;
  for (size_t drive = 0; drive < given.size(); ++drive) {
    if (std::string problem = numberProblem(given[drive], discs); !problem.empty()) return problem;
    boot[drive] = given[drive];
  }
  // Two bytes for each boot drive, copied from the start of the header, changed by setBootDiscs
  // and written back at offset 0; the rest of the header is not rewritten.
  std::vector<uint8_t> entry0(header.begin(), header.begin() + 2 * mmb::kBootDrives);
  mmb::setBootDiscs(entry0.data(), boot);
  std::string problem = write({{0, std::move(entry0)}});
  lock_.release();
  return problem;
}

}  // namespace oxbel::volumes

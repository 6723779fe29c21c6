/*
 * Changes pieces of an existing file through a journal, and makes new files of a given length. A
 * write first finishes any waiting journal, then builds its own in memory, stores and syncs it,
 * applies the pieces and removes it. Recovery reads the same format back and applies it with the
 * same function, so a journal may be written through more than once with the same result. The
 * order of the syncs carries the guarantee: journal, its directory, the file, and only then the
 * journal's removal.
 */
#include "host/InPlaceWrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/HostPaths.h"

namespace oxbel::host {

namespace {

// The journal: this mark, the number of pieces (4 bytes), each piece as its offset (8 bytes),
// its length (4 bytes) and its bytes, then the FNV-1a hash of everything before it (8 bytes),
// every number little-endian. A journal that does not end in the hash of what it holds was cut
// short before it was whole.
const char kMark[8] = {'O', 'X', 'J', 'O', 'U', 'R', 'N', '1'};

// The product wraps modulo 2^64. The result is stored on disc, so with other constants a journal
// already waiting would no longer read as whole and would be dropped.
uint64_t hashOf(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
  return hash;
}

// Lowest byte first whatever the machine's own order: 0x0102 in 4 bytes becomes 02 01 00 00.
// Higher bytes that do not fit are lost.
void putNumber(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t getNumber(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  // The cast comes before the shift because a byte would otherwise be promoted to int, too narrow
  // for shifts up to 56.
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

std::string directoryOf(const std::string& path) {
  const std::filesystem::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : ".";
}

// Syncing a file does not make its name durable; that takes an fsync of the directory holding it.
int syncDirectory(SystemCalls& sys, const std::string& dir) {
  const int fd = sys.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = sys.fsync(fd) == 0 ? 0 : errno;
  if (sys.close(fd) != 0 && error == 0) error = errno;
  return error;
}

int writeAllAt(SystemCalls& sys, int fd, const uint8_t* data, size_t n, uint64_t offset) {
  while (n > 0) {
    const ssize_t done = sys.pwrite(fd, data, n, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno and would repeat for ever, so it counts as EIO.
    if (done <= 0) return done < 0 ? errno : EIO;
    data += done;
    n -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return 0;
}

// The pieces into the file at path, synced; 0 or the errno.
int applyPieces(SystemCalls& sys, const std::string& path, const std::vector<Piece>& pieces) {
  // Without O_CREAT a missing file fails with ENOENT instead of being made from pieces alone.
  // Offsets are absolute, so applying the same pieces again gives the same bytes.
  const int fd = sys.open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return errno;
  int error = 0;
  for (const Piece& piece : pieces)
    if (error == 0)
      error = writeAllAt(sys, fd, piece.bytes.data(), piece.bytes.size(), piece.offset);
  if (error == 0 && sys.fsync(fd) != 0) error = errno;
  if (sys.close(fd) != 0 && error == 0) error = errno;
  return error;
}

// The journal's pieces, or false when it does not read whole.
bool readJournal(SystemCalls& sys, const std::string& journal, std::vector<Piece>& pieces,
                 int& error) {
  error = 0;
  const int fd = sys.open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) {
    error = errno;
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = sys.read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  sys.close(fd);
  // False with error still 0 means the journal was read but is not whole; the caller drops it only
  // in that case.
  if (error != 0 || bytes.size() < sizeof kMark + 4 + 8 ||
      std::memcmp(bytes.data(), kMark, sizeof kMark) != 0)
    return false;
  const size_t body = bytes.size() - 8;
  if (getNumber(bytes.data() + body, 8) !=
      hashOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(body))))
    return false;
  size_t at = sizeof kMark;
  const uint64_t count = getNumber(bytes.data() + at, 4);
  at += 4;
  for (uint64_t i = 0; i < count; ++i) {
    // at never passes body, so the subtraction cannot wrap. One piece of 3 bytes gives a journal
    // of 35 bytes with body 27, and at goes 8, 12, 24, 27.
    if (body - at < 12) return false;
    Piece piece{getNumber(bytes.data() + at, 8), {}};
    const uint64_t length = getNumber(bytes.data() + at + 8, 4);
    at += 12;
    if (body - at < length) return false;
    piece.bytes.assign(bytes.begin() + static_cast<long>(at),
                       bytes.begin() + static_cast<long>(at + length));
    at += length;
    pieces.push_back(std::move(piece));
  }
  return at == body;
}

}  // namespace

std::string journalPathOf(const std::string& path) {
  const std::filesystem::path p(path);
  return joinPath(directoryOf(path), ".oxbel-journal-" + p.filename().string());
}

bool journalWaiting(const std::string& path, SystemCalls& sys) {
  // One that cannot be looked for may be there.
  struct stat st {};
  return sys.lstat(journalPathOf(path).c_str(), &st) == 0 || errno != ENOENT;
}

HostResult writeInPlace(const std::string& path, const std::vector<Piece>& pieces,
                        SystemCalls& sys) {
  // An earlier journal must go first: its pieces would otherwise be left half applied, and O_EXCL
  // below would fail with EEXIST.
  if (HostResult finished = finishInterruptedWrite(path, sys); !finished) return finished;
  std::vector<uint8_t> journal(kMark, kMark + sizeof kMark);
  putNumber(journal, pieces.size(), 4);
  for (const Piece& piece : pieces) {
    putNumber(journal, piece.offset, 8);
    putNumber(journal, piece.bytes.size(), 4);
    journal.insert(journal.end(), piece.bytes.begin(), piece.bytes.end());
  }
  // The hash is computed before putNumber appends anything, so it covers exactly the bytes ahead
  // of it.
  putNumber(journal, hashOf(journal), 8);

  const std::string journalPath = journalPathOf(path);
  const int fd =
      sys.open(journalPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return HostResult::failure(errno);
  int error = writeAllAt(sys, fd, journal.data(), journal.size(), 0);
  if (error == 0 && sys.fsync(fd) != 0) error = errno;
  if (sys.close(fd) != 0 && error == 0) error = errno;
  // Until the journal's name is durable the file must not be touched, or a crash could leave it
  // half changed with no journal to finish it.
  if (error == 0) error = syncDirectory(sys, directoryOf(path));
  if (error != 0) {
    sys.unlink(journalPath.c_str());
    return HostResult::failure(error);
  }
  // From here the change is made: a failure leaves the journal to finish it.
  if (int applied = applyPieces(sys, path, pieces); applied != 0)
    return HostResult::failure(applied);
  // A failure here is reported although the pieces are already in the file; the remaining journal
  // would only write them again.
  if (sys.unlink(journalPath.c_str()) != 0) return HostResult::failure(errno);
  return {};
}

HostResult finishInterruptedWrite(const std::string& path, SystemCalls& sys) {
  if (!journalWaiting(path, sys)) return {};
  const std::string journalPath = journalPathOf(path);
  std::vector<Piece> pieces;
  int error = 0;
  // A journal written through and one that is not whole both go on to the unlink. ENOENT means it
  // vanished after the check, which leaves nothing to do; another read error keeps it for a later
  // try.
  if (readJournal(sys, journalPath, pieces, error)) {
    if (int applied = applyPieces(sys, path, pieces); applied != 0)
      return HostResult::failure(applied);
  } else if (error == ENOENT) {
    return {};
  } else if (error != 0) {
    return HostResult::failure(error);
  }
  if (sys.unlink(journalPath.c_str()) != 0 && errno != ENOENT) return HostResult::failure(errno);
  return {};
}

HostResult createFile(const std::string& path, const std::vector<uint8_t>& head, uint64_t length,
                      SystemCalls& sys) {
  // The temporary shares the target's directory because a hard link cannot cross file systems.
  // mkstemp fills in the X characters in place.
  std::string temporary = joinPath(directoryOf(path), ".oxbel-tmp-XXXXXX");
  const int fd = sys.mkstemp(temporary.data());
  if (fd < 0) return HostResult::failure(errno);
  // The mask can only be read by setting it, so it is put back at once. mkstemp makes the file
  // 0600; with a mask of 022 it becomes 0644.
  const mode_t mask = umask(0);
  umask(mask);
  int error = sys.fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
  if (error == 0) error = writeAllAt(sys, fd, head.data(), head.size(), 0);
  if (error == 0 && sys.ftruncate(fd, static_cast<off_t>(length)) != 0) error = errno;
  // Where the file system cannot take the blocks ahead, they are taken when written.
  if (error == 0 && length > head.size()) {
    // posix_fallocate returns its error instead of setting errno. With a head of 512 bytes and
    // length 1000 it takes 488 bytes from offset 512.
    const int taken = posix_fallocate(fd, static_cast<off_t>(head.size()),
                                      static_cast<off_t>(length - head.size()));
    if (taken != 0 && taken != EOPNOTSUPP && taken != EINVAL) error = taken;
  }
  if (error == 0 && sys.fsync(fd) != 0) error = errno;
  if (sys.close(fd) != 0 && error == 0) error = errno;
  // linkat fails when the name exists, where a rename would replace the file. The temporary name
  // is then removed whatever the outcome.
  if (error == 0 && sys.linkat(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), 0) != 0)
    error = errno;
  sys.unlink(temporary.c_str());
  if (error == 0) error = syncDirectory(sys, directoryOf(path));
  return error == 0 ? HostResult() : HostResult::failure(error);
}

}  // namespace oxbel::host

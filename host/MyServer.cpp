// The host operations on Linux/POSIX: files and directories through the POSIX calls, the
// console through the standard streams, the link through the Link the program opened.
#include "host/MyServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Diagnostics.h"

namespace oxbel {

namespace {

const char kSidecarSuffix[] = ".lea";
constexpr size_t kSidecarSuffixLength = sizeof kSidecarSuffix - 1;
// Sidecar record: load, exec, attributes, 4 bytes each, little-endian.
constexpr size_t kSidecarSize = 12;
// Temporaries begin with "." so that no listing shows them.
const char kTemporaryPrefix[] = ".oxbel-tmp-";
constexpr size_t kCopyPiece = 65536;

uint8_t lowerAscii(char c) {
  uint8_t byte = static_cast<uint8_t>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + ('a' - 'A')) : byte;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool isHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Byte for byte: "X.LEA" is an ordinary file.
bool isSidecarName(const std::string& name) {
  return name.size() > kSidecarSuffixLength &&
         name.compare(name.size() - kSidecarSuffixLength, kSidecarSuffixLength, kSidecarSuffix) ==
             0;
}

std::string lowerAsciiString(const std::string& name) {
  std::string lower;
  for (char c : name) lower.push_back(static_cast<char>(lowerAscii(c)));
  return lower;
}

bool startsWith(const std::string& name, const char* prefix) { return name.rfind(prefix, 0) == 0; }

// Splits a host path at its last separator; a bare name lives in the working directory.
void splitPath(const std::string& path, std::string& dir, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

enum class EntryType { kDirectory, kRegular, kOther };

struct Entry {
  std::string name;
  EntryType type;
};

// The entries of dir except "." and "..", in the host's order. follow decides whether a
// symbolic link counts as what it points to (for listings) or as a plain file (for deletion,
// so that removing a tree never reaches through a link into another one). False when dir
// cannot be read.
bool readEntries(const std::string& dir, bool follow, std::vector<Entry>& entries) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return false;
  while (dirent* d = readdir(handle)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    EntryType type = EntryType::kOther;
    unsigned char dtype = d->d_type;
    if (dtype == DT_UNKNOWN || (follow && dtype == DT_LNK)) {
      struct stat st;
      std::string path = joinPath(dir, name);
      int result = follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
      if (result == 0) {
        if (S_ISDIR(st.st_mode))
          type = EntryType::kDirectory;
        else if (S_ISREG(st.st_mode))
          type = EntryType::kRegular;
      }
    } else if (dtype == DT_DIR) {
      type = EntryType::kDirectory;
    } else if (dtype == DT_REG) {
      type = EntryType::kRegular;
    }
    entries.push_back({name, type});
  }
  closedir(handle);
  return true;
}

uint32_t littleEndianWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Fills info from the file at path and its sidecar.
bool readFileInfo(const std::string& path, const std::string& sidecarPath, FileInfo& info) {
  info = FileInfo{kUnknown, kUnknown, 0, 0};
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // A directory has no length of its own, as on DOS; a file too large for 32 bits must not
  // pass for a small one.
  if (S_ISDIR(st.st_mode))
    info.length = 0;
  else
    info.length = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(st.st_size);

  // A sidecar shorter than its record counts as absent.
  std::FILE* sidecar = std::fopen(sidecarPath.c_str(), "rb");
  if (sidecar != nullptr) {
    uint8_t record[kSidecarSize];
    if (std::fread(record, 1, kSidecarSize, sidecar) == kSidecarSize) {
      info.load = littleEndianWord(record);
      info.exec = littleEndianWord(record + 4);
      info.attributes = littleEndianWord(record + 8);
    }
    std::fclose(sidecar);
  }
  return true;
}

void putLittleEndianWord(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes all n bytes; 0, or the errno of the failure.
int writeAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t written = write(fd, data, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    n -= static_cast<size_t>(written);
  }
  return 0;
}

int writeContent(int fd, const uint8_t* data, uint32_t length, std::FILE* source) {
  if (source != nullptr) {
    std::vector<uint8_t> piece(kCopyPiece);
    for (;;) {
      size_t n = std::fread(piece.data(), 1, piece.size(), source);
      if (n > 0)
        if (int error = writeAll(fd, piece.data(), n)) return error;
      if (n < piece.size()) return std::ferror(source) ? EIO : 0;
    }
  }
  if (data != nullptr) return writeAll(fd, data, length);
  const std::vector<uint8_t> zeros(kCopyPiece < length ? kCopyPiece : length);
  while (length > 0) {
    size_t n = length < zeros.size() ? length : zeros.size();
    if (int error = writeAll(fd, zeros.data(), n)) return error;
    length -= static_cast<uint32_t>(n);
  }
  return 0;
}

long nameMaxOf(const std::string& dir) {
  long max = pathconf(dir.c_str(), _PC_NAME_MAX);
  return max > 0 ? max : NAME_MAX;
}

}  // namespace

MyServer::MyServer(const ProgramSettings& settings, Link& link) : settings_(settings), link_(link) {
  // A write beyond the file-size limit then fails with EFBIG, which replaceHostFile reports,
  // instead of ending the process with the old file half replaced.
  std::signal(SIGXFSZ, SIG_IGN);
}

MyServer::~MyServer() = default;

void MyServer::getServerParameters(int32_t& minClient, int32_t& server, int32_t& fs,
                                   std::string& separator) {
  minClient = 220;
  server = 240;
  fs = settings_.fsNumber;
  separator = "/";
}

void MyServer::getVolumeSettings(std::string& volumes, std::string& quicky,
                                 std::string& defaultVolume, std::string& quickyName) {
  volumes = settings_.volumesPath;
  quicky = settings_.quickyPath;
  defaultVolume = settings_.defaultVolumeName;
  quickyName = "_";
}

void MyServer::getOptions(uint8_t options[4]) {
  for (int i = 0; i < 4; ++i) options[i] = 1;
}

bool MyServer::reportProblem(int32_t severity, const std::string& text) {
  if (severity == 0) {
    // A write-back that fails reports its own problem; it must not come back here.
    if (!reportingFatal_) {
      reportingFatal_ = true;
      writeBackAllChannels();
      // Written back already: the program's own fatal-error hook need not do it again.
      setFatalErrorHook(nullptr);
    }
    fatalError(text);
  }
  if (severity == 1) errorMessage(text);
  return false;
}

void MyServer::showMessage(int32_t kind, const std::string& text) {
  if (kind != 0) return;
  std::fputs(printable(text).c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The sidecar is path + ".lea"; when that is absent, one spelt in another letter case serves,
// as it would on a host that ignores case.
std::string MyServer::sidecarPathOf(const std::string& path) {
  std::string sidecar = path + kSidecarSuffix;
  if (pathExists(sidecar)) return sidecar;
  std::string dir, name, actual;
  splitPath(sidecar, dir, name);
  return matchHostName(dir, name, actual) ? joinPath(dir, actual) : sidecar;
}

bool MyServer::getFileInfo(const std::string& path, FileInfo& info) {
  return readFileInfo(path, sidecarPathOf(path), info);
}

bool MyServer::setFileInfo(const std::string& path, const FileInfo& info) {
  uint8_t record[kSidecarSize];
  putLittleEndianWord(record, info.load);
  putLittleEndianWord(record + 4, info.exec);
  putLittleEndianWord(record + 8, info.attributes);
  // The caller reads errno to tell a name the host cannot hold from any other failure.
  int error = replaceHostFile(sidecarPathOf(path), record, kSidecarSize);
  errno = error;
  return error == 0;
}

// fopen opens a directory for reading on Linux; a directory is not a file to read or write.
std::FILE* MyServer::openHostFile(const std::string& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  struct stat st;
  if (file != nullptr && fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

// std::remove deletes a file or an empty directory, whatever its permission bits.
bool MyServer::removeHostFile(const std::string& path) {
  if (std::remove(path.c_str()) != 0) return false;
  return std::remove(sidecarPathOf(path).c_str()) == 0;
}

// rename replaces an existing target; callers that must not overwrite check first. A file
// without a sidecar must not take over metadata that a sidecar of the new name still holds.
bool MyServer::renameHostFile(const std::string& oldPath, const std::string& newPath) {
  std::string oldSidecar = sidecarPathOf(oldPath);
  if (std::rename(oldPath.c_str(), newPath.c_str()) != 0) return false;
  if (std::rename(oldSidecar.c_str(), (newPath + kSidecarSuffix).c_str()) == 0) return true;
  if (errno == ENOENT) std::remove(sidecarPathOf(newPath).c_str());
  return false;
}

bool MyServer::makeDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

// The sidecars are looked up in the entries already read, so that a large directory is read
// once and not once per file.
void MyServer::listDirectory(ListKind kind, const std::string& dir) {
  std::vector<Entry> entries;
  if (!readEntries(dir, true, entries)) return;
  std::set<std::string> names;
  std::map<std::string, std::string> byLowerName;  // the first in byte order of each spelling
  if (kind == kListFiles)
    for (const Entry& entry : entries) {
      names.insert(entry.name);
      auto [it, inserted] = byLowerName.emplace(lowerAsciiString(entry.name), entry.name);
      if (!inserted && entry.name < it->second) it->second = entry.name;
    }
  for (const Entry& entry : entries) {
    if (isHidden(entry.name)) continue;
    if (entry.type == EntryType::kDirectory && kind == kListDirectories) {
      DirEntry listed{entry.name, FileInfo{0, 0, 0, 0}, ""};
      addListingEntry(listed);
    } else if (entry.type == EntryType::kRegular && kind == kListFiles &&
               !isSidecarName(entry.name)) {
      std::string sidecar = entry.name + kSidecarSuffix;
      if (names.count(sidecar) == 0) {
        auto match = byLowerName.find(lowerAsciiString(sidecar));
        if (match != byLowerName.end()) sidecar = match->second;
      }
      DirEntry listed{entry.name, FileInfo{}, ""};
      readFileInfo(joinPath(dir, entry.name), joinPath(dir, sidecar), listed.info);
      addListingEntry(listed);
    }
  }
}

// Hidden entries are not seen, as in a listing: a subdirectory holding one cannot be removed,
// and the call reports false. A directory that cannot be read is a failure, unless it does not
// exist and so holds nothing.
bool MyServer::removeTree(const std::string& dir) {
  std::vector<Entry> entries;
  if (!readEntries(dir, false, entries)) return errno == ENOENT;
  for (const Entry& entry : entries) {
    if (isHidden(entry.name)) continue;
    std::string path = joinPath(dir, entry.name);
    if (entry.type == EntryType::kDirectory) {
      if (!removeTree(path) || rmdir(path.c_str()) != 0) return false;
    } else if (unlink(path.c_str()) != 0) {
      return false;
    }
  }
  return true;
}

void MyServer::linkReset() { link_.reset(); }

bool MyServer::linkPending() { return link_.pending(); }

int32_t MyServer::linkReceive(uint8_t* buffer, int32_t capacity) {
  return link_.receive(buffer, capacity);
}

void MyServer::linkSend(const uint8_t* data, uint8_t type, int32_t length) {
  link_.send(data, type, length);
}

// Of several entries that differ from name only in case, the first in byte order is taken, so
// that the choice does not depend on the order of the directory.
bool MyServer::matchHostName(const std::string& dir, const std::string& name, std::string& actual) {
  if (pathExists(joinPath(dir, name))) return false;
  std::vector<Entry> entries;
  if (!readEntries(dir, false, entries)) return false;
  bool found = false;
  for (const Entry& entry : entries)
    if (equalIgnoringCase(entry.name, name) && (!found || entry.name < actual)) {
      actual = entry.name;
      found = true;
    }
  return found;
}

// The new content goes to a temporary file beside the target, reaches the disc, and is then
// renamed over the target: the host holds the old file or the new one, whole, whenever the
// process or the machine stops.
int MyServer::replaceHostFile(const std::string& path, const uint8_t* data, uint32_t length,
                              std::FILE* source) {
  std::string dir, name;
  splitPath(path, dir, name);
  if (name.empty()) return EISDIR;
  // The temporary's name has its own length, so only the target's name tells whether the host
  // can hold it.
  if (static_cast<long>(name.size()) > nameMaxOf(dir)) return ENAMETOOLONG;

  std::string temporary = joinPath(dir, std::string(kTemporaryPrefix) + "XXXXXX");
  int fd = mkstemp(temporary.data());
  if (fd < 0) return errno;

  // mkstemp makes the file private; give it the permissions a newly created file would have.
  mode_t mask = umask(0);
  umask(mask);
  int error = 0;
  if (fchmod(fd, 0666 & ~mask) != 0) error = errno;
  if (error == 0) error = writeContent(fd, data, length, source);
  if (error == 0 && !deferredSync_ && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }

  // Makes the rename itself durable; the replacement has already happened either way.
  if (deferredSync_) {
    deferredDir_ = dir;
    return 0;
  }
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return 0;
}

void MyServer::setDeferredSync(bool deferred) {
  if (deferredSync_ && !deferred && !deferredDir_.empty()) {
    // One sync of the file system that holds what was written meanwhile.
    int fd = open(deferredDir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      syncfs(fd);
      close(fd);
    }
  }
  deferredSync_ = deferred;
  deferredDir_.clear();
}

bool MyServer::canHoldMetadata(const std::string& path) {
  std::string dir, name;
  splitPath(path, dir, name);
  return static_cast<long>(name.size() + kSidecarSuffixLength) <= nameMaxOf(dir);
}

void MyServer::removeStaleTemporaries(const std::string& dir) {
  std::vector<Entry> entries;
  if (!readEntries(dir, false, entries)) return;
  for (const Entry& entry : entries)
    if (entry.type == EntryType::kRegular && startsWith(entry.name, kTemporaryPrefix))
      unlink(joinPath(dir, entry.name).c_str());
}

}  // namespace oxbel

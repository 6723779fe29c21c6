// Host files read and written whole, and the checks on them that answer the request.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/AsciiCase.h"
#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

bool Server::hostFileExists(const std::string& path) {
  FileInfo info;
  return getFileInfo(path, info);
}

uint32_t Server::hostFileLength(const std::string& path) {
  FileInfo info;
  return getFileInfo(path, info) ? info.length : kUnknown;
}

uint32_t Server::readHostFile(const std::string& path, uint8_t* buffer, uint32_t max) {
  std::FILE* file = nullptr;
  if (!openHostFile(path, "rb", file)) return kUnknown;
  size_t n = std::fread(buffer, 1, max, file);
  std::fclose(file);
  return static_cast<uint32_t>(n);
}

// The stream's own length is only a first guess at the size: the bytes end where the stream
// does.
HostResult Server::readWholeHostFile(const std::string& path, std::vector<uint8_t>& bytes,
                                     uint32_t max) {
  // A file of an image volume is handed out from the image, not copied through a stream.
  if (isImagePath(path)) return imageReadWhole(path, bytes, max);
  std::FILE* file = nullptr;
  if (HostResult opened = openHostFile(path, "rb", file); !opened) return opened;
  struct stat st;
  const size_t guess =
      fstat(fileno(file), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  const size_t limit = static_cast<size_t>(max) + 1;  // one byte more tells a file too long
  // One byte more than the guess, so that a file of that length ends within the first read.
  bytes.resize(std::min(guess + 1, limit));
  size_t got = 0;
  int error = 0;
  for (;;) {
    got += std::fread(bytes.data() + got, 1, bytes.size() - got, file);
    if (got < bytes.size()) {
      // The reason of a failed read is the one the system gave fread.
      if (std::ferror(file) != 0) error = errno != 0 ? errno : EIO;
      break;
    }
    if (got == limit) {
      error = EFBIG;
      break;
    }
    bytes.resize(std::min(std::max<size_t>(2 * bytes.size(), 4096), limit));
  }
  std::fclose(file);
  bytes.resize(got);
  if (error != 0) return HostResult::failure(error);
  return {};
}

bool Server::readFileWithInfo(const std::string& path, FileInfo& info, std::vector<uint8_t>& bytes,
                              HostResult& read) {
  HostFileHold reading = holdHostFile(path, FileHold::kReading);
  if (!getFileInfo(path, info)) return false;
  if (info.length > kMaxFileSize) {
    read = HostResult::failure(EFBIG);
    return true;
  }
  read = readWholeHostFile(path, bytes);
  if (read) info.length = static_cast<uint32_t>(bytes.size());
  return true;
}

HostResult Server::writeHostFile(const std::string& path, const uint8_t* data, uint32_t length) {
  HostResult result = replaceHostFile(path, data, length);
  if (!result)
    reportProblem(1, "Cannot write '" + describeHostPath(path) + "': " + result.reason());
  return result;
}

HostResult Server::createZeroFile(const std::string& path, uint32_t length) {
  return writeHostFile(path, nullptr, length);
}

bool Server::failHost(HostResult result, HostStep step) {
  if (result.error() != nullptr) return fail(*result.error());
  const int code = result.code();
  const bool writing = step == HostStep::kWrite || step == HostStep::kCopyOutput;
  if (step == HostStep::kCopyInput) return fail(kCantOpenInput);
  // A destination that cannot be created at all: its directory is missing or refuses new files,
  // or a directory holds its name.
  if (step == HostStep::kCopyOutput && (code == ENOENT || code == ENOTDIR || code == EACCES ||
                                        code == EPERM || code == EROFS || code == EISDIR))
    return fail(kCantOpenOutput);
  // A name too long for the host, or one its file system refuses, is the client's to change.
  if (writing && (code == ENAMETOOLONG || code == EINVAL || code == EILSEQ))
    return fail(kBadFilename);
  return fail(kDiscError);
}

// Several specifications reach one host file (drives served from another drive's directory,
// names differing in letter case), so the host path decides, not the name as sent. A channel
// on any machine counts.
int Server::openModeOf(const std::string& hostPath) { return shared().openFiles.modeOf(hostPath); }

bool Server::isHostFileOpen(const std::string& hostPath) { return openModeOf(hostPath) != 0; }

bool Server::failIfExists(const std::string& path) {
  if (!hostFileExists(path)) return false;
  return fail(kExists);
}

bool Server::getInfoOrFail(const std::string& path, FileInfo& info) {
  if (getFileInfo(path, info)) return false;
  return fail(kNotFound);
}

}  // namespace oxbel

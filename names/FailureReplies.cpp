// Whole files written back, and the checks on files that answer the request.
#include <cerrno>

#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

HostResult Server::writeFile(volumes::Volume& on, const volumes::VolumeFile& file,
                             const uint8_t* data, uint32_t length) {
  HostResult result = on.write(file, data, length);
  if (!result) reportProblem(1, "Cannot write '" + on.describe(file) + "': " + result.reason());
  return result;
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

// Several specifications reach one file (drives served from another drive's directory, names
// differing in letter case, a linked volume), so the file's identity decides, not the name as
// sent. A channel on any machine counts.
int Server::openModeOf(const volumes::VolumeFile& file) {
  return shared().openFiles.modeOf(file.identity);
}

bool Server::isFileOpen(const volumes::VolumeFile& file) { return openModeOf(file) != 0; }

bool Server::failIfExists(const volumes::VolumeFile& file) {
  FileInfo info;
  if (!session_.volume->info(file, info)) return false;
  return fail(kExists);
}

bool Server::getInfoOrFail(const volumes::VolumeFile& file, FileInfo& info) {
  if (session_.volume->info(file, info)) return false;
  return fail(kNotFound);
}

}  // namespace oxbel

// ACCESS: sets or clears the lock attribute of every file matching a wildcard name.
#include "common/Protocol.h"
#include "server/Server.h"

namespace oxbel {

void Server::commandAccess() {
  std::string spec;
  volumes::VolumeFile named;
  std::string attributes;
  receiveFileSpec(spec, named);
  receiveTextArgument(attributes);
  uint32_t lock = 0;
  for (char letter : attributes) {
    if (letter == ' ') continue;
    if (letter != 'L' && letter != 'l') {
      fail(kBadAttribute);
      return;
    }
    lock = kLockBit;
  }
  // The first file whose new lock could not be stored decides the reply.
  HostResult stored;
  auto apply = [&](const DirEntry&, const volumes::VolumeFile& file) {
    // Read, changed and written back as one change against the other links (no reply is sent
    // during the walk).
    HostFileHold changing = session_.volume->hold(file, FileHold::kChanging);
    FileInfo info;
    // A listed file that cannot be found again (the host failed, or another program removed it
    // meanwhile) did not get its new lock: the reply must not say it did.
    if (!session_.volume->info(file, info)) {
      reportProblem(1, "Cannot read the attributes of '" + describe(file) + "'");
      if (stored) stored = HostResult::failure(EIO);
      return true;
    }
    // Only the lock bit takes the new value; the other attribute bits of the byte stay.
    info.attributes = (info.attributes & 0xF7) | lock;
    if (HostResult written = session_.volume->setAttributes(file, info); !written) {
      reportProblem(1, "Cannot write the attributes of '" + describe(file) + "'");
      if (stored) stored = written;
    }
    return true;
  };
  if (forEachMatch(spec, apply) == 0) return;
  // A lock that could not be stored must not look set to the client.
  if (!stored) {
    failHost(stored, HostStep::kChange);
    return;
  }
  sendEmptyReply();
}

}  // namespace oxbel

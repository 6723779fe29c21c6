/*
 * Puts a fault check in front of the wrapped volume's calls. The Faults object is held by
 * reference, so a field the test changes takes effect at the next call. One errno, replaceError,
 * covers whole-file writes and the setters of boot option, title, cycle and name scheme, while the
 * boolean switches fail with EIO. A failed call does not reach the wrapped volume, except that a
 * failing read still asks it for the file's info.
 */
#include "tests/support/FaultVolume.h"

#include <cerrno>

namespace oxbel::test {

bool FaultVolume::read(const volumes::VolumeFile& file, FileInfo& info, std::vector<uint8_t>& data,
                       HostResult& read, uint32_t max) {
  if (!faults_.failRead) return inner_->read(file, info, data, read, max);
  // The wrapped volume decides the return value: when it gives false, so does this, and read stays
  // as it was. Otherwise the caller gets true with the failure in read, and data is left
  // untouched.
  if (!inner_->info(file, info)) return false;
  read = HostResult::failure(EIO);
  return true;
}

HostResult FaultVolume::replace(const volumes::VolumeFile& file, const FileInfo& info,
                                const uint8_t* data, uint32_t length, std::FILE* source,
                                bool& infoFailed) {
  // Cleared before the first return, so that a replaceError failure is not taken for a metadata
  // failure because of a value left from an earlier call.
  infoFailed = false;
  // Tested before failSetAttributes: with both faults set the caller sees replaceError and
  // infoFailed false. Neither failing path reads from source.
  if (faults_.replaceError != 0) return HostResult::failure(faults_.replaceError);
  // The data was written and the metadata was not: the volume put the old file back.
  if (faults_.failSetAttributes) {
    infoFailed = true;
    return HostResult::failure(EIO);
  }
  return inner_->replace(file, info, data, length, source, infoFailed);
}

HostResult FaultVolume::write(const volumes::VolumeFile& file, const uint8_t* data,
                              uint32_t length) {
  if (faults_.replaceError != 0) return HostResult::failure(faults_.replaceError);
  return inner_->write(file, data, length);
}

HostResult FaultVolume::setAttributes(const volumes::VolumeFile& file, const FileInfo& info) {
  if (faults_.failSetAttributes) return HostResult::failure(EIO);
  return inner_->setAttributes(file, info);
}

HostResult FaultVolume::remove(const volumes::VolumeFile& file) {
  if (faults_.removeNothing) return HostResult::failure(EIO);
  return inner_->remove(file);
}

HostResult FaultVolume::rename(const volumes::VolumeFile& from, const volumes::VolumeFile& to) {
  if (faults_.failRename) return HostResult::failure(EIO);
  return inner_->rename(from, to);
}

HostResult FaultVolume::setBootOption(int drive, uint8_t option) {
  if (faults_.replaceError != 0) return HostResult::failure(faults_.replaceError);
  return inner_->setBootOption(drive, option);
}

HostResult FaultVolume::setTitle(int drive, const std::string& title) {
  if (faults_.replaceError != 0) return HostResult::failure(faults_.replaceError);
  return inner_->setTitle(drive, title);
}

HostResult FaultVolume::setCycle(int drive, uint8_t cycle) {
  if (faults_.replaceError != 0) return HostResult::failure(faults_.replaceError);
  return inner_->setCycle(drive, cycle);
}

HostResult FaultVolume::setNameScheme(uint8_t scheme) {
  if (faults_.replaceError != 0) return HostResult::failure(faults_.replaceError);
  return inner_->setNameScheme(scheme);
}

}  // namespace oxbel::test

// The discs of MMB files as volumes: each formatted disc one single-sided image volume, its
// bytes read from and written back to the disc's place in the MMB file (volumes/MmbFile.h), the
// file held alone from reading the disc again to writing it back. A disc that its MMB holds
// read-only takes no change ("Read only"); the status is read again with the disc.
#pragma once

#include <memory>
#include <string>

#include "dfs/Mmb.h"
#include "volumes/Volumes.h"

namespace oxbel::volumes {

// The disc of header that typed names: a decimal number is the disc of that number (so "2" is
// disc 2, never a drive: a disc of an MMB is one side), anything else the one formatted disc of
// that title (ASCII letter case and trailing spaces ignored). -1 when there is none, or several
// of the title, problem then saying so as a phrase to follow the MMB's name.
int mmbDiscNamed(const dfs::mmb::Header& header, const std::string& typed, std::string& problem);

// Reads disc of the MMB file at mmbPath as the image volume name, telling the operator nothing
// (as readImageVolume). Null when it cannot be read, failed then saying why (ENOMEDIUM for a
// disc that is unformatted or empty).
std::shared_ptr<Volume> readMmbDisc(const std::string& mmbPath, int disc, const std::string& name,
                                    const VolumeSettings& settings, HostResult& failed);

// The same, for a volume that tells the operator what goes wrong with it, as openVolume does.
std::shared_ptr<Volume> openMmbDisc(const std::string& mmbPath, int disc, const std::string& name,
                                    const VolumeSettings& settings);

}  // namespace oxbel::volumes

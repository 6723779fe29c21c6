// Finding and opening the volumes of the volumes directory by name: directory volumes and disc
// images (NAME.ssd or NAME.dsd, letter case ignored) side by side, and the quicky volume.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "volumes/DirectoryVolume.h"
#include "volumes/ImageVolume.h"
#include "volumes/Volume.h"

namespace oxbel::volumes {

// What opening a volume needs: where the volumes are, what the links share, and how the
// operator is told. files, images and events must outlive every volume opened with them.
struct VolumeSettings : DirectoryVolume::Setup {
  SharedImages* images = nullptr;
  std::string quickyName = "_";       // the quicky volume, a directory of its own in quickyPath
  std::vector<std::string> mmbFiles;  // MMB files served besides those of the volumes directory
};

// A formatted disc of an MMB file served as a volume, named MMB:DISC: the MMB file's name
// without .mmb, a colon, and the disc's number. The colon keeps the name apart from every
// directory and image volume (no DOS name holds one); a directory that has such a name all the
// same hides the disc, as a directory hides an image.
struct MmbDiscVolume {
  std::string name;
  std::string mmbPath;
  int disc = 0;
};

// Opens the volume at path: a disc image by its extension (.ssd single-sided, .dsd double-sided,
// letter case ignored), anything else as a volume directory. name is the volume's name (by
// default the last part of path without the image's extension). Null when it is no volume (a
// directory without drive 0 or 2; an image that cannot be read, which the operator is told).
// A damaged image is told to the operator and opened read-only.
std::shared_ptr<Volume> openVolume(const std::string& path, const VolumeSettings& settings,
                                   const std::string& name = {});

// Reads the disc image at path (two sides or one by doubleSided) as the volume name, for a caller
// that words what goes wrong itself: nothing about it is told to the operator, now or later
// (its damage neither; see Volume::damage). Null when it cannot be read, failed then saying why
// (kNotRegularFile for no regular file, EFBIG for one longer than two sides).
std::shared_ptr<Volume> readImageVolume(const std::string& path, const std::string& name,
                                        bool doubleSided, const VolumeSettings& settings,
                                        HostResult& failed);
// A new blank image of tracks tracks a side, as readImageVolume tells nothing: it is made at
// path when its first change or batch is written, and not at all without one.
std::shared_ptr<Volume> newImageVolume(const std::string& path, const std::string& name,
                                       bool doubleSided, uint32_t tracks,
                                       const VolumeSettings& settings);

// Opens the volume that requested names: the quicky volume by its name; else the first, in byte
// order, of the directories of the volumes directory that match requested (a wildcard name,
// letter case ignored), and only when none does, the first such image; and only when none does,
// MMB:DISC, a formatted disc of the first MMB file whose name matches MMB (a wildcard name, letter
// case ignored) by its number or its title (see mmbDiscNamed). Null when none matches or the
// match is no volume.
std::shared_ptr<Volume> openVolumeNamed(const std::string& requested,
                                        const VolumeSettings& settings);

// The names of the volumes matching pattern, as *VOLS lists them, sorted: every directory of the
// volumes directory (a volume or not), and every image and MMB disc that no directory of its
// name (letter case ignored) hides. The quicky volume is never listed.
std::vector<std::string> volumeNames(const std::string& pattern, const VolumeSettings& settings);

// One line for each volume name that a directory and an image or an MMB disc share (the
// directory is served), that two images share (the first in byte order is served), or that
// two MMB files share (the first of mmbFiles is served).
std::vector<std::string> volumeClashes(const VolumeSettings& settings);

// The image volumes of the volumes directory whose names match pattern, sorted: volume name,
// host file name.
std::vector<std::pair<std::string, std::string>> imageVolumes(const std::string& pattern,
                                                              const VolumeSettings& settings);

// The MMB files served, name (the file's name without .mmb) and path: those settings.mmbFiles
// names, in their order, then each NAME.mmb of the volumes directory (letter case ignored) in
// byte order.
std::vector<std::pair<std::string, std::string>> mmbFiles(const VolumeSettings& settings);

// The formatted discs of the MMB files served whose volume names match pattern, in the order
// of mmbFiles and by number; of two MMB files of one name, the first alone.
std::vector<MmbDiscVolume> mmbDiscVolumes(const std::string& pattern,
                                          const VolumeSettings& settings);

}  // namespace oxbel::volumes

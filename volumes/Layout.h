// The layout of a volume directory, made, filled from a DFS disc image and packed back into one:
// what the server (oxbel -x), the volume tool and the web console do to whole volumes, done in
// one place so that the three give the same volume of the same image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/HostTypes.h"
#include "host/HostFiles.h"
#include "volumes/Volume.h"

namespace oxbel::volumes {

// What making a volume came to: on failure the path that could not be made or written, and
// whether it was one of the directories (else an option file, the directories being made).
struct MadeVolume {
  HostResult result;
  std::string path;
  bool directory = false;
  explicit operator bool() const { return static_cast<bool>(result); }
};

// Makes the volume directory dir, which must not exist, with a drive directory for each digit
// of drives, FnTrans holding scheme and BootOpt holding boot option 0 for every drive.
MadeVolume makeVolume(host::HostFiles& files, const std::string& dir, const std::string& drives,
                      uint8_t scheme);

// Whether the disc image at path has two sides: an image named .ssd or .dsd (letter case
// ignored) has the sides its extension gives, whatever its length, as an image served as a
// volume has (a 40-track .dsd is as long as one side of 80 tracks, and an .ssd may be padded
// past its side); an image of another name goes by its length, more than one side of 80
// tracks being two sides.
bool isDoubleSidedImage(const std::string& path, uint32_t length);

// Unpacks the DFS disc image at path into the volume directory volumeDir (made when missing),
// which events name volumeName: its drives 0 and 2 are emptied and get the files of sides 0
// and 1, each written whole (atomically) with its load, exec and lock bit in its sidecar;
// BootOpt gets the sides' boot options (3 for the other drives), FnTrans scheme, and Titles each
// side's title and cycle number (the lines of the other drives kept). Every file goes to the
// disc together at the end. Progress and problems go to events; false when a problem stopped
// it or an option file could not be written.
bool unpackImage(host::HostFiles& files, const std::string& path, const std::string& volumeName,
                 const std::string& volumeDir, uint8_t scheme, VolumeEvents& events);

// What a pack takes of a volume.
struct PackSource {
  // One drive for each side of the image: {drive} for an .ssd, {0, 2} for a .dsd.
  std::vector<int> drives;
  // Every side's title when given; otherwise each drive's own (an image's, or a volume
  // directory's as unpacking kept it), or fallbackTitle on a volume directory that keeps none.
  const std::string* title = nullptr;
  std::string fallbackTitle;
};

// Lays the files of the drives out as a DFS disc image of 80 tracks with their boot options,
// titles and cycle numbers. Empty when packed; otherwise the reason, and image is unchanged.
// Addresses the disc cannot keep are named in notes.
std::string packImage(Volume& volume, const PackSource& source, std::vector<uint8_t>& image,
                      std::vector<std::string>& notes);

}  // namespace oxbel::volumes

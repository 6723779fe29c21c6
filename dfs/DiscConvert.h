// Whole discs from one layout into another: a double-sided image split into its two sides and
// joined again, its tracks interleaved (side 0 track 0, side 1 track 0, ...) or sequential (all
// of side 0, then all of side 1), and its sides made 40 or 80 tracks long. Each takes the bytes
// of the images and gives the bytes of the result, or the reason it cannot and nothing; the
// tracks of a side are those its catalogue's sector count gives, so that a side of 40 tracks
// stays one of 40.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oxbel::dfs {

// The tracks of the one side of image, an .ssd's bytes (its catalogue's sector count in whole
// tracks), or the reason there are none: a catalogue too short or of a bad sector count.
std::string tracksOfSide(const std::vector<uint8_t>& image, uint32_t& tracks);

// The two sides of an interleaved double-sided image as images of one side each, each as long
// as its catalogue's tracks.
std::string splitSides(const std::vector<uint8_t>& dsd, std::vector<uint8_t>& side0,
                       std::vector<uint8_t>& side1);
// Two images of one side as one interleaved double-sided image; the sides must have the same
// tracks.
std::string joinSides(const std::vector<uint8_t>& side0, const std::vector<uint8_t>& side1,
                      std::vector<uint8_t>& dsd);

// An interleaved double-sided image as a sequential one, and back; the sides must have the
// same tracks.
std::string toSequential(const std::vector<uint8_t>& interleaved, std::vector<uint8_t>& sequential);
std::string toInterleaved(const std::vector<uint8_t>& sequential,
                          std::vector<uint8_t>& interleaved);

// The image (interleaved when double-sided) with every side tracks (40 or 80) long and its
// catalogue's sector count saying so. To fewer tracks the files of a side must fit in them: a
// side whose files lie past the new end but would fit is compacted first, which notes says;
// one whose files do not fit is refused, and so is a damaged image.
std::string changeTracks(const std::vector<uint8_t>& image, bool doubleSided, uint32_t tracks,
                         std::vector<uint8_t>& out, std::vector<std::string>& notes);

}  // namespace oxbel::dfs

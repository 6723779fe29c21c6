// An MMB file of the host, its discs read and changed in place under the file's lock: listing
// reads the 8 KB header alone, and a change writes the one disc and header entry it changes
// (host/InPlaceWrite.h), all or nothing, instead of the whole file of up to 100 MB. Every
// operation holds the file against other writers (another run of the tool, a server) while it
// reads, and alone while it changes, and first finishes a change that a crash interrupted.
// Each returns empty on success or the reason it failed, a phrase to follow the file's name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dfs/Mmb.h"
#include "host/FileLocks.h"
#include "host/InPlaceWrite.h"
#include "host/SystemCalls.h"

namespace oxbel::volumes {

class MmbFile {
 public:
  // path and calls must outlive this.
  explicit MmbFile(std::string path, SystemCalls& calls = realSystemCalls());

  // Makes a new MMB file of discs discs (1 to 511), every one unformatted; fails when
  // something has the name.
  std::string create(int discs);

  // The boot discs and every disc's number, title and status.
  std::string list(dfs::mmb::Header& header);

  // The kDiscSize bytes of the disc, and with status its status; refused unless it holds a
  // formatted disc.
  std::string readDisc(int disc, std::vector<uint8_t>& bytes, uint8_t* status = nullptr);

  // An .ssd image's bytes into the disc, which takes the image's title; a read-only disc is
  // replaced only with replaceReadOnly and stays read-only, any other becomes read-write.
  std::string putDisc(int disc, const std::vector<uint8_t>& image, bool replaceReadOnly);

  // Makes a formatted disc read-only, or read-write.
  std::string setLocked(int disc, bool locked);

  // The discs in drives 0 to 3 at boot, each one the file holds: those given, for the first
  // drives, the drives after them keeping theirs.
  std::string setBootDiscs(const std::vector<int>& given);

  // Holds the file alone until the lock goes: the operations here, called meanwhile, read and
  // change it under this hold, so that a disc read, changed and written back is of one version.
  // Empty when the file cannot be found.
  host::FileLock holdAlone();

 private:
  // Holds the file as kind asks, finishing an interrupted change first, and reads the header
  // and the number of discs. The file read, changed and held is the one at the end of path's
  // symbolic links, where its journal lies too.
  std::string hold(FileHold kind, std::vector<uint8_t>& header, int& discs);
  // The pieces written in place, the file held alone.
  std::string write(const std::vector<host::Piece>& pieces);
  std::string readAt(uint64_t offset, uint8_t* into, size_t length);
  // Why disc is no disc of a file of discs discs, or empty.
  static std::string numberProblem(int disc, int discs);

  std::string path_;
  std::string target_;  // path_ at the end of its symbolic links, which hold sets
  SystemCalls* sys_;
  host::FileLocks locks_;
  host::FileLock lock_;
};

}  // namespace oxbel::volumes

// Pieces of a long file changed where they lie, all of them or none, for a file too long to be
// replaced whole on every change (an MMB file of 511 discs is 100 MB). The new bytes go first
// into a journal beside the file (".oxbel-journal-NAME", hidden from listings), which is made
// whole and durable before the file itself is touched; then into the file, which is synced;
// then the journal goes. A crash before the journal is whole leaves the file as it was and a
// journal that does not read whole, which is dropped; a crash after leaves a whole journal,
// which is written through the next time the file is used. So whoever reads the file first
// finishes what an interrupted write left, and it holds either every piece old or every piece
// new. Every caller holds the file against other writers (FileLocks, kChanging) while writing
// or finishing, and against writers while reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/HostTypes.h"
#include "host/SystemCalls.h"

namespace oxbel::host {

struct Piece {
  uint64_t offset;
  std::vector<uint8_t> bytes;
};

// The journal of path: in its directory, ".oxbel-journal-" and its name.
std::string journalPathOf(const std::string& path);

// Whether a journal of path is waiting to be finished or dropped, or may be: true too when it
// cannot be looked for.
bool journalWaiting(const std::string& path, SystemCalls& sys = realSystemCalls());

// Writes every piece into the existing file at path, as above. On a failure before the
// journal is whole, nothing has changed and no journal is left; on a failure after, the
// journal stays for finishInterruptedWrite, and the result is the failure.
HostResult writeInPlace(const std::string& path, const std::vector<Piece>& pieces,
                        SystemCalls& sys = realSystemCalls());

// Finishes what an interrupted writeInPlace of path left: a whole journal is written through
// and goes, one that does not read whole goes. Success when no journal is left.
HostResult finishInterruptedWrite(const std::string& path, SystemCalls& sys = realSystemCalls());

// Makes the file path, length bytes long: head first, zeros after, the blocks of the zeros
// taken now where the file system can, so that later writes in place do not run out of room.
// It takes the name only when whole and on the disc, and only when nothing has the name yet
// (EEXIST then); nothing is left after a failure.
HostResult createFile(const std::string& path, const std::vector<uint8_t>& head, uint64_t length,
                      SystemCalls& sys = realSystemCalls());

}  // namespace oxbel::host

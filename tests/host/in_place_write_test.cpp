// Pieces of a file changed in place: every call of the change failed in turn, as a crash would
// cut it short there, leaves the file, once the next user has finished what was left, with every
// piece old or every piece new; a journal cut short is dropped; a new file never takes a name
// that is taken.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/InPlaceWrite.h"
#include "tests/support/FailingCalls.h"
#include "tests/support/Files.h"

namespace oxbel::test {
namespace {

TEST(InPlaceWrite, EveryCallCutShortLeavesEveryPieceOldOrEveryPieceNew) {
  TempDir dir;
  const std::string path = dir.path() + "/long.mmb";
  const Bytes old(65536, 'o');
  Bytes changed = old;
  const std::vector<host::Piece> pieces = {{100, Bytes(1000, 'n')}, {40000, Bytes(2000, 'n')}};
  for (const host::Piece& piece : pieces)
    std::copy(piece.bytes.begin(), piece.bytes.end(), changed.begin() + piece.offset);
  int cutAt = 1;
  std::set<std::string> outcomes;
  for (;; ++cutAt) {
    writeFile(path, old);
    FailNthCall calls(cutAt);
    const HostResult written = host::writeInPlace(path, pieces, calls);
    if (!calls.failed()) {
      ASSERT_TRUE(written);
      EXPECT_EQ(readFile(path), changed);
      break;
    }
    // A call whose failure changes nothing (a look for a journal) lets the change succeed.
    if (written) {
      EXPECT_EQ(readFile(path), changed) << "call " << cutAt;
      continue;
    }
    ASSERT_TRUE(host::finishInterruptedWrite(path)) << "call " << cutAt;
    const Bytes after = readFile(path);
    EXPECT_TRUE(after == old || after == changed) << "call " << cutAt;
    outcomes.insert(after == old ? "old" : "new");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"long.mmb"}) << "call " << cutAt;
  }
  // The journal is written and synced before the file is touched, and the cuts fall on both
  // sides of that.
  EXPECT_GT(cutAt, 6);
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

TEST(InPlaceWrite, AJournalCutShortIsDroppedAndTheFileKept) {
  TempDir dir;
  const std::string path = dir.path() + "/long.mmb";
  const Bytes old(4096, 'o');
  writeFile(path, old);
  // The journal made whole, then the write of the file itself failing.
  const std::vector<host::Piece> pieces = {{10, Bytes(100, 'n')}};
  for (int cutAt = 1;; ++cutAt) {
    FailNthCall calls(cutAt);
    if (!host::writeInPlace(path, pieces, calls) && host::journalWaiting(path)) break;
    ASSERT_TRUE(calls.failed()) << "no call left the journal";
    writeFile(path, old);
  }
  ASSERT_EQ(readFile(path), old);
  const std::string journal = host::journalPathOf(path);
  Bytes cut = readFile(journal);
  cut.pop_back();
  writeFile(journal, cut);
  ASSERT_TRUE(host::finishInterruptedWrite(path));
  EXPECT_EQ(readFile(path), old);
  EXPECT_FALSE(host::journalWaiting(path));
}

TEST(InPlaceWrite, ANewFileTakesOnlyAFreeName) {
  TempDir dir;
  const std::string path = dir.path() + "/new.mmb";
  ASSERT_TRUE(host::createFile(path, bytesOf("HEAD"), 10000));
  Bytes expected = bytesOf("HEAD");
  expected.resize(10000, 0);
  EXPECT_EQ(readFile(path), expected);
  const HostResult again = host::createFile(path, bytesOf("OTHER"), 20);
  EXPECT_EQ(again.code(), EEXIST);
  EXPECT_EQ(readFile(path), expected);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"new.mmb"});
}

}  // namespace
}  // namespace oxbel::test
